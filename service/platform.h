#pragma once

// What the service asks of the operating system beyond the standard library and libmicrohttpd, in one place, so
// that another system needs one more file like platform_posix.cpp and nothing else.

#include "common/native_socket.h"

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

} // namespace morvane
