#include "tests/support/loopback_address.h"
#include "tests/support/loopback_socket.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace morvane::test {

namespace {

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

Transfer Outcome(ssize_t result, std::size_t& count) {
    if (result > 0) {
        count = static_cast<std::size_t>(result);
        return Transfer::Moved;
    }
    return result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Transfer::WouldBlock : Transfer::Ended;
}

} // namespace

NativeSocket ListenOnLoopback(std::uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof address;
    if (fd < 0 || !SetNonBlocking(fd) || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, SOMAXCONN) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        if (fd >= 0) {
            close(fd);
        }
        throw std::system_error(error, std::generic_category(), "listening on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

NativeSocket AcceptConnection(NativeSocket listener) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd >= 0 && !SetNonBlocking(fd)) {
        close(fd);
        return kNoSocket;
    }
    return fd < 0 ? kNoSocket : fd;
}

NativeSocket ConnectToLoopback(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return kNoSocket;
    }
    return fd < 0 ? kNoSocket : fd;
}

void CloseSocket(NativeSocket socket) {
    close(socket);
}

Transfer Receive(NativeSocket socket, char* data, std::size_t size, std::size_t& count) {
    ssize_t received = 0;
    do {
        received = recv(socket, data, size, 0);
    } while (received < 0 && errno == EINTR);
    return Outcome(received, count);
}

Transfer Send(NativeSocket socket, const char* data, std::size_t size, std::size_t& count) {
    ssize_t sent = 0;
    do {
        // MSG_NOSIGNAL: a peer that has left gives EPIPE here instead of killing the process.
        sent = send(socket, data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return Outcome(sent, count);
}

void ShutDownSending(NativeSocket socket) {
    shutdown(socket, SHUT_WR);
}

void ShutDownBoth(NativeSocket socket) {
    shutdown(socket, SHUT_RDWR);
}

// A pipe, written once by Raise and never drained, so that every poll sees it from then on.
StopSignal::StopSignal() {
    std::array<int, 2> fds{-1, -1};
    if (pipe2(fds.data(), O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    m_waitEnd = fds[0];
    m_raiseEnd = fds[1];
}

StopSignal::~StopSignal() {
    close(m_waitEnd);
    close(m_raiseEnd);
}

void StopSignal::Raise() const {
    const char stop = 1;
    while (write(m_raiseEnd, &stop, 1) < 0 && errno == EINTR) {
    }
}

namespace {

// Polls fd for events (0: only errors and hang-ups) beside the stop signal.
Wake Poll(int fd, short events, const StopSignal& stop, int timeoutMs) {
    std::array<pollfd, 2> fds{{{fd, events, 0}, {stop.WaitEnd(), POLLIN, 0}}};
    for (;;) {
        const int ready = poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || fds[1].revents != 0) {
            return Wake::Stopped;
        }
        return ready == 0 ? Wake::TimedOut : Wake::Ready;
    }
}

} // namespace

Wake WaitOnSocket(NativeSocket socket, SocketEvent event, const StopSignal& stop, int timeoutMs) {
    return Poll(socket, event == SocketEvent::Readable ? POLLIN : POLLOUT, stop, timeoutMs);
}

bool ResetOnCloseOnceAcknowledged(NativeSocket socket, const StopSignal& stop) {
    // The bytes still in the send queue, sent or not, are those the peer has not acknowledged; looked at again
    // every millisecond until none is left.
    int unacknowledged = 0;
    while (ioctl(socket, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0 &&
           Poll(socket, 0, stop, 1) == Wake::TimedOut) {
    }
    // A zero linger time makes the close that ends the connection send a reset instead of a FIN.
    const linger reset{.l_onoff = 1, .l_linger = 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    return true;
}

} // namespace morvane::test
