#pragma once

#include "service/net_headers.h"

#include <cstdint>

namespace morvane::test {

// 127.0.0.1:port, as bind and connect take it on every system.
inline sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    return address;
}

} // namespace morvane::test
