#include "cli/progress.h"
#include "cli/run_journal.h"
#include "cli/run_mine.h"
#include "cli/word_writer.h"
#include "common/json_string.h"
#include "mining/cancel_token.h"
#include "tests/cli/mine_test_support.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace morvane {
namespace {

using test::DictionaryHandler;
using test::Gbk;
using test::RecordedRequest;
using test::RequestedSeeds;
using test::ScriptedReply;
using test::ScriptedServer;
using test::TempDir;

const std::map<std::string, std::vector<std::string>> kWords = {
    {"手机", {"手机壳", "手机支架"}}, {"旅游", {"旅游攻略", "手机旅游"}}, {"手机壳", {"手机壳定制"}},
    {"手机怎么", {"手机怎么截图"}},   {"怎么手机", {"怎么手机投屏"}},     {"旅游怎么", {"旅游怎么省钱"}},
};

// morvane-mine in-process against the scripted service, without pauses unless args set one.
class LongRunTest : public testing::Test {
protected:
    LongRunTest() { server.SetHandler(DictionaryHandler(kWords)); }

    int Mine(std::vector<std::string> args, const std::string& input) {
        return MineWith(server, std::move(args), input);
    }

    // The same against another service; a later --pause wins over the 0.
    int MineWith(const ScriptedServer& service, std::vector<std::string> args, const std::string& input) {
        args.insert(args.begin(), {"--service", service.BaseUrl(), "--pause", "0"});
        std::istringstream in(input);
        std::ostringstream outStream;
        std::ostringstream errStream;
        const int status = RunMine(args, in, outStream, errStream);
        out = outStream.str();
        err = errStream.str();
        return status;
    }

    std::vector<std::string> RequestedAreas() const {
        std::vector<std::string> areas;
        for (const RecordedRequest& request : server.Requests()) {
            areas.push_back(test::RequestedAreaId(request));
        }
        return areas;
    }

    ScriptedServer server;
    TempDir dir;
    std::string out;
    std::string err;
};

// Each area in turn asks every seed; a word is written once over all of them with --unique; csv and jsonl name the
// area.
TEST_F(LongRunTest, everySeedIsAskedForEveryAreaInTurn) {
    ASSERT_EQ(Mine({"--quiet", "--area", "北京", "--area", "2", "--format", "csv"}, "手机\n旅游\n"), kExitSuccess);
    EXPECT_EQ(RequestedSeeds(server), (std::vector<std::string>{"手机", "旅游", "手机", "旅游"}));
    EXPECT_EQ(RequestedAreas(), (std::vector<std::string>{"1", "1", "2", "2"}));
    EXPECT_EQ(out, "\xEF\xBB\xBFlevel,seed,area,word\n1,手机,1,手机壳\n1,手机,1,手机支架\n1,旅游,1,旅游攻略\n"
                   "1,旅游,1,手机旅游\n1,手机,2,手机壳\n1,手机,2,手机支架\n1,旅游,2,旅游攻略\n1,旅游,2,手机旅游\n");

    ScriptedServer all;
    all.SetHandler(DictionaryHandler(kWords));
    ASSERT_EQ(MineWith(all, {"--quiet", "--area", "all", "--unique", "--format", "jsonl"}, "手机\n"), kExitSuccess);
    EXPECT_EQ(all.Requests().size(), 31U);
    EXPECT_EQ(test::RequestedAreaId(all.Requests().back()), "30");
    EXPECT_EQ(out, "{\"level\":1,\"seed\":\"手机\",\"area\":0,\"word\":\"手机壳\"}\n"
                   "{\"level\":1,\"seed\":\"手机\",\"area\":0,\"word\":\"手机支架\"}\n");
}

struct JsonCase {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> words; // what the service recommends for every seed
    std::string out;

