/*
 * Readies the process: stop signals are blocked, descriptors 0 to 2 are made open, and SIGPIPE and
 * SIGXFSZ are ignored, so a write to a closed pipe or past the file size limit fails with an error
 * instead of ending the process.
 */
#include "cli/process_setup.h"

#include "cli/stop_signal_watcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace morvane {

bool ReserveStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        // Skips a descriptor that is open, and one whose check failed for any reason but EBADF.
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free number is fd, since every lower one is open by now.
        const int opened = ::open("/dev/null", O_RDONLY);
        if (opened < 0) {
            return false;
        }
        if (opened != fd) {
            ::close(opened);
            return false;
        }
    }
    return true;
}

void PrepareProcess() {
    BlockStopSignals();
    ReserveStandardDescriptors();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace morvane
