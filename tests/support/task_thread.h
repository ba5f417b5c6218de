#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace morvane::test {

// A thread of its own that runs posted tasks one at a time, in the order posted, as a GUI thread runs its events:
// the tests' GUI thread for the window's logic, with no toolkit. It can be held, as a busy GUI thread is, to leave
// tasks queued. Usage:
//
//     TaskThread gui;
//     toolkit posts with gui.Post(task);
//     gui.Run([&] { commands.Stop(); }); // on the thread, ahead of the queued tasks; returns once it has run
//     gui.Drain();                       // every task posted so far has run
class TaskThread {
public:
    TaskThread();
    ~TaskThread();
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;
    TaskThread(TaskThread&&) = delete;
    TaskThread& operator=(TaskThread&&) = delete;

    // Queues task behind every task posted before it; from any thread.
    void Post(std::function<void()> task);
    // Runs task on the thread ahead of the queued tasks, also while the thread is held, and returns once it has run.
    // From one thread at a time, never the thread itself.
    void Run(const std::function<void()>& task);

    // Holds the thread: posted tasks wait in the queue until Release().
    void Hold();
    void Release();
    // Waits until at least count tasks wait in the queue.
    bool WaitForQueued(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Waits until every task posted so far has run (the thread must not be held).
    bool Drain(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // The posted tasks that have run so far.
    std::size_t TasksRun() const;
    // True on the thread.
    bool OnThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void Serve();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
    const std::function<void()>* m_ahead = nullptr; // Run's task, served before the queue and while held
    bool m_aheadDone = false;
    bool m_held = false;
    bool m_busy = false;     // a task is running
    bool m_stopping = false; // the destructor runs
    std::size_t m_tasksRun = 0;
    std::thread m_thread; // last: it uses the members above
};

} // namespace morvane::test
