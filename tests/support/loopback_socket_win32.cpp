#include "tests/support/loopback_address.h"
#include "tests/support/loopback_socket.h"

#include <algorithm>
#include <array>
#include <climits>
#include <system_error>
#include <winsock2.h>

namespace morvane::test {

namespace {

// Winsock is started once, for the life of the process, before the first socket.
void StartWinsock() {
    static const int started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) {
        throw std::system_error(started, std::system_category(), "WSAStartup");
    }
}

// A socket that no child process inherits.
SOCKET NewSocket() {
    StartWinsock();
    return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

bool SetNonBlocking(SOCKET socket) {
    u_long nonBlocking = 1;
    return ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

SOCKET Listen(std::uint16_t& port, bool nonBlocking) {
    const SOCKET socket = NewSocket();
    sockaddr_in address = LoopbackAddress(0);
    int length = sizeof address;
    if (socket == INVALID_SOCKET || (nonBlocking && !SetNonBlocking(socket)) ||
        bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket, SOMAXCONN) != 0 || getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = WSAGetLastError();
        if (socket != INVALID_SOCKET) {
            closesocket(socket);
        }
        throw std::system_error(error, std::system_category(), "listening on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return socket;
}

// Winsock takes an int for a length.
int Clamped(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

Transfer Outcome(int result, std::size_t& count) {
    if (result > 0) {
        count = static_cast<std::size_t>(result);
        return Transfer::Moved;
    }
    return result == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK ? Transfer::WouldBlock : Transfer::Ended;
}

// The local address of one socket as the other end sees it, for telling connections apart.
bool SameEnd(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

} // namespace

NativeSocket ListenOnLoopback(std::uint16_t& port) {
    return Listen(port, true);
}

NativeSocket AcceptConnection(NativeSocket listener) {
    const SOCKET socket = accept(listener, nullptr, nullptr);
    // A SOCKET is a handle, which no child process is to inherit.
    auto* const handle = reinterpret_cast<HANDLE>(socket); // NOLINT(performance-no-int-to-ptr)
    if (socket != INVALID_SOCKET &&
        (!SetNonBlocking(socket) || !SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0))) {
        closesocket(socket);
        return kNoSocket;
    }
    return socket;
}

NativeSocket ConnectToLoopback(std::uint16_t port) {
    const SOCKET socket = NewSocket();
    const sockaddr_in address = LoopbackAddress(port);
    if (socket != INVALID_SOCKET && connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        closesocket(socket);
        return kNoSocket;
    }
    return socket;
}

void CloseSocket(NativeSocket socket) {
    closesocket(socket);
}

Transfer Receive(NativeSocket socket, char* data, std::size_t size, std::size_t& count) {
    return Outcome(recv(socket, data, Clamped(size), 0), count);
}

Transfer Send(NativeSocket socket, const char* data, std::size_t size, std::size_t& count) {
    // Windows has no SIGPIPE: a peer that has left gives an error here.
    return Outcome(send(socket, data, Clamped(size), 0), count);
}

void ShutDownSending(NativeSocket socket) {
    shutdown(socket, SD_SEND);
}

void ShutDownBoth(NativeSocket socket) {
    shutdown(socket, SD_BOTH);
}

// WSAPoll takes sockets only, so the signal is a connected pair of loopback sockets instead of a pipe: Raise sends
// a byte that nobody reads, and the waiting end stays readable from then on.
StopSignal::StopSignal() {
    std::uint16_t port = 0;
    const SOCKET listener = Listen(port, false);
    m_raiseEnd = ConnectToLoopback(port);
    sockaddr_in raiseAddress{};
    int length = sizeof raiseAddress;
    if (m_raiseEnd != kNoSocket && getsockname(m_raiseEnd, reinterpret_cast<sockaddr*>(&raiseAddress), &length) == 0) {
        // Another program may have connected to the port first: take the connection that comes from our end.
        for (;;) {
            sockaddr_in peer{};
            length = sizeof peer;
            const SOCKET accepted = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
            if (accepted == INVALID_SOCKET || SameEnd(peer, raiseAddress)) {
                m_waitEnd = accepted;
                break;
            }
            closesocket(accepted);
        }
    }
    const int error = WSAGetLastError();
    closesocket(listener);
    if (m_waitEnd == kNoSocket) {
        if (m_raiseEnd != kNoSocket) {
            closesocket(m_raiseEnd);
        }
        throw std::system_error(error, std::system_category(), "a stop signal's sockets");
    }
}

StopSignal::~StopSignal() {
    closesocket(m_waitEnd);
    closesocket(m_raiseEnd);
}

void StopSignal::Raise() const {
    const char stop = 1;
    send(m_raiseEnd, &stop, 1, 0);
}

Wake WaitOnSocket(NativeSocket socket, SocketEvent event, const StopSignal& stop, int timeoutMs) {
    std::array<WSAPOLLFD, 2> fds{{{socket, static_cast<SHORT>(event == SocketEvent::Readable ? POLLIN : POLLOUT), 0},
                                  {stop.WaitEnd(), POLLIN, 0}}};
    const int ready = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
    if (ready == SOCKET_ERROR || fds[1].revents != 0) {
        return Wake::Stopped;
    }
    return ready == 0 ? Wake::TimedOut : Wake::Ready;
}

bool ResetOnCloseOnceAcknowledged(NativeSocket /*socket*/, const StopSignal& /*stop*/) {
    // Windows has no SIOCOUTQ to count the bytes the peer has not acknowledged, and a reset before the peer has them
    // all would drop some.
    return false;
}

} // namespace morvane::test
