#pragma once

#include "service/net_headers.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace morvane {

// Appends one line of the request log: "TIME PEER "REQUEST LINE" STATUS BODY-BYTES LATENCYms\n". The request
// line is cut after 512 bytes, and its bytes outside printable ASCII, quotes and backslashes become \xHH.
void AppendLogLine(std::string& log, std::string_view time, std::string_view peer, std::string_view requestLine,
                   int status, std::size_t bodyBytes, std::chrono::microseconds latency);

// The current time as the log writes it, "2026-01-31T12:00:00Z" (UTC); worked out once a second per thread.
std::string_view LogTime();

// "address:port" or "[v6 address]:port" of a peer; "-" for another family or none.
std::string FormatPeer(const sockaddr* address);

} // namespace morvane
