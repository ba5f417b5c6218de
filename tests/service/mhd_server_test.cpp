/*
 * Drives the HTTP server of this codebase over real loopback sockets with a raw client, checking
 * keep-alive and close rules for HTTP/1.0 and 1.1, pipelining, HEAD, error statuses for malformed
 * requests, timeouts, the connection cap, many concurrent clients, request logging, stopping and
 * listen failures. HttpServerTest builds a fresh server for each test through StartServer, which
 * has to run before m_port means anything. Most tests keep the EchoTarget handler so that each
 * reply body shows which request it answers. LogRecorder is handed to the server as its log sink;
 * it gathers text from whichever thread the server logs on and lets a test block until enough
 * complete lines have arrived.
 */
#include "service/mhd_server.h"
#include "tests/service/raw_http_client.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace morvane {
namespace {

using test::Exchange;
using test::RawConnection;
using test::RawReply;
using namespace std::string_literals;

// Echoes the target as the body; "/throw" throws.
HttpReply EchoTarget(std::string_view target) {
    // "/throw" is the one target that throws; aThrowingHandlerGives500AndCloses depends on it.
    if (target == "/throw") {
        throw std::runtime_error("handler failed");
    }
    // The body is the target byte for byte, so "/one" gives a content length of 4, as the
    // keep-alive test checks.
    return HttpReply{200, std::string(target), "text/plain"};
}

// Collects the request log and lets a test wait for a number of lines.
class LogRecorder {
public:
    // The sink captures this, so the recorder must outlive the server that calls it; it may be
    // called from server threads, hence the lock and the notify after each append.
    HttpLogSink Sink() {
        return [this](std::string_view lines) {
            const std::lock_guard lock(m_mutex);
            m_text.append(lines);
            m_changed.notify_all();
        };
    }

    // Waits at most 30 seconds and then returns whatever complete lines there are, possibly fewer
    // than asked, so the caller checks the count itself.
    std::vector<std::string> WaitForLines(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return Lines().size() >= count; });
        return Lines();
    }

private:
    // Reads m_text without locking, so it is only called with m_mutex held. Only text ended by a
    // newline counts: "a\nb\nc" gives {"a", "b"}, and "c" waits for its newline.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end = m_text.find('\n'); end != std::string::npos; end = m_text.find('\n', start)) {
            lines.push_back(m_text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_text;
};

class HttpServerTest : public testing::Test {
protected:
    // Replaces any server an earlier call made; the port is read back after Start rather than
    // taken from the options.
    void StartServer(HttpServerOptions options = {}, HttpHandler handler = EchoTarget) {
        m_server = std::make_unique<HttpServer>(std::move(options), std::move(handler));
        ASSERT_EQ(m_server->Start(), "");
        m_port = m_server->Port();
    }

    std::unique_ptr<HttpServer> m_server;
    std::uint16_t m_port = 0;
};