    friend void PrintTo(const JsonCase& param, std::ostream* stream) { *stream << param.name; }
};

class JsonLinesTest : public LongRunTest, public testing::WithParamInterface<JsonCase> {};

TEST_P(JsonLinesTest, writesOneUtf8ObjectPerWord) {
    const JsonCase& c = GetParam();
    server.AnswerAll(test::WordsReply(c.words));
    std::vector<std::string> args{"--quiet", "--format", "jsonl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(Mine(args, c.input), kExitSuccess) << err;
    EXPECT_EQ(out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, JsonLinesTest,
    testing::Values(JsonCase{"escapesQuotesAndBackslashes",
                             {"--area", "3"},
                             "a\"b\\\n",
                             {"手机壳"},
                             "{\"level\":1,\"seed\":\"a\\\"b\\\\\",\"area\":3,\"word\":\"手机壳\"}\n"},
                    JsonCase{"gbkSeedsStillGiveUtf8Json",
                             {"--gbk", "--include", Gbk("壳")},
                             Gbk("手机\r\n"),
                             {"手机壳", "手机支架"},
                             "{\"level\":1,\"seed\":\"手机\",\"area\":0,\"word\":\"手机壳\"}\n"}),
    test::CaseName());

// One escaping for every JSON string the programs write (the jsonl output and the service's replies): quotes,
// backslashes and every byte below 0x20, nothing else.
TEST(JsonStringTest, escapesWhatJsonAsks) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", R"("")"},
        {"手机", R"("手机")"},
        {"a\"b\\c/", R"("a\"b\\c/")"},
        {"\n\r\t", R"("\n\r\t")"},
        {std::string("\x01\x08\x0c\x1f\0", 5), R"("\u0001\u0008\u000c\u001f\u0000")"},
        {"\x7f\x80\xff", "\"\x7f\x80\xff\""},
    };
    for (const auto& [text, json] : cases) {
        EXPECT_EQ(JsonString(text), json) << text;
        std::string appended = "x";
        AppendJsonString(appended, text);
        EXPECT_EQ(appended, "x" + json);
    }
}

// --expand asks every seed, then the seed with each modifier, and mines the words of all of them one level deeper.
TEST_F(LongRunTest, expandAsksEachSeedWithEachModifier) {
    const std::filesystem::path modifiers = dir / "modifiers.txt";
    test::WriteFileBytes(modifiers, "怎么\n\n价格\n");

    ASSERT_EQ(Mine({"--quiet", "--expand", modifiers.string(), "--format", "csv"}, "手机\n\n旅游\n"), kExitSuccess);
    EXPECT_EQ(RequestedSeeds(server),
              (std::vector<std::string>{"手机", "手机怎么", "手机价格", "旅游", "旅游怎么", "旅游价格"}));
    EXPECT_EQ(out, "\xEF\xBB\xBFlevel,seed,word\n1,手机,手机壳\n1,手机,手机支架\n1,手机怎么,手机怎么截图\n"
                   "1,旅游,旅游攻略\n1,旅游,手机旅游\n1,旅游怎么,旅游怎么省钱\n");

    ScriptedServer prefix;
    prefix.SetHandler(DictionaryHandler(kWords));
    ASSERT_EQ(
        MineWith(prefix, {"--quiet", "--expand-prefix", modifiers.string(), "--depth", "2", "--unique"}, "手机\n"),
        kExitSuccess);
    EXPECT_EQ(RequestedSeeds(prefix),
              (std::vector<std::string>{"手机", "怎么手机", "价格手机", "手机壳", "怎么手机壳", "价格手机壳",
                                        "手机支架", "怎么手机支架", "价格手机支架", "怎么手机投屏", "怎么怎么手机投屏",
                                        "价格怎么手机投屏"}));
    EXPECT_EQ(out, "手机壳\n手机支架\n怎么手机投屏\n手机壳定制\n");
}

// A service that fails each seed's first failures times with status, then answers from kWords.
ScriptedServer::Handler FailingFirst(int failures, int status) {
    auto counts = std::make_shared<std::pair<std::mutex, std::map<std::string, int>>>();
    return [counts, failures, status](const RecordedRequest& request) {
        const std::string seed = test::RequestedSeed(request);
        {
            std::lock_guard lock(counts->first);
            if (counts->second[seed]++ < failures) {
                return ScriptedReply{.status = status, .body = "<html>busy</html>"};
            }
        }
        return DictionaryHandler(kWords)(request);
    };
}

// Seeds that got no answer are asked again after the last seed of their level, in their order, up to --retry more
// times; their words come when they do; the end counts the seeds that never answered.
TEST_F(LongRunTest, unansweredSeedsAreAskedAgainAfterTheLevel) {
    server.SetHandler(FailingFirst(2, 503));
    ASSERT_EQ(Mine({"--retry", "2"}, "手机\n旅游\n"), kExitSuccess);
    EXPECT_EQ(RequestedSeeds(server), (std::vector<std::string>{"手机", "旅游", "手机", "旅游", "手机", "旅游"}));
    EXPECT_EQ(out, "手机壳\n手机支架\n旅游攻略\n手机旅游\n");
    EXPECT_EQ(err.find("never got an answer"), std::string::npos) << err;
    EXPECT_NE(err.find("正在挖(100%)...\n停止挖！\n"), std::string::npos) << err;

    ScriptedServer stubborn;
    stubborn.SetHandler(FailingFirst(5, 429));
    ASSERT_EQ(MineWith(stubborn, {"--quiet", "--retry", "1"}, "手机\n旅游\n"), kExitSuccess);
    EXPECT_EQ(stubborn.Requests().size(), 4U);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("morvane-mine: 2 requests never got an answer, retries included\n"), std::string::npos) << err;
}

