#pragma once

#include "mining/backoff_pace.h"
#include "mining/cancel_token.h"
#include "mining/mining_job.h"
#include "service/upstream_client.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace morvane {

// Waiting requests beyond which another is refused unless told otherwise.
inline constexpr std::size_t kDefaultUpstreamQueue = 200;

// The first wait of a backing off from a pause of 0 unless told otherwise.
inline constexpr std::chrono::milliseconds kBackoffStartWithoutPause{1000};

struct UpstreamPaceOptions {
    std::chrono::milliseconds pause = kSeedPause;   // the least time from one answer to the next request
    std::size_t queueLimit = kDefaultUpstreamQueue; // requests waiting to be sent, at most
    std::function<void(std::string_view)> say{};    // one line each time the pace changes (backing off, back)
    std::uint64_t jitterSeed = 0;
    std::chrono::milliseconds backoffStart = kBackoffStartWithoutPause; // the first longer wait from a pause of 0
};

// Sends one request upstream and tells what it brought; called on the pace's own thread, one at a time.
using UpstreamFetch = std::function<UpstreamAnswer(std::string_view query, CancelToken& cancel)>;

// Takes what a request brought: once for each client that asked for it; shared is false for the one whose asking
// sent it.
using UpstreamDone = std::function<void(const UpstreamAnswer& answer, bool shared)>;

// One pace for every client of the gateway: the requests go upstream one at a time from a thread of the pace's
// own, in the order they were asked, each at least the pause after the previous one's answer (as morvane-mine
// paces its requests); 429, 5xx and no reply make the wait
// grow as BackoffPace does. A request whose query is already waiting or on its way is not sent again: its client
// gets the same answer. The queue is bounded: beyond it a request is refused at once. Stop() cancels the request
// on its way and answers every waiting client with 503. Thread-safe.
class UpstreamPace {
public:
    UpstreamPace(UpstreamPaceOptions options, UpstreamFetch fetch);
    ~UpstreamPace();
    UpstreamPace(const UpstreamPace&) = delete;
    UpstreamPace& operator=(const UpstreamPace&) = delete;

    // Starts the thread; throws std::system_error when it cannot.
    void Start();

    enum class Joined {
        Queued,  // a new request waits its turn; done is called with its answer
        Shared,  // the query was already waiting or on its way; done is called with that answer
        Full,    // the queue is full; done is never called
        Stopped, // the pace has stopped; done is never called
    };
    Joined Ask(std::string query, UpstreamDone done);

    // The requests waiting to be sent.
    std::size_t Queued() const;

    // Cancels the request on its way, answers every client still waiting with 503 and joins the thread.
    // Idempotent.
    void Stop();

private:
    struct Flight {
        std::vector<UpstreamDone> clients;
    };

    void Run();

    UpstreamPaceOptions m_options;
    UpstreamFetch m_fetch;
    BackoffPace m_backoff; // the pace's thread's only
    CancelToken m_cancel;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_waiting;                    // queries not yet sent, in the order asked
    std::map<std::string, Flight, std::less<>> m_flights; // waiting or on their way, by query
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace morvane