TEST_F(HttpServerTest, http11KeepsTheConnectionForTheNextRequest) {
    StartServer();
    RawConnection connection(m_port);
    ASSERT_TRUE(connection.Send("GET /one HTTP/1.1\r\nHost: x\r\n\r\n"));
    const RawReply first = connection.ReadReply();
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "/one");
    EXPECT_EQ(first.headers.count("connection"), 0U); // kept alive, as HTTP/1.1 is unless told otherwise
    EXPECT_EQ(first.headers.at("content-type"), "text/plain");
    EXPECT_EQ(first.headers.at("content-length"), "4");
    ASSERT_TRUE(connection.Send("GET /two HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(connection.ReadReply().body, "/two");
}

TEST_F(HttpServerTest, http10ClosesUnlessKeepAliveIsAsked) {
    StartServer();
    RawConnection plain(m_port);
    ASSERT_TRUE(plain.Send("GET /a HTTP/1.0\r\n\r\n"));
    const RawReply reply = plain.ReadReply();
    EXPECT_EQ(reply.status, 200);
    // A plain HTTP/1.0 request gets "Connection: close" and the socket closes after the reply.
    EXPECT_EQ(reply.headers.at("connection"), "close");
    EXPECT_TRUE(plain.WaitForClose());

    RawConnection kept(m_port);
    ASSERT_TRUE(kept.Send("GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n"));
    // Asked for, keep-alive is granted and the header is echoed as sent.
    EXPECT_EQ(kept.ReadReply().headers.at("connection"), "Keep-Alive");
    // This second request does not ask again, so HTTP/1.0's default of closing applies after it.
    ASSERT_TRUE(kept.Send("GET /b HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(kept.ReadReply().body, "/b");
    EXPECT_TRUE(kept.WaitForClose());
}

TEST_F(HttpServerTest, http11ClosesWhenAsked) {
    StartServer();
    RawConnection connection(m_port);
    ASSERT_TRUE(connection.Send("GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(connection.ReadReply().headers.at("connection"), "close");
    EXPECT_TRUE(connection.WaitForClose());
}

TEST_F(HttpServerTest, pipelinedRequestsAreAnsweredInOrder) {
    StartServer();
    RawConnection connection(m_port);
    std::string requests;
    for (int i = 0; i < 200; ++i) {
        requests += "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    }
    // A blank line between requests is skipped.
    requests += "\r\nGET /last HTTP/1.1\r\nHost: x\r\n\r\n";
    // All 201 requests go out in one send; the echoed bodies prove the replies come back in the
    // order sent.
    ASSERT_TRUE(connection.Send(requests));
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(connection.ReadReply().body, "/" + std::to_string(i));
    }
    EXPECT_EQ(connection.ReadReply().body, "/last");
}

TEST_F(HttpServerTest, headSendsTheHeaderOnly) {
    StartServer();
    RawConnection connection(m_port);
    ASSERT_TRUE(connection.Send("HEAD /abc HTTP/1.1\r\nHost: x\r\n\r\n"));
    const RawReply head = connection.ReadReply(true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers.at("content-length"), "4");
    // Had a body followed, it would be read here in place of the next reply.
    ASSERT_TRUE(connection.Send("GET /next HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(connection.ReadReply().body, "/next");
}

TEST_F(HttpServerTest, aThrowingHandlerGives500AndCloses) {
    StartServer();
    RawConnection connection(m_port);
    ASSERT_TRUE(connection.Send("GET /throw HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(connection.ReadReply().status, 500);
    EXPECT_TRUE(connection.WaitForClose());
    // A new connection after the close is still served, so the handler's failure did not take the
    // server down.
    EXPECT_EQ(Exchange(m_port, "GET /fine HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
}

struct BadRequestCase {
    const char* name;
    std::string request;
    int status;

    // Lets gtest print a case by its name in test output instead of dumping the request bytes.
    friend void PrintTo(const BadRequestCase& c, std::ostream* out) { *out << c.name; }
};

class HttpServerBadRequestTest : public HttpServerTest, public testing::WithParamInterface<BadRequestCase> {};

TEST_P(HttpServerBadRequestTest, answersWithAnErrorAndCloses) {
    StartServer();
    RawConnection connection(m_port);
    ASSERT_TRUE(connection.Send(GetParam().request));
    RawReply reply = connection.ReadReply();
    EXPECT_EQ(reply.status, GetParam().status);
    EXPECT_EQ(reply.headers["connection"], "close");
    EXPECT_TRUE(connection.WaitForClose());
    EXPECT_EQ(Exchange(m_port, "GET /after HTTP/1.1\r\nHost: x\r\n\r\n").body, "/after");
}

// 400 covers a wrong protocol name, any request body or body framing, and a missing or repeated
// Host; 505 an HTTP version other than 1.0 or 1.1; 405 any method but GET and HEAD, lowercase
// included; 431 a 32 KiB header. A Host repeated with only its case changed is rejected even in
// HTTP/1.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpServerBadRequestTest,
    testing::Values(
        BadRequestCase{"notHttp", "GET / FTP/1.0\r\nHost: x\r\n\r\n", 400},
        BadRequestCase{"bodyAnnounced", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 400},
        BadRequestCase{"chunkedBody", "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        BadRequestCase{"lengthBesideTransferEncoding",
                       "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                       400},
        BadRequestCase{"twoLengths", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\ncontent-length: 0\r\n\r\n",
                       400},
        BadRequestCase{"otherVersion", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505},
        BadRequestCase{"post", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 405},
        BadRequestCase{"lowercaseMethod", "get / HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        BadRequestCase{"oversizedHeader",
                       "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(std::size_t{32} << 10U, 'a') + "\r\n\r\n",
                       431},
        BadRequestCase{"http11WithoutHost", "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n", 400},
        BadRequestCase{"twoHosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        BadRequestCase{"twoHostsInHttp10", "GET / HTTP/1.0\r\nHost: a\r\nhost: a\r\n\r\n", 400}),
    test::CaseName());

TEST_F(HttpServerTest, theHandlerSeesTheTargetAsSent) {
    StartServer();
    // '+' and "%2B" stay apart, and nothing is decoded or cut.
    const std::string target = "/p%20a+th?word=a+b%2Bc&x=%&&y";
    EXPECT_EQ(Exchange(m_port, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n").body, target);
}

TEST_F(HttpServerTest, methodNotAllowedNamesTheAllowedOnes) {
    StartServer();
    // The Allow header lists exactly the two methods the server accepts.
    EXPECT_EQ(Exchange(m_port, "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n").headers["allow"], "GET, HEAD");
}

TEST_F(HttpServerTest, aTricklingClientDoesNotBlockOthersAndIsDropped) {
    // One thread: were it to wait for the slow client, the second request would never be answered.
    StartServer(HttpServerOptions{.threads = 1, .headerTimeout = std::chrono::milliseconds(200)});
    RawConnection slow(m_port);
    // Stops partway through the request line, leaving the server waiting for the rest.
    ASSERT_TRUE(slow.Send("GET /slow HTT"));
    EXPECT_EQ(Exchange(m_port, "GET /fast HTTP/1.1\r\nHost: x\r\n\r\n").body, "/fast");
    // The result is ignored because the server may already have closed the connection.
    slow.Send("P/1.");
    EXPECT_TRUE(slow.WaitForClose());
}

TEST_F(HttpServerTest, aSilentConnectionIsDropped) {
    // A connection that never sends anything is closed once the 100 ms header deadline passes.
    StartServer(HttpServerOptions{.headerTimeout = std::chrono::milliseconds(100)});
    RawConnection silent(m_port);
    EXPECT_TRUE(silent.WaitForClose());
}

TEST_F(HttpServerTest, anIdleKeepAliveConnectionIsClosed) {
    StartServer(HttpServerOptions{.headerTimeout = std::chrono::milliseconds(100),
                                  .idleTimeout = std::chrono::milliseconds(100)});
    RawConnection connection(m_port);
    ASSERT_TRUE(connection.Send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(connection.ReadReply().status, 200);
    // After the reply, no new request comes within the idle time, so the server closes the kept
    // connection.
    EXPECT_TRUE(connection.WaitForClose());
}

TEST_F(HttpServerTest, emptyLinesAfterAReplyDoNotKeepTheConnection) {
    // The library takes each empty line as activity and would keep the connection for as long as they come; the
    // next request's header is due the idle time plus the header time after the reply.
    StartServer(HttpServerOptions{.headerTimeout = std::chrono::milliseconds(100),
                                  .idleTimeout = std::chrono::milliseconds(200)});
    RawConnection connection(m_port);
    ASSERT_TRUE(connection.Send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(connection.ReadReply().status, 200);
    const auto sent = std::chrono::steady_clock::now();
    // Ends when a send fails or the server closes within 20 ms; the 30 second check fails the test
    // instead of letting the loop run on if the server never closes.
    while (connection.Send("\r\n") && !connection.ClosedWithin(std::chrono::milliseconds(20))) {
        ASSERT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(30));
    }
}

TEST_F(HttpServerTest, aClientBeyondTheCapIsServedOnceAConnectionCloses) {
    // A cap of two connections, both then held open by keep-alive after their first reply.
    StartServer(HttpServerOptions{.threads = 1, .maxConnections = 2});
    ASSERT_EQ(m_server->MaxConnections(), 2U);
    auto first = std::make_unique<RawConnection>(m_port);
    RawConnection second(m_port);
    for (RawConnection* connection : {first.get(), &second}) {
        ASSERT_TRUE(connection->Send("GET /kept HTTP/1.1\r\nHost: x\r\n\r\n"));
        ASSERT_EQ(connection->ReadReply().body, "/kept");
    }
    // The third request is sent while both slots are held; its reply is read only after first is
    // destroyed, closing its connection and freeing a slot.
    RawConnection third(m_port);
    ASSERT_TRUE(third.Send("GET /3 HTTP/1.1\r\nHost: x\r\n\r\n"));
    first.reset();
    EXPECT_EQ(third.ReadReply().body, "/3");
}

TEST_F(HttpServerTest, manyClientsAtOnceAreAllServed) {
    StartServer(HttpServerOptions{.threads = 2});
    constexpr int kClients = 16;
    constexpr int kRequests = 50;
    std::vector<std::thread> clients;
    clients.reserve(kClients);
    // Each thread writes only its own slot, so no lock is needed; a thread that gets a failed send
    // or a wrong body stops early, and its short count shows in the final comparison.
    std::vector<int> answered(kClients, 0);
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            RawConnection connection(m_port);
            for (int r = 0; r < kRequests; ++r) {
                const std::string target = "/" + std::to_string(c) + "/" + std::to_string(r);
                if (!connection.Send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n") ||
                    connection.ReadReply().body != target) {
                    return;
                }
                ++answered[static_cast<std::size_t>(c)];
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(answered, std::vector<int>(kClients, kRequests));
}

TEST_F(HttpServerTest, logsOneLinePerRequest) {
    LogRecorder log;
    StartServer(HttpServerOptions{.log = log.Sink()});
    // The quotes in the target are logged escaped as \x22; in the lines checked below, 200 and 15
    // are the status and the body length (the 15-byte target echoed back).
    Exchange(m_port, "GET /logged?q=\"x\"+y HTTP/1.1\r\nHost: x\r\n\r\n");
    Exchange(m_port, "GET /no-host HTTP/1.1\r\n\r\n");
    const std::vector<std::string> lines = log.WaitForLines(2);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_NE(lines[0].find(R"( "GET /logged?q=\x22x\x22+y HTTP/1.1" 200 15 )"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" 127.0.0.1:"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("ms")) << lines[0];
    // A request without Host is still logged, with its 400 status and the error body's length of
    // 12.
    EXPECT_NE(lines[1].find(R"( "GET /no-host HTTP/1.1" 400 12 )"), std::string::npos) << lines[1];
}

TEST_F(HttpServerTest, stopClosesOpenConnectionsAndJoins) {
    StartServer();
    RawConnection idle(m_port);
    ASSERT_TRUE(idle.Send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(idle.ReadReply().status, 200);
    RawConnection halfway(m_port);
    ASSERT_TRUE(halfway.Send("GET /b"));
    // Stop closes both a connection idle after its reply and one whose request is still half sent.
    m_server->Stop();
    EXPECT_TRUE(idle.WaitForClose());
    EXPECT_TRUE(halfway.WaitForClose());
    // A second Stop is made on purpose; it must return, and afterwards nothing accepts connections
    // on the port.
    m_server->Stop();
    EXPECT_FALSE(RawConnection(m_port).Connected());
}

TEST(HttpServerStartTest, reportsWhyItCannotListen) {
    HttpServer first(HttpServerOptions{}, EchoTarget);
    ASSERT_EQ(first.Start(), "");
    // Asking for the port another server already holds makes Start return an error naming the
    // host, the port and the operating system's reason.
    HttpServer second(HttpServerOptions{.port = first.Port()}, EchoTarget);
    const std::string error = second.Start();
    EXPECT_TRUE(error.starts_with("cannot listen on 127.0.0.1:" + std::to_string(first.Port()) + ": ")) << error;
    EXPECT_NE(error.find("Address already in use"), std::string::npos) << error;

    HttpServer named(HttpServerOptions{.host = "localhost"}, EchoTarget);
    // Start refuses a host name instead of resolving it; only numeric addresses are accepted.
    EXPECT_EQ(named.Start(), "not a numeric IP address: localhost");
}

TEST(HttpServerStartTest, listensOnIpv6Loopback) {
    HttpServer server(HttpServerOptions{.host = "::1"}, EchoTarget);
    const std::string error = server.Start();
    // Hosts without an IPv6 loopback are recognized by the operating system's error text and
    // skipped rather than failed.
    if (error.find("Cannot assign requested address") != std::string::npos ||
        error.find("Address family not supported") != std::string::npos) {
        GTEST_SKIP() << "no IPv6 loopback here: " << error;
    }
    EXPECT_EQ(error, "");
    // Listening succeeded and a real port was assigned.
    EXPECT_NE(server.Port(), 0);
}

} // namespace
} // namespace morvane
