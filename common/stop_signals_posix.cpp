/*
 * Takes stop signals with sigwait on a blocked set, so no handler runs.
 */
#include "common/stop_signals.h"

#include <pthread.h>

namespace morvane {

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

bool BlockStopSignals() {
    const sigset_t set = StopSignalSet();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

int WaitForStopSignal() {
    const sigset_t set = StopSignalSet();
    int signal = 0;
    // Retried until sigwait succeeds.
    while (sigwait(&set, &signal) != 0) {
    }
    return signal;
}

const char* StopSignalName(int signal) {
    // Only SIGINT and SIGTERM are waited for, so any other value reads "SIGTERM".
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

const char* StopRequestText() {
    return "SIGINT or SIGTERM";
}

} // namespace morvane
