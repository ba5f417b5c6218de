#pragma once

#include "service/platform.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace morvane {

// Time limits that the HTTP library does not keep itself: it closes a connection after a time without any byte,
// so a client that trickles bytes, or empty lines, would hold its connection for ever. Each connection has a
// deadline by which its next request's header must be in; a thread of its own ends the connections that miss
// theirs by shutting their sockets down, and the library then closes them as it closes any connection whose
// client went away. Usage, from the library's callbacks:
//
//     ConnectionDeadlines deadlines(tick);
//     auto slot = deadlines.Add(socket, now + headerTimeout);   // connection opened
//     deadlines.Disarm(slot);                                   // a whole header came: the request is served
//     deadlines.Arm(slot, now + idle + headerTimeout);          // its reply is out: wait for the next one
//     deadlines.Remove(slot);                                   // connection closed, before its socket is
class ConnectionDeadlines {
    struct Entry {
        Entry(NativeSocket fd, std::int64_t due) : socket(fd), deadline(due) {}
        NativeSocket socket;
        std::atomic<std::int64_t> deadline; // steady_clock ticks; kNone when disarmed
    };

public:
    using Clock = std::chrono::steady_clock;
    using Slot = std::list<Entry>::iterator;

    // Looks at the deadlines every tick; a connection is ended at most a tick after its deadline.
    explicit ConnectionDeadlines(std::chrono::milliseconds tick);
    ~ConnectionDeadlines();
    ConnectionDeadlines(const ConnectionDeadlines&) = delete;
    ConnectionDeadlines& operator=(const ConnectionDeadlines&) = delete;

    // Starts watching. Throws std::system_error when the thread cannot start.
    void Start();

    // Stops watching and joins the thread. Idempotent.
    void Stop();

    // Watches socket with deadline. May throw std::bad_alloc.
    Slot Add(NativeSocket socket, Clock::time_point deadline);
    // The socket is to be shut down at deadline (instead of the earlier one); lock-free.
    static void Arm(Slot slot, Clock::time_point deadline);
    // The socket has no deadline until armed again; lock-free.
    static void Disarm(Slot slot);
    // Stops watching the socket; it must not be closed before this returns.
    void Remove(Slot slot);

private:
    static constexpr std::int64_t kNone = INT64_MAX;

    void Run();

    std::chrono::milliseconds m_tick;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::list<Entry> m_entries;
    std::thread m_thread;
};

} // namespace morvane
