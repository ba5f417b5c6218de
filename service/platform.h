#pragma once

// What the service asks of the operating system beyond the standard library and libmicrohttpd, in one place, so
// that another system needs one more file like platform_posix.cpp and nothing else.

#include "common/native_socket.h"
#include "common/unique_fd.h"

#include <cstddef>
#include <cstdint>

namespace morvane {

// Makes a write to a pipe without a reader fail with EPIPE instead of ending the process (POSIX's SIGPIPE;
// Windows has no such signal, and does nothing here).
void IgnoreBrokenPipeSignal();

// Raises the soft limit of open descriptors to the hard one, so that more connections than the usual 1024 fit
// (Windows has no such limit).
void RaiseDescriptorLimit();

// wanted, lowered so that that many connections leave reserved descriptors free under the current limit; at
// least 1.
std::size_t AffordableConnections(std::size_t wanted, std::size_t reserved);

// Ends both directions of a connection's socket without closing the descriptor: its owner sees the end and closes
// it in its own time.
void ShutDownSocket(NativeSocket socket);

// A descriptor that a thread polls for POLLIN beside the one it waits on, so that another thread can wake it. On
// Windows there is none (Fd() is -1): nothing polls there, since the log's writes block until taken.
class WakeDescriptor {
public:
    WakeDescriptor();

    // The descriptor to poll; -1 when none could be made (the poller then looks round every so often).
    int Fd() const { return m_fd.Get(); }

    // Makes Fd() readable until Drain().
    void Wake() const;
    void Drain() const;

private:
    UniqueFd m_fd;
};

} // namespace morvane
