#include "mining/http_get.h"
#include "mining/recommendations.h"
#include "service/mhd_server.h"
#include "service/reply_cache.h"
#include "service/service_routes.h"
#include "service/upstream_source.h"
#include "tests/service/sqlite_file.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace morvane {
namespace {

using test::RecordedRequest;
using test::ScriptedReply;
using test::ScriptedServer;
using test::WordsReply;

constexpr std::string_view kPath = kRecommendationPath;

std::string Target(std::string_view query) {
    return std::string(kPath) + "?" + std::string(query);
}

// The header field name's value in a recorded request; empty when absent.
std::string HeaderOf(const RecordedRequest& request, std::string_view name) {
    const std::string needle = "\r\n" + std::string(name) + ": ";
    const std::size_t at = request.raw.find(needle);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + needle.size();
    return request.raw.substr(start, request.raw.find("\r\n", start) - start);
}

// morvane-recomd's gateway in-process: the HTTP server over an upstream source, before a scripted upstream on
// 127.0.0.1, with its cache in a folder of the test's own.
class GatewayTest : public testing::Test {
protected:
    struct Settings {
        std::chrono::milliseconds timeout{30'000};
        bool cache = true;
        std::string upstream{}; // empty: m_upstream's
        std::string proxy{};
    };

    void SetUp() override { Start(Settings{}); }

    void Start() { Start(Settings{}); }

    void Start(const Settings& settings) {
        Stop();
        if (settings.cache) {
            m_cache = std::make_unique<ReplyCache>(ReplyCacheOptions{
                .path = test::Utf8Path(CachePath()),
                .say =
                    [this](std::string_view line) {
                        const std::lock_guard lock(m_mutex);
                        m_said.emplace_back(line);
                    },
            });
        }
        m_source = std::make_unique<UpstreamSource>(
            UpstreamSettings{.base = settings.upstream.empty() ? m_upstream.BaseUrl() : settings.upstream,
                             .proxy = settings.proxy,
                             .timeout = settings.timeout},
            UpstreamPaceOptions{.pause = std::chrono::milliseconds(0), .backoffStart = std::chrono::milliseconds(1)},
            m_cache.get());
        m_source->Start();
        m_server = std::make_unique<HttpServer>(
            HttpServerOptions{}, ServiceHandler(*m_source, [this] { return GatewayFiguresJson(m_source->Figures()); }));
        ASSERT_EQ(m_server->Start(), "");
    }

    void Stop() {
        if (m_server) {
            m_server->Stop();
        }
        m_server.reset();
        m_source.reset();
        m_cache.reset();
    }

    void TearDown() override { Stop(); }

    std::filesystem::path CachePath() const { return m_dir / "cache" / "recommendations.sqlite"; }

    HttpGetResult Get(std::string_view target) const {
        return HttpGet("http://127.0.0.1:" + std::to_string(m_server->Port()) + std::string(target));
    }

    std::vector<std::string> Said() {
        const std::lock_guard lock(m_mutex);
        return m_said;
    }

