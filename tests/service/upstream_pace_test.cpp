#include "service/upstream_pace.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

UpstreamAnswer Answered(int status, bool recommendation) {
    UpstreamAnswer answer;
    answer.reply = HttpReply{status, recommendation ? R"({"success":"1"})" : "busy"};
    answer.recommendation = recommendation;
    answer.report = QueryReport{.outcome = recommendation ? QueryOutcome::Recommendation : QueryOutcome::ErrorStatus,
                                .httpStatus = status};
    return answer;
}

// A fake upstream: records every query with when it was sent, answers with what the test sets, and can hold
// every request until the test lets it go (or the pace cancels it).
class FakeUpstream {
public:
    UpstreamFetch Fetch() {
        return [this](std::string_view query, CancelToken& cancel) {
            // The waker runs under the token's lock: it only raises a flag of ours, and the token is never asked
            // under our lock.
            const CancelToken::Subscription wake = cancel.Subscribe([this] {
                const std::lock_guard lock(m_mutex);
                m_cancelled = true;
                m_changed.notify_all();
            });
            std::unique_lock lock(m_mutex);
            m_sent.push_back({std::string(query), Clock::now()});
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_held || m_cancelled; });
            if (m_cancelled) {
                UpstreamAnswer cancelled;
                cancelled.report.outcome = QueryOutcome::Cancelled;
                cancelled.reply.status = 503;
                return cancelled;
            }
            const bool fail = m_failures > 0;
            m_failures = fail ? m_failures - 1 : 0;
            return fail ? Answered(503, false) : Answered(200, true);
        };
    }

    UpstreamDone Done() {
        return [this](const UpstreamAnswer& answer, bool shared) {
            const std::lock_guard lock(m_mutex);
            m_done.emplace_back(answer.reply.status, shared);
            m_changed.notify_all();
        };
    }

    void Hold(bool held) {
        const std::lock_guard lock(m_mutex);
        m_held = held;
        m_changed.notify_all();
    }
    void FailNext(int count) {
        const std::lock_guard lock(m_mutex);
        m_failures = count;
    }

    void WaitForSent(std::size_t count) {
        std::unique_lock lock(m_mutex);
        ASSERT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_sent.size() >= count; }));
    }
    void WaitForDone(std::size_t count) {
        std::unique_lock lock(m_mutex);
        ASSERT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_done.size() >= count; }));
    }

    struct Sent {
        std::string query;
        Clock::time_point at;
    };
    std::vector<Sent> SentSoFar() {
        const std::lock_guard lock(m_mutex);
        return m_sent;
    }
    std::vector<std::pair<int, bool>> DoneSoFar() {
        const std::lock_guard lock(m_mutex);
        return m_done;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Sent> m_sent;
    std::vector<std::pair<int, bool>> m_done;
    bool m_held = false;
    bool m_cancelled = false;
    int m_failures = 0;
};

// The requests go one at a time in the order asked, their starts never closer than the pause.
TEST(UpstreamPaceTest, sendsInTheOrderAskedAtLeastThePauseApart) {
    FakeUpstream upstream;
    UpstreamPace pace(UpstreamPaceOptions{.pause = milliseconds(40)}, upstream.Fetch());
    pace.Start();
    const std::vector<std::string> queries{"e", "b", "d", "a", "c"};
    for (const std::string& query : queries) {
        ASSERT_EQ(pace.Ask(query, upstream.Done()), UpstreamPace::Joined::Queued);
    }
    upstream.WaitForDone(queries.size());
    const auto sent = upstream.SentSoFar();
    ASSERT_EQ(sent.size(), queries.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].query, queries[i]);
        if (i > 0) {
            EXPECT_GE(sent[i].at - sent[i - 1].at, milliseconds(40)) << i;
        }
    }
    EXPECT_EQ(pace.Queued(), 0U);
}

