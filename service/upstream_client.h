#pragma once

#include "mining/query_outcome.h"
#include "service/mhd_server.h"

#include <chrono>
#include <string>
#include <string_view>

namespace morvane {

class CancelToken;

// The longest one upstream request may take unless told otherwise.
inline constexpr std::chrono::milliseconds kDefaultUpstreamTimeout{30'000};

// Where and how the gateway asks the upstream.
struct UpstreamSettings {
    std::string base;                                            // "https://host:port", as ParseUpstreamBase gives it
    std::string proxy;                                           // empty for none
    std::chrono::milliseconds timeout = kDefaultUpstreamTimeout; // the longest one request may take
};

// What one request to the upstream brought.
struct UpstreamAnswer {
    HttpReply reply;             // what the client gets
    bool recommendation = false; // a success reply: status 2xx and a JSON object whose success is "1"
    QueryReport report;          // what the pace makes of it
    std::string failure;         // empty for a recommendation, otherwise what went wrong, for the log
    std::chrono::microseconds took{0};
};

// True when body is a JSON object (UTF-8) whose member success is the string "1", with nothing after it.
bool IsSuccessReply(std::string_view body);

// Sends "GET <path>?<query> HTTP/1.0" to the upstream as the mining core sends its requests (same user agent,
// Accept and request line, through HttpGet) and reads the answer: a success reply comes back as it came; any other
// reply with the upstream's status and body; no reply 502, no answer in time 504, both with an empty body. Blocks
// until then, or until cancel is cancelled (503).
UpstreamAnswer AskUpstream(const UpstreamSettings& settings, std::string_view query, CancelToken* cancel);

} // namespace morvane
