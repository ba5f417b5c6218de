#pragma once

// The socket calls of the scripted server and of the suites' raw clients, in one place: POSIX sockets in
// loopback_socket_posix.cpp, Winsock in loopback_socket_win32.cpp, the same calls in each.

#include "common/native_socket.h"

#include <cstddef>
#include <cstdint>

namespace morvane::test {

// A non-blocking socket that listens on 127.0.0.1, at a port of the system's choosing, which it gives. Throws
// std::system_error when none can be made.
NativeSocket ListenOnLoopback(std::uint16_t& port);

// The next connection waiting on listener, non-blocking; kNoSocket when none waits or it cannot be set up.
NativeSocket AcceptConnection(NativeSocket listener);

// A blocking connection to 127.0.0.1:port; kNoSocket when it is refused.
NativeSocket ConnectToLoopback(std::uint16_t port);

void CloseSocket(NativeSocket socket);

// What one send or receive did: moved count > 0 bytes; would have blocked; or found the connection ended (the peer
// closed it, it was reset, or it failed). An interrupted call is made again.
enum class Transfer { Moved, WouldBlock, Ended };

Transfer Receive(NativeSocket socket, char* data, std::size_t size, std::size_t& count);

// A peer that has left gives Ended here, never a signal that ends the process.
Transfer Send(NativeSocket socket, const char* data, std::size_t size, std::size_t& count);

// Ends the sending direction with a FIN, so that the peer reads every byte sent before it sees the end.
void ShutDownSending(NativeSocket socket);

// Ends both directions without closing the socket: its owner sees the end and closes it in its own time.
void ShutDownBoth(NativeSocket socket);

// Raised once by one thread, after which every wait on it ends at once, for good: the stop of a server whose
// threads wait on their sockets.
class StopSignal {
public:
    StopSignal(); // throws std::system_error when it cannot be made
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    StopSignal(StopSignal&&) = delete;
    StopSignal& operator=(StopSignal&&) = delete;

    void Raise() const;

    // What a wait watches beside its socket: readable once raised.
    NativeSocket WaitEnd() const { return m_waitEnd; }

private:
    NativeSocket m_waitEnd = kNoSocket;
    NativeSocket m_raiseEnd = kNoSocket;
};

// What a wait on a socket waits for, and what ended it.
enum class SocketEvent { Readable, Writable };
enum class Wake { Ready, Stopped, TimedOut };

// Waits until socket is ready for event, stop is raised, or timeoutMs pass (-1: without limit). An error or
// hang-up counts as ready: the next send or receive reports it.
Wake WaitOnSocket(NativeSocket socket, SocketEvent event, const StopSignal& stop, int timeoutMs);

// Makes the close of socket reset the connection (RST, no FIN), once the peer has acknowledged every byte sent
// (or stop is raised), so that the reset drops none of them. False where the system cannot tell what the peer has
// acknowledged (Windows), having changed nothing.
bool ResetOnCloseOnceAcknowledged(NativeSocket socket, const StopSignal& stop);

} // namespace morvane::test
