/*
 * Checks HttpGet against a ScriptedServer on loopback. It covers the exact request sent (HTTP/1.0,
 * three headers, the target unchanged, proxy variables ignored), the 2047-character target limit,
 * the body and outcome reported for each kind of reply, body size limits, timeouts, bad URLs,
 * refused connections and cancellation. When a call must send nothing, the test follows it with a
 * request to "/after" and checks that this is the only one the server recorded. BackgroundGet runs
 * HttpGet on a thread of its own so a test can cancel it while the server holds the connection
 * open. The last tests check that the ScriptedServer itself ends connections and keeps serving.
 */
#include "mining/cancel_token.h"
#include "mining/http_get.h"
#include "mining/recommendations.h"
#include "tests/support/case_name.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/scripted_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

namespace morvane {
namespace {

using test::RecordedRequest;
using test::ScriptedReply;
using test::ScriptedServer;
using testing::ElementsAre;
using testing::Field;
using testing::StartsWith;
using testing::UnorderedElementsAre;

// The first request test expects this seed percent-encoded as %E4%B8%AD in the query, with
// ie=utf-8.
const std::string kZhong = "\xd6\xd0"; // 中 in GBK
// The body the tests expect from a server that was given no scripted reply.
const std::string kDefaultBody = R"({"success":"0"})";

// A count of 0 gives an empty string.
std::string Repeat(const std::string& piece, std::size_t count) {
    std::string repeated;
    for (std::size_t i = 0; i < count; ++i) {
        repeated += piece;
    }
    return repeated;
}

// The request target of a recommendation request for seed in region 0.
std::string SeedTarget(const std::string& seed) {
    // With an empty base, RequestUrl yields just the target. The length cases then append it to
    // the running server's base URL.
    return RecommendationService{""}.RequestUrl(seed, "0");
}

// The header lines of a raw request: everything between the request line and the blank line.
std::vector<std::string> HeaderLines(const std::string& raw) {
    // Starts at the CRLF that ends the request line. Each pass skips two bytes and takes the text
    // up to the next CRLF, stopping at the blank line (end == start) or when no CRLF follows.
    // Example: "GET / HTTP/1.0\r\nHost: h\r\n\r\n" gives {"Host: h"}. Input with no CRLF gives an
    // empty list.
    std::vector<std::string> lines;
    std::size_t start = raw.find("\r\n");
    while (start != std::string::npos) {
        start += 2;
        const std::size_t end = raw.find("\r\n", start);
        if (end == std::string::npos || end == start) {
            break;
        }
        lines.push_back(raw.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Runs HttpGet on a thread of its own with a token the test can cancel. The destructor cancels and joins, so a
// failing test never leaves the thread behind.
class BackgroundGet {
public:
    // The thread starts during construction and writes m_result and reads m_token through this,
    // which is why m_thread is declared after both.
    explicit BackgroundGet(std::string url)
        : m_thread([this, target = std::move(url)] { m_result = HttpGet(target, {.cancel = &m_token}); }) {}
    BackgroundGet(const BackgroundGet&) = delete;
    BackgroundGet& operator=(const BackgroundGet&) = delete;
    BackgroundGet(BackgroundGet&&) = delete;
    BackgroundGet& operator=(BackgroundGet&&) = delete;
    // Cancelling first lets a call still blocked on a silent server return, so the join cannot
    // hang. If Result already joined, the thread is no longer joinable and is skipped.
    ~BackgroundGet() {
        m_token.Cancel();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    CancelToken& Token() { return m_token; }

    // Waits for HttpGet to return and gives its result.
    HttpGetResult Result() {
        // Call at most once: a second join on a thread that is no longer joinable throws
        // std::system_error.
        m_thread.join();
        return m_result;
    }

private:
    CancelToken m_token;
    HttpGetResult m_result;
    std::thread m_thread; // last, so that it starts after the members it uses
};

// The target must keep the encoded seed byte for byte after HTTP/1.0.
TEST(HttpGetRequest, SendsHttp10GetWithOnlyHostUserAgentAndAccept) {
    ScriptedServer server;
    EXPECT_EQ(HttpGet(RecommendationService{server.BaseUrl()}.RequestUrl(kZhong, "0")).body, kDefaultBody);

    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_THAT(requests[0].raw, StartsWith("GET /recomword/recomWordCache_findRecomWord.htm?area_id=0&word=%E4%B8%AD"
                                            "&ie=utf-8 HTTP/1.0\r\n"));
    // UnorderedElementsAre needs exactly these three header lines, in any order. Any extra header
    // fails the test, and Host must carry the server's port.
    EXPECT_THAT(HeaderLines(requests[0].raw),
                UnorderedElementsAre("Host: 127.0.0.1:" + std::to_string(server.Port()),
                                     "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)", "Accept: */*"));
}

// Sets an environment variable for its lifetime and then restores it. No other thread of the test binary reads
// the environment, so changing it here is safe.
class ScopedEnvironment {
public:
    // The old value is saved only if the variable was set, so the destructor can either restore it
    // or remove it.
    ScopedEnvironment(std::string name, const std::string& value) : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str())) { // NOLINT(concurrency-mt-unsafe)
            m_saved = old;
        }
        Set(value.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ScopedEnvironment(ScopedEnvironment&&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment&&) = delete;
    // A variable that was unset before is removed again rather than left empty.
    ~ScopedEnvironment() { Set(m_saved ? m_saved->c_str() : nullptr); }

private:
    // value nullptr: removes the variable.
    void Set(const char* value) const {
#ifdef _WIN32
        // libcurl reads the process's environment here (GetEnvironmentVariableA), which the C runtime's copy of it
        // does not change.
        _putenv_s(m_name.c_str(), value != nullptr ? value : "");
        // With a null value, SetEnvironmentVariableA deletes the variable from the process
        // environment. _putenv_s with an empty value removes the C runtime's copy.
        SetEnvironmentVariableA(m_name.c_str(), value);
#else
        if (value != nullptr) {
            // The last argument, 1, overwrites any value already set.
            setenv(m_name.c_str(), value, 1); // NOLINT(concurrency-mt-unsafe)
        } else {
            unsetenv(m_name.c_str()); // NOLINT(concurrency-mt-unsafe)
        }
#endif
    }

    std::string m_name;
    std::optional<std::string> m_saved;
};

// The scripted server answering proves HttpGet connected directly instead of through http_proxy.
TEST(HttpGetRequest, EnvironmentProxyIsIgnored) {
    ScriptedServer server;
    // A proxy that refuses every connection: a request routed through it would never reach the server.
    const ScopedEnvironment proxy("http_proxy", "http://127.0.0.1:1");

    // Through the proxy on port 1 the connection would be refused and the body would stay empty.
    EXPECT_EQ(HttpGet(server.BaseUrl() + "/x").body, kDefaultBody);
    EXPECT_THAT(server.Requests(), ElementsAre(Field(&RecordedRequest::target, "/x")));
}

struct TargetCase {
    std::string name;
    std::string target;

    friend void PrintTo(const TargetCase& param, std::ostream* out) { *out << param.name; }
};

class HttpGetTargetTest : public testing::TestWithParam<TargetCase> {};

// Targets that escaping or path normalisation would change.
TEST_P(HttpGetTargetTest, TargetIsSentUnchanged) {
    // The recorded target must equal the one in the URL byte for byte.
    ScriptedServer server;
    HttpGet(server.BaseUrl() + GetParam().target);
    EXPECT_THAT(server.Requests(), ElementsAre(Field(&RecordedRequest::target, GetParam().target)));
}

// Dot segments, lowercase escapes, escaped reserved characters, and unescaped '/', '?' and quotes
// in the query must all survive as written.
INSTANTIATE_TEST_SUITE_P(Targets, HttpGetTargetTest,
                         testing::Values(TargetCase{"DotSegments", "/a/./b/../c"},
                                         TargetCase{"LowercaseEscapes", "/x?word=%e4%b8%ad"},
                                         TargetCase{"EscapedReservedCharacters", "/%7Ex?a=b%2Fc%26d&e=%20"},
                                         TargetCase{"UnescapedQueryCharacters", "/x?a=b/c?d&e='f'"}),
                         test::CaseName());

// sent: whether HttpGet must send this target or refuse it as TargetTooLong.
struct LengthCase {
    std::string name;
    std::string target;
    bool sent = false;

    friend void PrintTo(const LengthCase& param, std::ostream* out) { *out << param.name; }
};

class HttpGetTargetLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(HttpGetTargetLengthTest, OnlyTargetsUpTo2047CharactersAreSent) {
    ScriptedServer server;
    const HttpGetResult result = HttpGet(server.BaseUrl() + GetParam().target);
    // HttpGet returns only after the server has answered, so a request made by the first call would be recorded
    // before the second one.
    EXPECT_EQ(HttpGet(server.BaseUrl() + "/after").body, kDefaultBody);

    const std::vector<RecordedRequest> requests = server.Requests();
    // A refused target gives an empty body, and the server records only "/after".
    if (GetParam().sent) {
        EXPECT_EQ(result.outcome, HttpOutcome::Complete);
        EXPECT_EQ(result.body, kDefaultBody);
        ASSERT_EQ(requests.size(), 2U);
        EXPECT_EQ(requests[0].target, GetParam().target);
    } else {
        EXPECT_EQ(result.outcome, HttpOutcome::TargetTooLong);
        EXPECT_EQ(result.body, "");
        EXPECT_THAT(requests, ElementsAre(Field(&RecordedRequest::target, "/after")));
    }
}

// Length counts the whole target from its leading '/', the query included. "/" plus 2046
// characters is 2047 and is sent, and "/q?" plus 2044 is also 2047. One more character is refused.
// The seed cases land on either side of the same limit.
INSTANTIATE_TEST_SUITE_P(Limits, HttpGetTargetLengthTest,
                         testing::Values(LengthCase{"Seed219ChineseCharacters", SeedTarget(Repeat(kZhong, 219)), true},
                                         LengthCase{"Seed220ChineseCharacters", SeedTarget(Repeat(kZhong, 220)), false},
                                         LengthCase{"Path2047", "/" + std::string(2046, 'p'), true},
                                         LengthCase{"Path2048", "/" + std::string(2047, 'p'), false},
                                         LengthCase{"Query2047", "/q?" + std::string(2044, 'q'), true},
                                         LengthCase{"Query2048", "/q?" + std::string(2045, 'q'), false}),
                         test::CaseName());

// expected is the body HttpGet must return. outcome defaults to Complete.
struct ReplyCase {
    std::string name;
    ScriptedReply reply;
    std::string expected;
    HttpOutcome outcome = HttpOutcome::Complete;

    friend void PrintTo(const ReplyCase& param, std::ostream* out) { *out << param.name; }
};

class HttpGetReplyTest : public testing::TestWithParam<ReplyCase> {};

// Status, body and outcome come back as the server sent them, even for 404, 500 and 302.
TEST_P(HttpGetReplyTest, ReturnsTheBodyThatArrived) {
    ScriptedServer server;
    server.AnswerAll(GetParam().reply);
    const HttpGetResult result = HttpGet(server.BaseUrl() + "/x");
    EXPECT_EQ(result.body, GetParam().expected);
    EXPECT_EQ(result.outcome, GetParam().outcome);
    EXPECT_EQ(result.status, GetParam().reply.status);
    // One request whatever the reply: no retry and no redirect followed.
    EXPECT_EQ(server.Requests().size(), 1U);
}

ScriptedReply Reply(ScriptedReply::Kind kind, int status, std::string body) {
    ScriptedReply reply;
    reply.kind = kind;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// The 302 carries a Location header, so a client that followed it would make a second request.
// Here only its own body, "moved", must come back.
ScriptedReply Redirect() {
    ScriptedReply reply = Reply(ScriptedReply::Kind::Complete, 302, "moved");
    reply.headers = {"Location: /elsewhere"};
    return reply;
}

const std::string kNotFoundPage = "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>";
const std::string kPartialJson = R"({"success":"1","data":{"list":[{"word":"a"},{"wo)";

// BinaryBody is built with an explicit length of 5 because the string constructor would otherwise
// stop at the leading NUL. A body cut off mid-transfer keeps the part received, with BrokenOff. A
// body sent slowly in pieces (Drip) is still read whole.
INSTANTIATE_TEST_SUITE_P(
    Replies, HttpGetReplyTest,
    testing::Values(
        ReplyCase{"NotFoundPage", Reply(ScriptedReply::Kind::Complete, 404, kNotFoundPage), kNotFoundPage},
        ReplyCase{"ServerErrorPage", Reply(ScriptedReply::Kind::Complete, 500, "failure"), "failure"},
        ReplyCase{"RedirectNotFollowed", Redirect(), "moved"},
        ReplyCase{"EmptyBody", Reply(ScriptedReply::Kind::Complete, 200, ""), ""},
        ReplyCase{"BinaryBody", Reply(ScriptedReply::Kind::Complete, 200, std::string("\0\xff\r\n\x1b", 5)),
                  std::string("\0\xff\r\n\x1b", 5)},
        ReplyCase{"BrokenOffBodyGivesThePartReceived", Reply(ScriptedReply::Kind::BreakOff, 200, kPartialJson),
                  kPartialJson, HttpOutcome::BrokenOff},
        ReplyCase{"BrokenOffBeforeTheBody", Reply(ScriptedReply::Kind::BreakOff, 200, ""), "", HttpOutcome::BrokenOff},
        ReplyCase{"DrippedBodyReadWhole", Reply(ScriptedReply::Kind::Drip, 200, R"({"success":"1","data":{}})"),
                  R"({"success":"1","data":{}})"}),
    test::CaseName());

// One body size case: a Large reply of size bytes, announced with a Content-Length or not, read
// under the given limit.
struct SizeCase {
    std::string name;
    std::size_t limit; // maxBodyBytes
    std::size_t size;  // of the body
    bool announced;    // with a Content-Length
    HttpOutcome outcome;

    friend void PrintTo(const SizeCase& param, std::ostream* out) { *out << param.name; }
};

class HttpGetSizeTest : public testing::TestWithParam<SizeCase> {};

// A body up to the limit is read whole; a larger one is refused, before it is read when its length is announced
// and as soon as it passes the limit when not.
TEST_P(HttpGetSizeTest, BodiesOverTheLimitAreRefused) {
    const SizeCase& c = GetParam();
    ScriptedServer server;
    server.AnswerAll(
        ScriptedReply{.kind = ScriptedReply::Kind::Large, .largeSize = c.size, .announceLength = c.announced});

    // maxBodyBytes overrides the default limit for this call only.
    const HttpGetResult result = HttpGet(server.BaseUrl() + "/large", {.maxBodyBytes = c.limit});

    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.status, 200);
    // The body is filled with 'x' by the server, so a whole read is exactly size bytes of 'x'.
    if (c.outcome == HttpOutcome::Complete) {
        EXPECT_EQ(result.body.size(), c.size);
        EXPECT_EQ(result.body.find_first_not_of('x'), std::string::npos);
    } else {
        // A refused body is never returned in part.
        EXPECT_EQ(result.body, "");
    }
}

// A body exactly at the limit is read whole and one byte more is refused, with and without a
// Content-Length. The 50 MiB case (50 << 20 = 52428800 bytes) must still be refused rather than
// read to the end.
INSTANTIATE_TEST_SUITE_P(
    Sizes, HttpGetSizeTest,
    testing::Values(SizeCase{"DefaultLimitReadWhole", kMaxReplyBytes, kMaxReplyBytes, true, HttpOutcome::Complete},
                    SizeCase{"DefaultLimitPassed", kMaxReplyBytes, kMaxReplyBytes + 1, true, HttpOutcome::TooLarge},
                    SizeCase{"UnannouncedReadWhole", 100000, 100000, false, HttpOutcome::Complete},
                    SizeCase{"UnannouncedPassed", 100000, 100001, false, HttpOutcome::TooLarge},
                    SizeCase{"UnannouncedFarBeyond", 100000, std::size_t{50} << 20U, false, HttpOutcome::TooLarge}),
    test::CaseName());

// On timeout the partial body is kept and status is whatever arrived. The silent server gives
// status 0 and nothing, the drip gives 200 and "a". Cancellation, tested below, returns an empty
// body instead.
TEST(HttpGetTimeout, SilentServerTimesOutAndAPartialBodyIsKept) {
    ScriptedServer server;
    server.SetHandler([](const RecordedRequest& request) {
        // The drip sends its first byte at once and the second an hour later.
        return request.target == "/silent" ? ScriptedReply{.kind = ScriptedReply::Kind::Silent}
                                           : ScriptedReply{.kind = ScriptedReply::Kind::Drip,
                                                           .body = "ab",
                                                           .dripInterval = std::chrono::hours(1)};
    });
    // 100 ms is far shorter than the hour between drip bytes, so the second byte never arrives in
    // time.
    const HttpGetOptions options{.timeout = std::chrono::milliseconds(100)};

    const HttpGetResult silent = HttpGet(server.BaseUrl() + "/silent", options);
    EXPECT_EQ(silent.outcome, HttpOutcome::TimedOut);
    EXPECT_EQ(silent.status, 0);
    EXPECT_EQ(silent.body, "");

    const HttpGetResult drip = HttpGet(server.BaseUrl() + "/drip", options);
    EXPECT_EQ(drip.outcome, HttpOutcome::TimedOut);
    EXPECT_EQ(drip.status, 200);
    EXPECT_EQ(drip.body, "a");
}

struct BadUrlCase {
    std::string name;
    std::string url; // '@' stands for 127.0.0.1:<port of a running server>

    friend void PrintTo(const BadUrlCase& param, std::ostream* out) { *out << param.name; }
};

class HttpGetBadUrlTest : public testing::TestWithParam<BadUrlCase> {};

TEST_P(HttpGetBadUrlTest, ReturnsEmptyAndSendsNothing) {
    ScriptedServer server;
    std::string url = GetParam().url;
    if (const std::size_t at = url.rfind('@'); at != std::string::npos) {
        url.replace(at, 1, "127.0.0.1:" + std::to_string(server.Port()));
    }
    const HttpGetResult result = HttpGet(url);
    EXPECT_EQ(result.outcome, HttpOutcome::NotSent);
    EXPECT_EQ(result.body, "");
    // A request to "/after" that succeeds, recorded as the only one, proves the bad URL sent
    // nothing.
    EXPECT_EQ(HttpGet(server.BaseUrl() + "/after").body, kDefaultBody);
    EXPECT_THAT(server.Requests(), ElementsAre(Field(&RecordedRequest::target, "/after")));
}

// Every one of these must give NotSent: no URL, no scheme, no host, a port above 65535, a space in
// the path, a scheme other than http, or credentials.
INSTANTIATE_TEST_SUITE_P(Urls, HttpGetBadUrlTest,
                         testing::Values(BadUrlCase{"Empty", ""}, BadUrlCase{"NotAUrl", "not a url"},
                                         BadUrlCase{"NoScheme", "@/x"}, BadUrlCase{"NoHost", "http://:80/x"},
                                         BadUrlCase{"PortOutOfRange", "http://127.0.0.1:70000/x"},
                                         BadUrlCase{"SpaceInPath", "http://@/a b"},
                                         BadUrlCase{"OtherScheme", "ftp://@/x"},
                                         BadUrlCase{"Credentials", "http://user:secret@@/x"}),
                         test::CaseName());

// Destroying the server in the inner scope leaves its port closed, so the connection is refused.
// That gives NoReply with status 0.
TEST(HttpGetFailure, RefusedConnectionGivesEmptyBody) {
    std::string url;
    {
        const ScriptedServer closed;
        url = closed.BaseUrl() + "/x";
    }
    const HttpGetResult result = HttpGet(url);
    EXPECT_EQ(result.outcome, HttpOutcome::NoReply);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.body, "");
}

// Waiting until the server has the request makes the cancel hit a request in flight, not the check
// made before sending.
TEST(HttpGetCancel, CancelWhileServerIsSilentReturnsEmpty) {
    ScriptedServer server;
    server.AnswerAll(ScriptedReply{.kind = ScriptedReply::Kind::Silent});
    BackgroundGet get(server.BaseUrl() + "/silent");
    ASSERT_TRUE(server.WaitForRequests(1));

    get.Token().Cancel();
    const HttpGetResult result = get.Result();
    EXPECT_EQ(result.outcome, HttpOutcome::Cancelled);
    EXPECT_EQ(result.body, "");
}

// Unlike a timeout, a cancel drops the byte already received.
TEST(HttpGetCancel, CancelAfterPartOfTheBodyReturnsEmpty) {
    ScriptedServer server;
    // The first byte goes out at once, the second an hour later.
    server.AnswerAll(
        ScriptedReply{.kind = ScriptedReply::Kind::Drip, .body = "ab", .dripInterval = std::chrono::hours(1)});
    BackgroundGet get(server.BaseUrl() + "/drip");
    ASSERT_TRUE(server.WaitForRequests(1));

    get.Token().Cancel();
    const HttpGetResult result = get.Result();
    EXPECT_EQ(result.outcome, HttpOutcome::Cancelled);
    EXPECT_EQ(result.body, "");
}

// A token cancelled beforehand stops the request before it is sent. A live token does not block
// the next request.
TEST(HttpGetCancel, CancelledTokenSendsNothing) {
    ScriptedServer server;
    CancelToken cancelled;
    cancelled.Cancel();
    EXPECT_EQ(HttpGet(server.BaseUrl() + "/x", {.cancel = &cancelled}).outcome, HttpOutcome::Cancelled);

    CancelToken live;
    EXPECT_EQ(HttpGet(server.BaseUrl() + "/after", {.cancel = &live}).body, kDefaultBody);
    EXPECT_THAT(server.Requests(), ElementsAre(Field(&RecordedRequest::target, "/after")));
}

// The server is destroyed while it holds a silent connection. HttpGet must return empty rather
// than wait.
TEST(ScriptedServer, DestructionEndsSilentConnections) {
    auto server = std::make_unique<ScriptedServer>();
    server->AnswerAll(ScriptedReply{.kind = ScriptedReply::Kind::Silent});
    BackgroundGet get(server->BaseUrl() + "/silent");
    ASSERT_TRUE(server->WaitForRequests(1));

    server.reset();
    EXPECT_EQ(get.Result().body, "");
}

// Dropping open connections ends only those already open. The server goes on accepting new ones.
TEST(ScriptedServer, DroppedConnectionEndsTheRequestAndLaterOnesAreServed) {
    ScriptedServer server;
    server.SetHandler([](const RecordedRequest& request) {
        return request.target == "/silent" ? ScriptedReply{.kind = ScriptedReply::Kind::Silent}
                                           : ScriptedReply{.body = "served"};
    });
    BackgroundGet get(server.BaseUrl() + "/silent");
    ASSERT_TRUE(server.WaitForRequests(1));

    server.DropOpenConnections();
    EXPECT_EQ(get.Result().body, "");
    EXPECT_EQ(HttpGet(server.BaseUrl() + "/next").body, "served");
}

TEST(ScriptedServer, ClientLeavingMidReplyEndsOnlyItsConnection) {
    ScriptedServer server;
    server.SetHandler([](const RecordedRequest& request) {
        return request.target == "/large" ? ScriptedReply{.kind = ScriptedReply::Kind::Large}
                                          : ScriptedReply{.body = "served"};
    });

    // A raw loopback client asks for a Large reply, reads up to 1024 bytes of it, and closes
    // mid-reply.
    const NativeSocket client = test::ConnectToLoopback(server.Port());
    ASSERT_NE(client, kNoSocket);
    const std::string request = "GET /large HTTP/1.0\r\n\r\n";
    std::size_t sent = 0;
    ASSERT_EQ(test::Send(client, request.data(), request.size(), sent), test::Transfer::Moved);
    ASSERT_EQ(sent, request.size());
    std::array<char, 1024> buffer{};
    std::size_t received = 0;
    EXPECT_EQ(test::Receive(client, buffer.data(), buffer.size(), received), test::Transfer::Moved);
    test::CloseSocket(client);

    // The server must survive that client leaving and answer the next request.
    EXPECT_EQ(HttpGet(server.BaseUrl() + "/next").body, "served");
}

} // namespace
} // namespace morvane
