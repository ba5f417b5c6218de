/*
 * Implements UpstreamPace. Ask files each client under its query in a map of flights and, for a
 * new query, appends the query to a deque. Run, on the pace's own thread, takes queries from the
 * front, waits until the backoff allows, fetches with the mutex released and answers every client
 * of that flight. The mutex guards the deque, the map and the stopping flag, and m_changed wakes
 * Run on a new query or on Stop. Queries asked before Start wait until it runs; Stop cancels,
 * joins, then answers what is left.
 */
#include "service/upstream_pace.h"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;

UpstreamAnswer StoppingAnswer() {
    UpstreamAnswer answer;
    answer.reply = EmptyReply(503);
    answer.report.outcome = QueryOutcome::Cancelled;
    answer.failure = "stopping";
    return answer;
}

// Clients are called in the order they joined; the first is the one whose Ask sent the request, so
// only it gets shared false.
void Answer(std::vector<UpstreamDone>& clients, const UpstreamAnswer& answer) {
    for (std::size_t i = 0; i < clients.size(); ++i) {
        try {
            clients[i](answer, i > 0);
        } catch (...) {
            // One client's failure to take its answer is its own; the others still get theirs.
        }
    }
}

} // namespace

UpstreamPace::UpstreamPace(UpstreamPaceOptions options, UpstreamFetch fetch)
    : m_options(std::move(options)), m_fetch(std::move(fetch)),
      m_backoff(m_options.pause, m_options.jitterSeed, m_options.backoffStart) {}

UpstreamPace::~UpstreamPace() {
    Stop();
}

void UpstreamPace::Start() {
    m_thread = std::thread([this] { Run(); });
}

UpstreamPace::Joined UpstreamPace::Ask(std::string query, UpstreamDone done) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return Joined::Stopped;
        }
        // A flight lives from the first Ask until its answer is handed out, so a query that is
        // waiting or on its way is joined rather than sent again.
        if (const auto flight = m_flights.find(query); flight != m_flights.end()) {
            flight->second.clients.push_back(std::move(done));
            return Joined::Shared;
        }
        // Only unsent queries count toward the limit; the one on its way does not. With queueLimit
        // 0 every new query is refused as Full.
        if (m_waiting.size() >= m_options.queueLimit) {
            return Joined::Full;
        }
        m_waiting.push_back(query);
        m_flights[std::move(query)].clients.push_back(std::move(done));
    }
    m_changed.notify_all();
    return Joined::Queued;
}

std::size_t UpstreamPace::Queued() const {
    const std::lock_guard lock(m_mutex);
    return m_waiting.size();
}

void UpstreamPace::Stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cancel.Cancel();
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // m_stopping was set under the lock, so no Ask adds a flight after it. The swap therefore
    // takes every flight left, and a second Stop finds none.
    std::map<std::string, Flight, std::less<>> left;
    {
        const std::lock_guard lock(m_mutex);
        left.swap(m_flights);
        m_waiting.clear();
    }
    const UpstreamAnswer stopping = StoppingAnswer();
    for (auto& [query, flight] : left) {
        Answer(flight.clients, stopping);
    }
}

void UpstreamPace::Run() {
    Clock::time_point nextStart = Clock::now();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || !m_waiting.empty(); });
        // After a query is there, waits out the time since the last answer. A stop during that
        // wait ends the thread and leaves the queued clients for Stop to answer.
        if (m_changed.wait_until(lock, nextStart, [&] { return m_stopping; })) {
            return;
        }
        const std::string query = std::move(m_waiting.front());
        m_waiting.pop_front();
        lock.unlock();

        UpstreamAnswer answer;
        try {
            // The mutex is released around the fetch, so Ask and Queued are not blocked while it
            // runs.
            answer = m_fetch(query, m_cancel);
        } catch (...) {
            // A throwing fetch becomes an empty 500 reported as OutOfMemory, so its clients still
            // get an answer.
            answer = StoppingAnswer();
            answer.reply.status = 500;
            answer.report.outcome = QueryOutcome::OutOfMemory;
            answer.failure = "the request could not be made";
        }
        // Cancelled comes from m_cancel, which only Stop cancels here, so a cancelled request
        // leaves the backoff and the next start unchanged.
        if (answer.report.outcome != QueryOutcome::Cancelled) {
            if (const std::string change = m_backoff.Take(answer.report); !change.empty() && m_options.say) {
                m_options.say(change);
            }
            // Counted from the answer, so that the upstream never sees two requests closer than the pause,
            // whatever the network does to them on the way, and a slow answer is not followed at once by the next.
            nextStart = Clock::now() + m_backoff.Wait();
        }

        lock.lock();
        Flight flight;
        if (const auto found = m_flights.find(query); found != m_flights.end()) {
            flight = std::move(found->second);
            m_flights.erase(found);
        }
        lock.unlock();
        // Clients are called without the lock, so a client that calls Ask from its callback does
        // not deadlock.
        Answer(flight.clients, answer);
        lock.lock();
    }
}

} // namespace morvane