    ScriptedServer m_upstream;
    test::TempDir m_dir;
    std::mutex m_mutex;
    std::vector<std::string> m_said;
    std::unique_ptr<ReplyCache> m_cache;
    std::unique_ptr<UpstreamSource> m_source;
    std::unique_ptr<HttpServer> m_server;
};

// The query goes upstream byte for byte in the mining core's request (HTTP/1.0, its user agent, Accept */*), and the
// success reply comes back byte for byte.
TEST_F(GatewayTest, forwardsTheRequestAndItsReplyByteForByte) {
    const std::string body =
        "{ \"success\" : \"1\", \"data\":{\"list\":[{\"word\":\"\\u4e2d\\u6587 \xE6\x89\x8B\"}]}}\n";
    m_upstream.AnswerAll(ScriptedReply{.body = body, .contentType = "text/html"});
    const std::vector<std::string> queries{"area_id=0&word=%E4%B8%AD&ie=utf-8", "area_id=30&word=C%2B%2B&ie=UTF-8",
                                           "area_id=07&word=a+b&ie=utf8", "area_id=%33&word=%e6%89%8b&ie=utf-8",
                                           "area_id=1&word=x~y_z.-!*'()&ie=utf-8"};
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const HttpGetResult reply = Get(Target(queries[i]));
        EXPECT_EQ(reply.status, 200) << queries[i];
        EXPECT_EQ(reply.body, body) << queries[i];
        ASSERT_EQ(m_upstream.Requests().size(), i + 1);
        const RecordedRequest sent = m_upstream.Requests().back();
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.target, Target(queries[i]));
        EXPECT_EQ(sent.version, "HTTP/1.0");
        EXPECT_EQ(HeaderOf(sent, "User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
        EXPECT_EQ(HeaderOf(sent, "Accept"), "*/*");
    }
}

// Another path, key, order or area is refused as the word list refuses it, and never reaches the upstream.
TEST_F(GatewayTest, refusedShapesNeverReachTheUpstream) {
    struct Case {
        std::string target;
        int status;
    };
    const std::vector<Case> cases{
        {"/", 404},
        {"/status.htm?area_id=0&word=a&ie=utf-8", 404},
        {"/recomword/other.htm?area_id=0&word=a&ie=utf-8", 404},
        {Target("area_id=31&word=a&ie=utf-8"), 400},
        {Target("area_id=-1&word=a&ie=utf-8"), 400},
        {Target("area_id=0&word=a"), 400},
        {Target("word=a&area_id=0&ie=utf-8"), 400},
        {Target("area_id=0&ie=utf-8&word=a"), 400},
        {Target("area_id=0&word=a&ie=utf-8&x=1"), 400},
        {Target("x=1&area_id=0&word=a&ie=utf-8"), 400},
        {Target("area_id=0&word=&ie=utf-8"), 400},
        {Target("area_id=0&word=a&ie=gbk"), 400},
        {Target("area_id=0&word=%FF&ie=utf-8"), 400},
        {Target("area_id=0&word=a&word=b&ie=utf-8"), 400},
        {Target("area_id=0&word=%zz&ie=utf-8"), 400},
    };
    for (const Case& c : cases) {
        const HttpGetResult reply = Get(c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        EXPECT_EQ(reply.body, R"({"success":"0"})") << c.target;
    }
    EXPECT_TRUE(m_upstream.Requests().empty());
}

// A reply that is no recommendation comes back with the upstream's status and body, and is never cached: the next
// asking goes upstream again.
TEST_F(GatewayTest, repliesThatAreNoRecommendationComeBackAsTheyCameAndAreNotCached) {
    const std::vector<ScriptedReply> replies{
        ScriptedReply{.status = 404, .body = "<html>gone</html>"},
        ScriptedReply{.status = 500, .body = "oops"},
        ScriptedReply{.status = 429, .body = ""},
        ScriptedReply{.status = 200, .body = R"({"success":"0"})"},
        ScriptedReply{.status = 200, .body = R"({"success":1})"},
        ScriptedReply{.status = 200, .body = R"({"success":"1"} trailing)"},
        ScriptedReply{.status = 200, .body = "not json"},
        ScriptedReply{.status = 201, .body = R"(["success","1"])"},
    };
    for (std::size_t i = 0; i < replies.size(); ++i) {
        m_upstream.AnswerAll(replies[i]);
        const std::string target = Target("area_id=0&word=w" + std::to_string(i) + "&ie=utf-8");
        for (int round = 0; round < 2; ++round) {
            const HttpGetResult reply = Get(target);
            EXPECT_EQ(reply.status, replies[i].status) << i;
            EXPECT_EQ(reply.body, replies[i].body) << i;
        }
    }
    EXPECT_EQ(m_upstream.Requests().size(), 2 * replies.size());
    EXPECT_EQ(m_cache->Entries(), 0U);
    const GatewayFigures figures = m_source->Figures();
    EXPECT_EQ(figures.misses, 2 * replies.size());
    EXPECT_EQ(figures.upstreamFailures, 2 * replies.size());
    EXPECT_EQ(figures.hits, 0U);
}

// An upstream that cannot be reached gives 502 at once, one that does not answer in time 504, both with an empty
// body, and neither is cached.
TEST_F(GatewayTest, anUpstreamThatIsDownGives502AndOneThatHangs504) {
    Start(Settings{.timeout = std::chrono::milliseconds(300), .cache = true});
    m_upstream.AnswerAll(ScriptedReply{.kind = ScriptedReply::Kind::Silent});
    const std::string target = Target("area_id=0&word=hang&ie=utf-8");
    HttpGetResult reply = Get(target);
    EXPECT_EQ(reply.status, 504);
    EXPECT_EQ(reply.body, "");

    std::uint16_t closedPort = 0;
    {
        const ScriptedServer gone;
        closedPort = gone.Port();
    }
    Start(Settings{.upstream = "http://127.0.0.1:" + std::to_string(closedPort)});
    reply = Get(target);
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(m_source->Figures().upstreamFailures, 1U);
    EXPECT_EQ(m_cache->Entries(), 0U);
}

// --proxy carries the forwarded request, in the absolute form a proxy takes, and its reply comes back.
TEST_F(GatewayTest, aProxyCarriesTheForwardedRequest) {
    ScriptedServer proxy;
    proxy.AnswerAll(WordsReply({"p"}));
    Start(Settings{.cache = false, .proxy = proxy.BaseUrl()});
    const std::string target = Target("area_id=0&word=p&ie=utf-8");
    EXPECT_EQ(Get(target).body, WordsReply({"p"}).body);
    ASSERT_EQ(proxy.Requests().size(), 1U);
    EXPECT_EQ(proxy.Requests()[0].target, m_upstream.BaseUrl() + target);
    EXPECT_TRUE(m_upstream.Requests().empty());
}

// A success reply is cached under the upstream and the query as forwarded, and served from the file after a
// restart without asking the upstream; the area and ie are part of the key.
TEST_F(GatewayTest, aSuccessReplyIsServedFromTheCacheAfterARestart) {
    m_upstream.AnswerAll(WordsReply({"手机壳", "手机支架"}));
    const std::string target = Target("area_id=0&word=%E6%89%8B%E6%9C%BA&ie=utf-8");
    const std::string first = Get(target).body;
    ASSERT_EQ(m_upstream.Requests().size(), 1U);
    Start();
    const HttpGetResult again = Get(target);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, first);
    EXPECT_EQ(m_upstream.Requests().size(), 1U);
    EXPECT_EQ(Get(Target("area_id=1&word=%E6%89%8B%E6%9C%BA&ie=utf-8")).body, first);
    EXPECT_EQ(Get(Target("area_id=0&word=%E6%89%8B%E6%9C%BA&ie=UTF-8")).body, first);
    EXPECT_EQ(m_upstream.Requests().size(), 3U);
    EXPECT_EQ(Get("/status").body, R"({"hits":1,"misses":2,"shared":0,"upstream_failures":0,"queued":0,"entries":3})");
}

// Many clients asking for one query while it is on its way cost the upstream one request; each gets the reply.
TEST_F(GatewayTest, oneRequestForManyAskers) {
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool open = false;
    m_upstream.SetHandler([&](const RecordedRequest&) {
        std::unique_lock lock(gateMutex);
        gateOpened.wait(lock, [&] { return open; });
        return WordsReply({"a"});
    });
    std::mutex repliesMutex;
    std::condition_variable replied;
    std::vector<HttpReply> replies;
    const auto respond = [&](HttpReply reply) {
        const std::lock_guard lock(repliesMutex);
        replies.push_back(std::move(reply));
        replied.notify_all();
    };
    const std::string target = Target("area_id=0&word=a&ie=utf-8");
    m_source->Ask(target, respond);
    ASSERT_TRUE(m_upstream.WaitForRequests(1));
    for (int i = 0; i < 4; ++i) {
        m_source->Ask(target, respond);
    }
    {
        const std::lock_guard lock(gateMutex);
        open = true;
    }
    gateOpened.notify_all();
    {
        std::unique_lock lock(repliesMutex);
        ASSERT_TRUE(replied.wait_for(lock, std::chrono::seconds(30), [&] { return replies.size() == 5; }));
    }
    for (const HttpReply& reply : replies) {
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, WordsReply({"a"}).body);
    }
    EXPECT_TRUE(replies[0].logNote.starts_with("miss ")) << replies[0].logNote;
    EXPECT_EQ(replies[1].logNote, "shared");
    EXPECT_EQ(m_upstream.Requests().size(), 1U);
    const GatewayFigures figures = m_source->Figures();
    EXPECT_EQ(figures.misses, 1U);
    EXPECT_EQ(figures.shared, 4U);
    // Cached now: the next asking is a hit.
    m_source->Ask(target, respond);
    ASSERT_EQ(replies.size(), 6U);
    EXPECT_EQ(replies.back().logNote, "hit");
}

// A cache file that is no database never stops the gateway: it answers from the upstream, says so once, and
// leaves the file as it was.
TEST_F(GatewayTest, aBrokenCacheFileIsLeftAloneAndTheUpstreamAnswers) {
    Stop();
    std::filesystem::create_directories(CachePath().parent_path());
    const std::string garbage(4096, 'g');
    test::WriteFileBytes(CachePath(), garbage);
    Start();
    m_upstream.AnswerAll(WordsReply({"a"}));
    const std::string target = Target("area_id=0&word=a&ie=utf-8");
    for (int i = 0; i < 2; ++i) {
        const HttpGetResult reply = Get(target);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, WordsReply({"a"}).body);
    }
    EXPECT_EQ(m_upstream.Requests().size(), 2U);
    EXPECT_FALSE(m_cache->Usable());
    EXPECT_EQ(Said().size(), 1U);
    Stop();
    EXPECT_EQ(test::ReadFileBytes(CachePath()), garbage);
}

} // namespace
} // namespace morvane
