#include "cli/stop_signal_watcher.h"

#include <csignal>
#include <pthread.h>

namespace morvane {
namespace {

// The signal with which Finish wakes the watcher: one of its own, blocked in the watcher from its start and sent to
// that thread only, so that it is never taken for a stop and never ends the process.
int ReleaseSignal() {
    return SIGRTMIN;
}

} // namespace

StopSignalWatcher::StopSignalWatcher(std::function<void()> onStop) : m_onStop(std::move(onStop)) {
    // The watcher must start with the signals blocked, or the signal that releases it would end the process. The
    // release signal is blocked only while the thread is made, which inherits the mask.
    BlockStopSignals();
    sigset_t release;
    sigemptyset(&release);
    sigaddset(&release, ReleaseSignal());
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &release, &before);
    m_thread = std::thread([this] {
        sigset_t set = StopSignalSet();
        sigaddset(&set, ReleaseSignal());
        int signal = -1;
        while ((signal = sigwaitinfo(&set, nullptr)) < 0) {
        }
        if (signal == ReleaseSignal()) {
            return;
        }
        // Told apart from the release by its number, not by m_released: a stop that came just as the run ended
        // still counts, and Finish reports it.
        m_caught.store(true);
        if (!m_released.load()) {
            m_onStop();
        }
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

StopSignalWatcher::~StopSignalWatcher() {
    Finish();
}

bool StopSignalWatcher::Finish() {
    if (m_thread.joinable()) {
        m_released.store(true);
        if (!m_caught.load()) {
            // Sent to the watcher thread only; a watcher that has just caught a real signal has not been joined
            // yet, so its id is still valid and the extra signal stays pending unseen.
            pthread_kill(m_thread.native_handle(), ReleaseSignal());
        }
        m_thread.join();
    }
    if (m_caught.load()) {
        return true;
    }
    // The watcher may have taken the release first, leaving a stop signal sent to the process pending here: the
    // stop signals stay blocked in this thread too.
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1);
}

} // namespace morvane
