/*
 * Carries out the platform calls on POSIX through signal handling, the RLIMIT_NOFILE soft and hard
 * limits and shutdown; none of them reports a failure.
 */
#include "service/platform.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvane {

void IgnoreBrokenPipeSignal() {
    std::signal(SIGPIPE, SIG_IGN);
}

void RaiseDescriptorLimit() {
    rlimit limit{};
    // Only a soft limit below the hard one is raised; a failed getrlimit or setrlimit leaves it as
    // it was.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::size_t AffordableConnections(std::size_t wanted, std::size_t reserved) {
    // A wanted count of 0 becomes 1, so the result is never 0.
    wanted = std::max<std::size_t>(wanted, 1);
    rlimit limit{};
    // With the limit unknown or unlimited, nothing is lowered.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return wanted;
    }
    const auto available = static_cast<std::size_t>(limit.rlim_cur);
    // Example: limit 1024, reserved 24, wanted 5000 gives 1000; reserved at or above the limit
    // gives 1.
    return std::clamp<std::size_t>(available > reserved ? available - reserved : 1, 1, wanted);
}

void ShutDownSocket(NativeSocket socket) {
    shutdown(socket, SHUT_RDWR);
}

} // namespace morvane
