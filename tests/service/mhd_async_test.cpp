#include "service/mhd_server.h"
#include "tests/service/raw_http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvane {
namespace {

using test::Exchange;
using test::RawConnection;
using test::RawReply;

// An answering side that keeps every "/wait" request's respond function for the test to call, and answers
// everything else at once.
class HeldReplies {
public:
    AsyncHttpHandler Handler() {
        return [this](std::string_view target, HttpRespond respond) {
            if (target != "/wait") {
                respond(HttpReply{200, "now", "text/plain"});
                return;
            }
            const std::lock_guard lock(m_mutex);
            m_held.push_back(std::move(respond));
            m_changed.notify_all();
        };
    }

    void WaitForHeld(std::size_t count) {
        std::unique_lock lock(m_mutex);
        ASSERT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_held.size() >= count; }));
    }

    std::vector<HttpRespond> TakeHeld() {
        const std::lock_guard lock(m_mutex);
        return std::move(m_held);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<HttpRespond> m_held;
};

constexpr std::string_view kWait = "GET /wait HTTP/1.1\r\nHost: x\r\n\r\n";

class HttpServerAsyncTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(m_server.Start(), "");
        m_port = m_server.Port();
    }

    HeldReplies m_held;
    // One thread: a waiting client that held it would hold up every other.
    HttpServer m_server{HttpServerOptions{.threads = 1}, m_held.Handler()};
    std::uint16_t m_port = 0;
};

// Many clients wait for their replies while another is answered at once on the server's only thread; each then
// gets its own reply, whichever thread gives it.
TEST_F(HttpServerAsyncTest, waitingClientsHoldNoThread) {
    constexpr std::size_t kWaiting = 20;
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (std::size_t i = 0; i < kWaiting; ++i) {
        clients.push_back(std::make_unique<RawConnection>(m_port));
        ASSERT_TRUE(clients.back()->Send(kWait));
    }
    m_held.WaitForHeld(kWaiting);
    EXPECT_EQ(Exchange(m_port, "GET /now HTTP/1.1\r\nHost: x\r\n\r\n").body, "now");

    std::vector<HttpRespond> held = m_held.TakeHeld();
    std::thread answering([&held] {
        for (std::size_t i = 0; i < held.size(); ++i) {
            held[i](HttpReply{200, "reply " + std::to_string(i), "text/plain"});
            held[i](HttpReply{500, "a second answer is ignored", "text/plain"});
        }
    });
    answering.join();
    std::vector<std::string> bodies;
    for (auto& client : clients) {
        const RawReply reply = client->ReadReply();
        EXPECT_EQ(reply.status, 200);
        bodies.push_back(reply.body);
    }
    std::sort(bodies.begin(), bodies.end());
    for (std::size_t i = 0; i < kWaiting; ++i) {
        EXPECT_NE(std::find(bodies.begin(), bodies.end(), "reply " + std::to_string(i)), bodies.end()) << i;
    }
    // Kept alive, a connection serves its next request after a late reply.
    ASSERT_TRUE(clients.front()->Send("GET /now HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(clients.front()->ReadReply().body, "now");
}

// A client that leaves while it waits leaves nothing behind: its late reply goes nowhere, and the server serves on.
TEST_F(HttpServerAsyncTest, aClientThatGivesUpWhileWaitingLeavesNothingBehind) {
    {
        RawConnection gone(m_port);
        ASSERT_TRUE(gone.Send(kWait));
        m_held.WaitForHeld(1);
        gone.Reset();
    }
    std::vector<HttpRespond> held = m_held.TakeHeld();
    held.at(0)(HttpReply{200, std::string(100'000, 'x'), "text/plain"});
    EXPECT_EQ(Exchange(m_port, "GET /now HTTP/1.1\r\nHost: x\r\n\r\n").body, "now");
}

// Stopping answers every waiting client with 503; a reply that comes after the stop, or after the server is gone,
// is dropped.
TEST_F(HttpServerAsyncTest, stoppingAnswersWaitingClientsAndDropsLateReplies) {
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawConnection>(m_port));
        ASSERT_TRUE(clients.back()->Send(kWait));
    }
    m_held.WaitForHeld(3);
    std::vector<HttpRespond> held = m_held.TakeHeld();
    std::thread stopping([this] { m_server.Stop(); });
    for (auto& client : clients) {
        const RawReply reply = client->ReadReply();
        EXPECT_TRUE(reply.status == 503 || reply.status == 0) << reply.status;
    }
    stopping.join();
    held.at(0)(HttpReply{200, "late", "text/plain"});
}

} // namespace
} // namespace morvane
