#pragma once

#include "common/stop_signals.h"

#include <atomic>
#include <functional>
#include <thread>

namespace morvane {

// A thread that waits for SIGINT or SIGTERM (blocked by BlockStopSignals) and then calls onStop once, on its
// own thread. Finish (or the destructor) releases a watcher that caught nothing and joins it. Usage:
//
//     BlockStopSignals();
//     StopSignalWatcher watcher([&] { stop.Cancel(); });
//     ... run; a signal now cancels stop instead of ending the process ...
//     if (watcher.Finish()) { ... a signal came, even one that onStop was too late for ...}
class StopSignalWatcher {
public:
    explicit StopSignalWatcher(std::function<void()> onStop);
    ~StopSignalWatcher();
    StopSignalWatcher(const StopSignalWatcher&) = delete;
    StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

    // True once a signal has been caught.
    bool Caught() const { return m_caught.load(); }

    // Releases and joins the watcher; from then on onStop is not called. True when a stop signal came before:
    // caught by the watcher, or still pending because the release reached the watcher first. A signal sent before
    // Finish is never missed, however close it came to the end of the run.
    bool Finish();

private:
    std::function<void()> m_onStop;
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_caught{false};
    std::thread m_thread;
};

} // namespace morvane
