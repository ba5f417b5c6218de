#include "service/platform.h"

#include <algorithm>
#include <winsock2.h>

namespace morvane {

void IgnoreBrokenPipeSignal() {}

void RaiseDescriptorLimit() {}

std::size_t AffordableConnections(std::size_t wanted, std::size_t /*reserved*/) {
    // libmicrohttpd polls its sockets with WSAPoll here, which has no FD_SETSIZE of select's, and Windows no
    // descriptor limit: every connection asked for is affordable.
    return std::max<std::size_t>(wanted, 1);
}

void ShutDownSocket(NativeSocket socket) {
    shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}

} // namespace morvane
