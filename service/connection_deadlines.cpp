/*
 * Keeps a list of connection sockets with deadlines, and a thread that wakes every tick and shuts
 * down the sockets that are past due. Add and Remove change the list only under m_mutex, and the
 * thread scans the list while holding it. The deadlines themselves are atomics, so Arm and Disarm
 * change a slot without the lock. A slot is a std::list iterator, which stays valid while other
 * entries come and go.
 */
#include "service/connection_deadlines.h"

#include "service/platform.h"

namespace morvane {

ConnectionDeadlines::ConnectionDeadlines(std::chrono::milliseconds tick) : m_tick(tick) {}

ConnectionDeadlines::~ConnectionDeadlines() {
    Stop();
}

void ConnectionDeadlines::Start() {
    m_thread = std::thread([this] { Run(); });
}

void ConnectionDeadlines::Stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

ConnectionDeadlines::Slot ConnectionDeadlines::Add(NativeSocket socket, Clock::time_point deadline) {
    const std::lock_guard lock(m_mutex);
    // Kept as steady_clock ticks, so kNone (INT64_MAX) is later than any real deadline.
    m_entries.emplace_front(socket, deadline.time_since_epoch().count());
    return m_entries.begin();
}

void ConnectionDeadlines::Arm(Slot slot, Clock::time_point deadline) {
    slot->deadline.store(deadline.time_since_epoch().count(), std::memory_order_relaxed);
}

void ConnectionDeadlines::Disarm(Slot slot) {
    slot->deadline.store(kNone, std::memory_order_relaxed);
}

void ConnectionDeadlines::Remove(Slot slot) {
    const std::lock_guard lock(m_mutex);
    m_entries.erase(slot);
}

void ConnectionDeadlines::Run() {
    std::unique_lock lock(m_mutex);
    // Stop sets m_stopping under the mutex, so its notify cannot be missed; each timed-out wait
    // runs one scan.
    while (!m_stopped.wait_for(lock, m_tick, [this] { return m_stopping; })) {
        const std::int64_t now = Clock::now().time_since_epoch().count();
        for (Entry& entry : m_entries) {
            std::int64_t due = entry.deadline.load(std::memory_order_relaxed);
            // Once: the connection stays listed until the library has closed it. A request whose header came just
            // now disarms it first and keeps its connection.
            if (due <= now && entry.deadline.compare_exchange_strong(due, kNone, std::memory_order_relaxed)) {
                ShutDownSocket(entry.socket);
            }
        }
    }
}

} // namespace morvane
