/*
 * Runs posted tasks one at a time on its own thread, serving any task handed to Run first, even
 * while held. Every state change happens under m_mutex and is announced on the one condition
 * variable m_changed, which Serve, Run and the waiting methods share. Run passes its task by
 * pointer and blocks until Serve marks it done, so the pointer does not outlive the caller's task.
 */
#include "tests/support/task_thread.h"

namespace morvane::test {

TaskThread::TaskThread() : m_thread([this] { Serve(); }) {}

TaskThread::~TaskThread() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Clearing the hold lets Serve run whatever is still queued before it returns; it returns
        // only once the queue is empty.
        m_held = false;
    }
    m_changed.notify_all();
    m_thread.join();
}

void TaskThread::Serve() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || m_ahead != nullptr || (!m_held && !m_queue.empty()); });
        if (m_ahead != nullptr) {
            const std::function<void()>& ahead = *m_ahead;
            m_busy = true;
            lock.unlock();
            ahead();
            lock.lock();
            m_busy = false;
            // Cleared before notifying so that a waiting Run may hand over the next task.
            m_ahead = nullptr;
            m_aheadDone = true;
            m_changed.notify_all();
            continue;
        }
        // No ahead task and nothing runnable, so the wake came from m_stopping.
        if (m_held || m_queue.empty()) {
            return; // stopping with nothing left
        }
        std::function<void()> task = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        task();
        task = nullptr; // what the task holds goes on this thread, before the task counts as run
        lock.lock();
        m_busy = false;
        ++m_tasksRun;
        m_changed.notify_all();
    }
}

void TaskThread::Post(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_changed.notify_all();
}

void TaskThread::Run(const std::function<void()>& task) {
    std::unique_lock lock(m_mutex);
    // Waits while another Run's task is still pending, so one hand-over happens at a time.
    m_changed.wait(lock, [this] { return m_ahead == nullptr; });
    m_ahead = &task;
    m_aheadDone = false;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_aheadDone; });
    m_aheadDone = false;
}

void TaskThread::Hold() {
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void TaskThread::Release() {
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_changed.notify_all();
}

bool TaskThread::WaitForQueued(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_queue.size() >= count; });
}

bool TaskThread::Drain(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_queue.empty() && !m_busy && m_ahead == nullptr; });
}

std::size_t TaskThread::TasksRun() const {
    std::lock_guard lock(m_mutex);
    return m_tasksRun;
}

} // namespace morvane::test
