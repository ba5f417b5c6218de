// morvane-recomd as a gateway, as a process: its log lines say where each answer came from, GET /status gives the
// figures, and it says them again when it stops.
#include "mining/http_get.h"
#include "tests/service/recomd_process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>

namespace morvane {
namespace {

using test::RecomdProcess;
using test::RecomdSettings;

// The upstream answers 503 "busy" for the word "down" and one word otherwise. Asking "手机" twice
// gives a miss and then a hit, and "down" adds a second miss and one upstream failure. That gives
// the figures hits 1, misses 2, upstream_failures 1, with a single entry, because the 503 is not
// stored.
TEST(GatewayProcessTest, logsHitMissSharedAndFailuresAndSaysTheFiguresWhenItStops) {
    const test::TempDir dir;
    test::ScriptedServer upstream;
    upstream.SetHandler([](const test::RecordedRequest& request) {
        if (test::QueryValue(request, "word") == "down") {
            return test::ScriptedReply{.status = 503, .body = "busy"};
        }
        return test::WordsReply({"手机壳"});
    });
    RecomdProcess service(RecomdSettings{.args = {"--upstream", upstream.BaseUrl(), "--cache",
                                                  (dir / "cache.sqlite").string(), "--upstream-pause", "0"}});
    ASSERT_TRUE(service.Serving()) << service.StartupText();
    EXPECT_NE(service.StartupText().find("forwarding to " + upstream.BaseUrl()), std::string::npos)
        << service.StartupText();
    EXPECT_EQ(service.StartupText().find("not a loopback address"), std::string::npos);
    const std::string base = "http://127.0.0.1:" + std::to_string(service.Port());
    const std::string target = test::RecommendationTarget("手机");
    EXPECT_EQ(HttpGet(base + target).body, test::WordsReply({"手机壳"}).body);
    EXPECT_EQ(HttpGet(base + target).body, test::WordsReply({"手机壳"}).body);
    EXPECT_EQ(HttpGet(base + test::RecommendationTarget("down")).status, 503);
    EXPECT_EQ(HttpGet(base + "/status").body,
              R"({"hits":1,"misses":2,"shared":0,"upstream_failures":1,"queued":0,"entries":1})");
    // SIGTERM must end the process with status 0, after which its standard error holds the log
    // lines checked below.
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(), 0);
    const std::string log = service.ReadStandardError();
    EXPECT_NE(log.find(" 200 "), std::string::npos) << log;
    EXPECT_NE(log.find("ms miss "), std::string::npos) << log;
    EXPECT_NE(log.find("ms hit\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ms upstream: status 503, not a recommendation\n"), std::string::npos) << log;
    // The 503 also produces a line saying the service does not answer, with a wait of about 1 s
    // between requests.
    EXPECT_NE(log.find("morvane-recomd: upstream: the service does not answer; waiting about 1 s between requests\n"),
              std::string::npos)
        << log;
    // The figures said at stop are the same JSON that /status gave, behind the program's name. The
    // two raw literals join into one string.
    EXPECT_NE(log.find(R"(morvane-recomd: {"hits":1,"misses":2,"shared":0,"upstream_failures":1,"queued":0,)"
                       R"("entries":1})"),
              std::string::npos)
        << log;
}

} // namespace
} // namespace morvane
