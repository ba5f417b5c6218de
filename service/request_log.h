#pragma once

#include "service/net_headers.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace morvane {

// Appends one line of the request log: "TIME PEER "REQUEST LINE" STATUS BODY-BYTES LATENCYms[ NOTE]\n". The request
// line is cut after 512 bytes, and its bytes outside printable ASCII, quotes and backslashes become \xHH; the note
// is the service's own text (where the answer came from) and goes as it is.
void AppendLogLine(std::string& log, std::string_view time, std::string_view peer, std::string_view requestLine,
                   int status, std::size_t bodyBytes, std::chrono::microseconds latency, std::string_view note = {});

// The current time as the log writes it, "2026-01-31T12:00:00Z" (UTC); worked out once a second per thread.
std::string_view LogTime();

// "address:port" or "[v6 address]:port" of a peer; "-" for another family or none.
std::string FormatPeer(const sockaddr* address);

} // namespace morvane
