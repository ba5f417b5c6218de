/*
 * Checks the service's request and upstream helpers against tables of inputs and expected outputs:
 * the query passed on from a client's request target, the base of an upstream URL, proxy URLs and
 * the form they take in messages, the success test on an upstream reply body, and loopback
 * addresses. Each loop streams its input into a failing expectation, so that the row at fault is
 * named in the output.
 */
#include "service/service_options.h"
#include "service/upstream_client.h"
#include "service/upstream_request.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvane {
namespace {

// The query forwarded is a view of the client's own bytes, without a fragment; an absolute-form target is read by
// its path as the word list reads it.
TEST(ForwardedRequestTest, forwardsTheClientsQueryAsItCame) {
    // Each target is paired with its query exactly as sent: the second row keeps %32 and a+b
    // undecoded and loses only the #top fragment.
    struct Case {
        std::string_view target;
        std::string_view query;
    };
    const std::vector<Case> cases{
        {"/recomword/recomWordCache_findRecomWord.htm?area_id=0&word=%E4%B8%AD&ie=utf-8",
         "area_id=0&word=%E4%B8%AD&ie=utf-8"},
        {"/recomword/recomWordCache_findRecomWord.htm?area_id=%32&word=a+b&ie=UTF8#top",
         "area_id=%32&word=a+b&ie=UTF8"},
        {"http://host/recomword/recomWordCache_findRecomWord.htm?area_id=5&word=x&ie=utf-8",
         "area_id=5&word=x&ie=utf-8"},
    };
    for (const auto& c : cases) {
        const ForwardedRequest forwarded = ReadForwardedRequest(c.target);
        EXPECT_EQ(forwarded.status, 200) << c.target;
        EXPECT_EQ(forwarded.query, c.query) << c.target;
    }
    // A byte outside printable ASCII is never carried upstream, even where the word list would take it.
    EXPECT_EQ(
        ReadForwardedRequest("/recomword/recomWordCache_findRecomWord.htm?area_id=0&word=\xE4\xB8\xAD&ie=utf-8").status,
        400);
}

TEST(UpstreamBaseTest, readsSchemeHostAndPortOnly) {
    struct Case {
        std::string_view url;
        std::optional<std::string> base;
    };
    // A nullopt row must be refused. Of the accepted rows, Example.com/ shows the host lowered and
    // a lone trailing slash dropped; 65536 is refused as one past the largest port, 65535.
    const std::vector<Case> cases{
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"https://Example.com/", "https://example.com"},
        {"http://[::1]:80", "http://[::1]:80"},
        {"http://example.com/path", std::nullopt},
        {"http://example.com?x", std::nullopt},
        {"http://example.com:", std::nullopt},
        {"http://example.com:65536", std::nullopt},
        {"http://a@example.com", std::nullopt},
        {"http://", std::nullopt},
        {"example.com", std::nullopt},
        {"socks5://example.com", std::nullopt},
        {"http://[::1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseUpstreamBase(c.url), c.base) << c.url;
    }
    // Proxy schemes are matched without regard to case and may carry credentials; an unknown
    // scheme or an empty authority is refused.
    EXPECT_TRUE(IsProxyUrl("http://127.0.0.1:3128"));
    EXPECT_TRUE(IsProxyUrl("SOCKS5H://user:pw@127.0.0.1:1080"));
    EXPECT_FALSE(IsProxyUrl("ftp://127.0.0.1"));
    EXPECT_FALSE(IsProxyUrl("http://"));
}

// Everything before the last '@' of the authority becomes "...", as the second row's two '@' show;
// an '@' in the path, as in the last row, is left alone.
TEST(ProxyUrlTest, aProxysCredentialsNeverReachAMessage) {
    const struct {
        std::string_view url;
        std::string_view shown;
    } cases[] = {
        {"socks5h://user:pw@127.0.0.1:1080", "socks5h://...@127.0.0.1:1080"},
        {"http://a@b:p%40ss@127.0.0.1:3128/", "http://...@127.0.0.1:3128/"},
        {"http://127.0.0.1:3128", "http://127.0.0.1:3128"},
        {"http://127.0.0.1:3128/x@y", "http://127.0.0.1:3128/x@y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProxyUrlForMessage(c.url), c.shown) << c.url;
    }
}

TEST(UpstreamReplyTest, aSuccessReplyIsAJsonObjectWhoseSuccessIsTheStringOne) {
    EXPECT_TRUE(IsSuccessReply(R"({"success":"1","data":{"list":[]}})"));
    EXPECT_TRUE(IsSuccessReply(" {\"success\" : \"1\"}\r\n"));
    // Whitespace around the object passes, but a success of "0" or of a number, an array, trailing
    // bytes, an unclosed object, an empty body and null all fail.
    for (const std::string_view body : {R"({"success":"0"})", R"({"success":1})", R"(["success","1"])",
                                        R"({"success":"1"}x)", R"({"success":"1")", "", "null"}) {
        EXPECT_FALSE(IsSuccessReply(body)) << body;
    }
}

TEST(LoopbackAddressTest, tellsLoopbackFromOthers) {
    // Any 127.x.y.z counts, written as IPv4 or mapped into IPv6; the unspecified, private,
    // link-local and mapped non-loopback addresses do not.
    for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"}) {
        EXPECT_TRUE(IsLoopbackAddress(host)) << host;
    }
    for (const char* host : {"0.0.0.0", "::", "192.168.1.2", "::ffff:10.0.0.1", "fe80::1"}) {
        EXPECT_FALSE(IsLoopbackAddress(host)) << host;
    }
}

} // namespace
} // namespace morvane