// A reply that is an answer, even an unhelpful one (404, a page that is no JSON), is not asked again.
TEST_F(LongRunTest, answersThatAreNoRecommendationAreNotRetried) {
    server.AnswerAll(ScriptedReply{.status = 404, .body = "<html>gone</html>"});
    ASSERT_EQ(Mine({"--quiet", "--retry", "3"}, "手机\n旅游\n"), kExitSuccess);
    EXPECT_EQ(server.Requests().size(), 2U);
}

// A run says on standard error when it backs off and when it comes back, once each.
TEST_F(LongRunTest, aRunSaysWhenItBacksOffAndWhenItComesBack) {
    server.SetHandler(FailingFirst(1, 503));
    ASSERT_EQ(MineWith(server, {"--pause", "1", "--quiet", "--retry", "1"}, "手机\n"), kExitSuccess);
    EXPECT_EQ(err, "morvane-mine: the recommendation service answered line 1 with status 503, not a recommendation; is "
                   "--service the right address?\n"
                   "morvane-mine: the service does not answer; waiting about 2 ms between requests\n"
                   "morvane-mine: the service answers again; back to a pause of 1 ms\n");
    EXPECT_EQ(out, "手机壳\n手机支架\n");
}

// A journal keeps every whole record whatever byte a crash cut it at, and refuses another run's fingerprint.
TEST(RunJournalTest, aTornLastRecordIsIgnoredAtEveryByte) {
    const TempDir dir;
    const std::string path = (dir / "w.txt.journal").string();
    const std::vector<JournalRecord> records = {
        {.query = Gbk("手机"), .areaId = 1, .unanswered = false, .outputSize = 10, .words = {Gbk("手机壳"), ""}},
        {.query = "x", .areaId = 30, .unanswered = true, .outputSize = 10, .words = {}},
        {.query = "y", .areaId = 0, .unanswered = false, .outputSize = 99, .words = {"a", "bb", "ccc"}},
    };
    std::vector<std::uint64_t> ends;
    {
        RunJournal journal;
        ASSERT_TRUE(journal.Open(path, "fingerprint", {}));
        ends.push_back(std::filesystem::file_size(path));
        for (const JournalRecord& record : records) {
            ASSERT_TRUE(journal.Append(record));
            ends.push_back(std::filesystem::file_size(path));
        }
    }
    const std::string whole = test::ReadFileBytes(path);
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        test::WriteFileBytes(path, whole.substr(0, size));
        const JournalContents contents = RunJournal::Read(path, "fingerprint");
        ASSERT_EQ(contents.error, "") << size;
        std::size_t whole_records = 0;
        while (whole_records < records.size() && ends[whole_records + 1] <= size) {
            ++whole_records;
        }
        ASSERT_EQ(contents.records.size(), size < ends[0] ? 0 : whole_records) << size;
        for (std::size_t i = 0; i < contents.records.size(); ++i) {
            EXPECT_EQ(contents.records[i].query, records[i].query);
            EXPECT_EQ(contents.records[i].areaId, records[i].areaId);
            EXPECT_EQ(contents.records[i].unanswered, records[i].unanswered);
            EXPECT_EQ(contents.records[i].outputSize, records[i].outputSize);
            EXPECT_EQ(contents.records[i].words, records[i].words);
        }
    }
    test::WriteFileBytes(path, whole);
    EXPECT_NE(RunJournal::Read(path, "another").error, "");
    test::WriteFileBytes(path, "not a journal at all");
    EXPECT_NE(RunJournal::Read(path, "fingerprint").error, "");
}

