#pragma once

#include <array>
#include <atomic>

namespace morvane {

// A pipe that becomes readable, and stays so, once raised: a descriptor to poll beside the one a blocking read or
// write waits for, so that the wait ends at a stop however the two race. Raise() may come from any thread, once or
// many times. When no pipe could be made, ReadFd() is -1 and a wait looks at Raised() every so often instead.
class StopPipe {
public:
    StopPipe();
    ~StopPipe();
    StopPipe(const StopPipe&) = delete;
    StopPipe& operator=(const StopPipe&) = delete;
    StopPipe(StopPipe&&) = delete;
    StopPipe& operator=(StopPipe&&) = delete;

    // Makes ReadFd() readable for good.
    void Raise();

    // True once raised.
    bool Raised() const { return m_raised.load(std::memory_order_acquire); }

    // The end to poll for POLLIN; -1 when there is none.
    int ReadFd() const { return m_fds[0]; }

private:
    std::array<int, 2> m_fds{-1, -1};
    std::atomic<bool> m_raised{false};
};

// Waits until fd is ready for events (POLLIN or POLLOUT) or stop is raised; without a stop, until fd is ready. True
// when fd is ready (an error or hang-up counts as ready: the next read or write reports it); false when the stop
// came first and fd is not ready, or poll failed (errno then tells why; ECANCELED for a stop).
bool WaitForDescriptor(int fd, short events, const StopPipe* stop);

} // namespace morvane
