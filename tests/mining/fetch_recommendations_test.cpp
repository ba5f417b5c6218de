// What FetchRecommendations makes of every kind of reply, and of requests that bring none.
#include "mining/cancel_token.h"
#include "mining/gbk_json.h"
#include "mining/recommendations.h"
#include "tests/support/case_name.h"
#include "tests/support/scripted_server.h"

#include <gtest/gtest.h>

#include <ostream>

namespace morvane {
namespace {

using test::ScriptedReply;
using test::ScriptedServer;
using test::WordsReply;

// Seeds go to FetchRecommendations as GBK bytes, and words come back in GBK, as the first case
// expects.
const std::string kZhong = "\xd6\xd0"; // 中 in GBK

// One scripted reply that the server gives to every request, with the outcome and words
// FetchRecommendations must report for it. words stays empty for cases that bring none.
struct OutcomeCase {
    std::string name;
    ScriptedReply reply;
    QueryOutcome outcome;
    WordList words{};

    // Makes gtest print the case by its name instead of dumping the struct's bytes.
    friend void PrintTo(const OutcomeCase& param, std::ostream* out) { *out << param.name; }
};

class FetchOutcomeTest : public testing::TestWithParam<OutcomeCase> {};

// Checks the outcome, that httpStatus is the status the server sent whatever the outcome, and the
// words returned.
TEST_P(FetchOutcomeTest, tellsWhatTheReplyWas) {
    const OutcomeCase& c = GetParam();
    ScriptedServer server;
    server.AnswerAll(c.reply);

    // Each case uses a fresh service on the scripted server's base URL, with region "0".
    const auto [words, report] = RecommendationService(server.BaseUrl()).FetchRecommendations(kZhong, "0");

    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(report.httpStatus, c.reply.status);
    EXPECT_EQ(words, c.words);
}

ScriptedReply Body(std::string body, int status = 200) {
    return ScriptedReply{.status = status, .body = std::move(body)};
}

ScriptedReply WithStatus(ScriptedReply reply, int status) {
    reply.status = status;
    return reply;
}

// A list of count entries {"word":"w"}: small as text, large as json-c's tree.
ScriptedReply ManyEntries(std::size_t count) {
    // Each entry is 13 bytes of text. The closing "]}}" appended below ends the list, data and
    // outer object.
    std::string body = R"({"success":"1","data":{"list":[)";
    for (std::size_t i = 0; i < count; ++i) {
        body += i == 0 ? R"({"word":"w"})" : R"(,{"word":"w"})";
    }
    return Body(body + "]}}");
}

// The JSON decides the outcome, not the status. A 500 with a word list still counts as a
// Recommendation, and "success" other than "1" is a Recommendation with no words. A body cut off
// after one whole JSON value still yields its words.
INSTANTIATE_TEST_SUITE_P(
    Replies, FetchOutcomeTest,
    testing::Values(
        OutcomeCase{"words", WordsReply({"a", "\xe4\xb8\xad"}), QueryOutcome::Recommendation, {"a", kZhong}},
        OutcomeCase{"successNotOne", Body(R"({"success":"0"})"), QueryOutcome::Recommendation},
        OutcomeCase{"recommendationWithErrorStatusStillCounts",
                    WithStatus(WordsReply({"a"}), 500),
                    QueryOutcome::Recommendation,
                    {"a"}},
        OutcomeCase{"notFoundPage", Body("<html><body>Not Found</body></html>", 404), QueryOutcome::ErrorStatus},
        OutcomeCase{"serverErrorText", Body("failure", 500), QueryOutcome::ErrorStatus},
        OutcomeCase{"htmlPage", Body("\xEF\xBB\xBF \r\n<!DOCTYPE html><html></html>"), QueryOutcome::HtmlPage},
        OutcomeCase{"gbkBody", Body("{\"success\":\"1\",\"data\":{\"list\":[{\"word\":\"\xd6\xd0\"}]}}"),
                    QueryOutcome::NotUtf8},
        OutcomeCase{"characterGbkLacks", WordsReply({"a", "\xf0\x9f\x98\x80"}), QueryOutcome::NotGbk},
        OutcomeCase{"emptyBody", Body(""), QueryOutcome::NotJson},
        OutcomeCase{"plainText", Body("no words"), QueryOutcome::NotJson},
        OutcomeCase{"otherJson", Body(R"({"ok":true})"), QueryOutcome::OtherJson},
        OutcomeCase{"brokenOff",
                    ScriptedReply{.kind = ScriptedReply::Kind::BreakOff, .body = R"({"success":"1","data":{"li)"},
                    QueryOutcome::BrokenOff},
        OutcomeCase{"brokenOffAfterAWholeValue",
                    ScriptedReply{.kind = ScriptedReply::Kind::BreakOff,
                                  .body = R"({"success":"1","data":{"list":[{"word":"a"}]}} trailing)"},
                    QueryOutcome::Recommendation,
                    {"a"}},
        OutcomeCase{"bodyOverTheLimit",
                    ScriptedReply{.kind = ScriptedReply::Kind::Large, .largeSize = kMaxReplyBytes + 1},
                    QueryOutcome::TooLarge},
        OutcomeCase{"treeOverTheLimit", ManyEntries(kMaxJsonTreeBytes / 900), QueryOutcome::TooLarge}),
    test::CaseName());

// Every request gets the same Silent server, so only the earlier checks that give up without
// waiting can end quickly.
TEST(FetchOutcome, requestsThatBringNoReply) {
    ScriptedServer server;
    server.AnswerAll(ScriptedReply{.kind = ScriptedReply::Kind::Silent});
    Recommendations got;
    // report refers into got, so each assignment to got below is read through it without
    // rebinding.
    const QueryReport& report = got.report;

    // A 50 ms timeout lets the silent server yield TimedOut quickly.
    const RecommendationService impatient(server.BaseUrl(), std::chrono::milliseconds(50));
    got = impatient.FetchRecommendations("a", "0");
    EXPECT_TRUE(got.words.empty());
    EXPECT_EQ(report.outcome, QueryOutcome::TimedOut);

    // 220 seed characters push the request target past HttpGet's 2047-character limit. The http
    // tests show that 219 still fit.
    std::string longSeed;
    for (int i = 0; i < 220; ++i) {
        longSeed += kZhong;
    }
    got = impatient.FetchRecommendations(longSeed, "0");
    EXPECT_TRUE(got.words.empty());
    EXPECT_EQ(report.outcome, QueryOutcome::SeedTooLong);
    // Only the timed-out request reached the server, so the over-long seed was refused before
    // anything was sent.
    EXPECT_EQ(server.Requests().size(), 1U);

    // A token cancelled before the call gives Cancelled.
    CancelToken cancelled;
    cancelled.Cancel();
    got = impatient.FetchRecommendations("a", "0", &cancelled);
    EXPECT_TRUE(got.words.empty());
    EXPECT_EQ(report.outcome, QueryOutcome::Cancelled);

    // The server is destroyed at the end of this scope, so its port no longer accepts connections
    // and the request gets NoReply with status 0.
    std::string closedBase;
    {
        const ScriptedServer closed;
        closedBase = closed.BaseUrl();
    }
    got = RecommendationService(closedBase).FetchRecommendations("a", "0");
    EXPECT_TRUE(got.words.empty());
    EXPECT_EQ(report.outcome, QueryOutcome::NoReply);
    EXPECT_EQ(report.httpStatus, 0);
}

} // namespace
} // namespace morvane
