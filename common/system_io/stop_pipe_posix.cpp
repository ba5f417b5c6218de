#include "common/system_io/stop_pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace morvane {
namespace {

// How often a wait looks at a stop that has no pipe.
constexpr int kStopLookMs = 100;

} // namespace

StopPipe::StopPipe() {
    if (::pipe2(m_fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        m_fds = {-1, -1};
    }
}

StopPipe::~StopPipe() {
    for (const int fd : m_fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void StopPipe::Raise() {
    if (m_raised.exchange(true, std::memory_order_acq_rel) || m_fds[1] < 0) {
        return;
    }
    // One byte is enough: nothing ever reads it, so the pipe stays readable.
    (void)!::write(m_fds[1], "x", 1);
}

bool WaitForDescriptor(int fd, short events, const StopPipe* stop) {
    const int stopFd = stop != nullptr ? stop->ReadFd() : -1;
    std::array<pollfd, 2> fds{pollfd{fd, events, 0}, pollfd{stopFd, POLLIN, 0}};
    const nfds_t count = stopFd >= 0 ? 2 : 1;
    const int timeoutMs = stop != nullptr && stopFd < 0 ? kStopLookMs : -1;
    for (;;) {
        fds[0].revents = 0;
        fds[1].revents = 0;
        const int ready = ::poll(fds.data(), count, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A descriptor that is ready wins over a stop, so that what can still go out without waiting does.
        if (fds[0].revents != 0) {
            return true;
        }
        if (fds[1].revents != 0 || (stop != nullptr && stop->Raised())) {
            errno = ECANCELED;
            return false;
        }
    }
}

} // namespace morvane