// The output file is cut back to what the journal records, or written again from it when it holds less.
TEST(PlanResumeTest, keepsWhatTheJournalRecordsOrWritesItAgain) {
    JournalContents earlier;
    earlier.records.resize(2);
    earlier.records[0].outputSize = 10;
    earlier.records[1].outputSize = 25;
    struct Case {
        const char* name;
        bool recorded;
        std::optional<std::uint64_t> outputSize;
        std::optional<std::uint64_t> keepSize;
        bool rewrite;
    };
    for (const Case& c :
         {Case{"nothing recorded: emptied", false, 40, std::nullopt, false},
          Case{"more than recorded: cut back", true, 40, 25, false}, Case{"as recorded: kept", true, 25, 25, false},
          Case{"less than recorded: written again", true, 24, std::nullopt, true},
          Case{"gone: written again", true, std::nullopt, std::nullopt, true}}) {
        SCOPED_TRACE(c.name);
        const ResumePlan plan = PlanResume(c.recorded ? earlier : JournalContents{}, c.outputSize);
        EXPECT_EQ(plan.keepSize, c.keepSize);
        EXPECT_EQ(plan.rewrite, c.rewrite);
    }
}

TEST(EstimatedTimeLeftTest, scalesThePaceSoFarToTheLinesLeft) {
    using std::chrono::seconds;
    EXPECT_EQ(EstimatedTimeLeft(seconds(10), 10, 5), "0:05");
    EXPECT_EQ(EstimatedTimeLeft(seconds(2), 1, 61), "2:02");
    EXPECT_EQ(EstimatedTimeLeft(seconds(3), 1, 3600), "3:00:00");
    EXPECT_EQ(EstimatedTimeLeft(std::chrono::milliseconds(10), 10, 5), ""); // under a second
    EXPECT_EQ(EstimatedTimeLeft(seconds(10), 0, 5), "");                    // nothing to measure by yet
    EXPECT_EQ(EstimatedTimeLeft(seconds(10), 10, 0), "");                   // done
}

// The live line adds the time left at the level's pace so far, measured from the first line this process did.
TEST(ProgressEtaTest, liveLineShowsTheTimeLeft) {
    std::ostringstream err;
    auto now = std::chrono::steady_clock::time_point();
    ProgressReporter progress(err, true, false, [&now] { return now; });
    progress.LevelStarted(1, 1, 10);
    now += std::chrono::seconds(2);
    progress.SeedDone(Text(), 5, 10, 3); // four lines were played back; the fifth took two seconds
    EXPECT_EQ(err.str(), "\r\x1b[K[------------------------------]   0%  0 words"
                         "\r\x1b[K[###############---------------]  50%  3 words  ETA 0:10");
}

} // namespace
} // namespace morvane
