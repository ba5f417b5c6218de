#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace morvane::ui {

// The tasks a toolkit's post function carries to the GUI thread, in the order posted. A toolkit pushes each task
// here from any thread, then posts one wake-up (an event, a window message) per task to its GUI thread, which runs
// RunOldest for each wake-up. Kept apart from the wake-up so that no toolkit has to carry a std::function in its
// own message.
class PostedTasks {
public:
    // Queues task; any thread.
    void Push(std::function<void()> task);

    // Runs the oldest queued task, if there is one; on the GUI thread. The task runs outside the lock, so it may post.
    void RunOldest();

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
};

} // namespace morvane::ui
