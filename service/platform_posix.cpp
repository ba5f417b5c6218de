#include "service/platform.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvane {

void IgnoreBrokenPipeSignal() {
    std::signal(SIGPIPE, SIG_IGN);
}

void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::size_t AffordableConnections(std::size_t wanted, std::size_t reserved) {
    wanted = std::max<std::size_t>(wanted, 1);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return wanted;
    }
    const auto available = static_cast<std::size_t>(limit.rlim_cur);
    return std::clamp<std::size_t>(available > reserved ? available - reserved : 1, 1, wanted);
}

void ShutDownSocket(NativeSocket socket) {
    shutdown(socket, SHUT_RDWR);
}

WakeDescriptor::WakeDescriptor() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void WakeDescriptor::Wake() const {
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing is lost when this write fails.
    [[maybe_unused]] const ssize_t ignored = write(m_fd.Get(), &one, sizeof one);
}

void WakeDescriptor::Drain() const {
    std::uint64_t counter = 0;
    [[maybe_unused]] const ssize_t ignored = read(m_fd.Get(), &counter, sizeof counter);
}

} // namespace morvane
