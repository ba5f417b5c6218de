/*
 * Hands tasks from any thread to the GUI thread in first-in, first-out order under one mutex.
 */
#include "ui/core/posted_tasks.h"

#include <utility>

namespace morvane::ui {

void PostedTasks::Push(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
}

void PostedTasks::RunOldest() {
    std::function<void()> task;
    {
        std::lock_guard lock(m_mutex);
        if (m_tasks.empty()) {
            return;
        }
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    // Runs outside the lock, so it may call Push itself.
    task();
}

} // namespace morvane::ui