// A query already waiting or on its way is sent once; every client that asked gets its answer, all but the
// first as shared. The queue counts requests, not clients, and refuses a new one beyond its bound at once.
TEST(UpstreamPaceTest, oneRequestForManyAskersAndABoundedQueue) {
    FakeUpstream upstream;
    upstream.Hold(true);
    UpstreamPace pace(UpstreamPaceOptions{.pause = milliseconds(0), .queueLimit = 2}, upstream.Fetch());
    pace.Start();
    ASSERT_EQ(pace.Ask("a", upstream.Done()), UpstreamPace::Joined::Queued);
    upstream.WaitForSent(1); // "a" is on its way
    EXPECT_EQ(pace.Ask("a", upstream.Done()), UpstreamPace::Joined::Shared);
    EXPECT_EQ(pace.Ask("b", upstream.Done()), UpstreamPace::Joined::Queued);
    EXPECT_EQ(pace.Ask("c", upstream.Done()), UpstreamPace::Joined::Queued);
    EXPECT_EQ(pace.Ask("b", upstream.Done()), UpstreamPace::Joined::Shared);
    EXPECT_EQ(pace.Ask("d", upstream.Done()), UpstreamPace::Joined::Full);
    EXPECT_EQ(pace.Queued(), 2U);
    upstream.Hold(false);
    upstream.WaitForDone(5);
    const auto sent = upstream.SentSoFar();
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_EQ(sent[1].query, "b");
    EXPECT_EQ(sent[2].query, "c");
    const auto done = upstream.DoneSoFar();
    const std::vector<std::pair<int, bool>> expected{
        {200, false}, {200, true}, {200, false}, {200, true}, {200, false}};
    EXPECT_EQ(done, expected);
}

// 503 makes the wait grow, from a second when the pause is 0, and a success brings it back; one line each.
TEST(UpstreamPaceTest, backsOffFromASecondWithoutPauseAndComesBack) {
    FakeUpstream upstream;
    upstream.FailNext(1);
    std::vector<std::string> lines;
    std::mutex linesMutex;
    UpstreamPace pace(UpstreamPaceOptions{.pause = milliseconds(0),
                                          .say =
                                              [&](std::string_view line) {
                                                  const std::lock_guard lock(linesMutex);
                                                  lines.emplace_back(line);
                                              }},
                      upstream.Fetch());
    pace.Start();
    for (const char* query : {"a", "b", "c"}) {
        ASSERT_EQ(pace.Ask(query, upstream.Done()), UpstreamPace::Joined::Queued);
    }
    upstream.WaitForDone(3);
    const auto sent = upstream.SentSoFar();
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_GE(sent[1].at - sent[0].at, kBackoffStartWithoutPause);
    EXPECT_LT(sent[2].at - sent[1].at, kBackoffStartWithoutPause);
    const std::lock_guard lock(linesMutex);
    EXPECT_EQ(lines, (std::vector<std::string>{"the service does not answer; waiting about 1 s between requests",
                                               "the service answers again; back to a pause of 0 ms"}));
}

// Stopping cancels the request on its way and answers every client still waiting with 503; later asks are refused.
TEST(UpstreamPaceTest, stopAnswersEveryWaitingClient) {
    FakeUpstream upstream;
    upstream.Hold(true);
    UpstreamPace pace(UpstreamPaceOptions{.pause = milliseconds(0)}, upstream.Fetch());
    pace.Start();
    ASSERT_EQ(pace.Ask("a", upstream.Done()), UpstreamPace::Joined::Queued);
    upstream.WaitForSent(1);
    ASSERT_EQ(pace.Ask("a", upstream.Done()), UpstreamPace::Joined::Shared);
    ASSERT_EQ(pace.Ask("b", upstream.Done()), UpstreamPace::Joined::Queued);
    pace.Stop();
    const auto done = upstream.DoneSoFar();
    ASSERT_EQ(done.size(), 3U);
    for (const auto& [status, shared] : done) {
        EXPECT_EQ(status, 503);
    }
    EXPECT_EQ(upstream.SentSoFar().size(), 1U);
    EXPECT_EQ(pace.Ask("c", upstream.Done()), UpstreamPace::Joined::Stopped);
}

} // namespace
} // namespace morvane
