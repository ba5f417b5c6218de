/*
 * Formats the service's request log into a caller's string. AppendLogLine writes each field in a
 * fixed order: time, peer, the escaped request line, status, body bytes, latency and an optional
 * note. It escapes the request line through AppendSanitized and writes the numbers through
 * AppendNumber. LogTime and FormatPeer supply the time and peer fields; LogTime keeps its text per
 * thread and rebuilds it only when the second changes.
 */
#include "service/request_log.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace morvane {
namespace {

constexpr std::size_t kMaxLoggedRequestLine = 512;

// Copies at most kMaxLoggedRequestLine bytes and writes "..." when more were given. A byte below
// 0x20, above 0x7E, a quote or a backslash becomes \x plus two upper-case hex digits: a tab (0x09)
// gives "\x09", a quote "\x22". Escaping the quote and backslash keeps the quoted field in the
// line unambiguous.
void AppendSanitized(std::string& out, std::string_view text) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    const bool cut = text.size() > kMaxLoggedRequestLine;
    for (const char c : text.substr(0, kMaxLoggedRequestLine)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') {
            out += "\\x";
            out += kHex[byte >> 4U];
            out += kHex[byte & 0x0FU];
        } else {
            out += c;
        }
    }
    if (cut) {
        out += "...";
    }
}

void AppendNumber(std::string& out, std::uint64_t value) {
    // A 64-bit value has at most 20 decimal digits, so 24 chars always fit; to_chars cannot run
    // out of room here and result.ptr marks the end of the digits.
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

} // namespace

void AppendLogLine(std::string& log, std::string_view time, std::string_view peer, std::string_view requestLine,
                   int status, std::size_t bodyBytes, std::chrono::microseconds latency, std::string_view note) {
    // A negative latency is clamped to 0. Then 1234567 µs writes "1234.567ms": the whole
    // milliseconds, a dot, and the remainder as exactly three digits, so a remainder of 7 prints
    // "007".
    const auto micros = static_cast<std::uint64_t>(std::max<std::int64_t>(0, latency.count()));
    log += time;
    log += ' ';
    log += peer;
    log += " \"";
    AppendSanitized(log, requestLine);
    log += "\" ";
    AppendNumber(log, static_cast<std::uint64_t>(status));
    log += ' ';
    AppendNumber(log, bodyBytes);
    log += ' ';
    AppendNumber(log, micros / 1000);
    log += '.';
    const std::uint64_t fraction = micros % 1000;
    log += static_cast<char>('0' + fraction / 100);
    log += static_cast<char>('0' + fraction / 10 % 10);
    log += static_cast<char>('0' + fraction % 10);
    log += "ms";
    if (!note.empty()) {
        log += ' ';
        log += note;
    }
    log += '\n';
}

std::string_view LogTime() {
    // Per-thread state, so no locking: strftime runs only when std::time returns a new second. The
    // returned view points into this thread's buffer, whose text is rewritten in place by a later
    // call in a later second.
    thread_local std::time_t second = -1;
    thread_local std::array<char, 32> text{};
    thread_local std::size_t length = 0;
    const std::time_t now = std::time(nullptr);
    if (now != second) {
        second = now;
        std::tm utc{};
        gmtime_r(&now, &utc);
        length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    }
    return {text.data(), length};
}

std::string FormatPeer(const sockaddr* address) {
    std::array<char, INET6_ADDRSTRLEN> host{};
    std::array<char, INET6_ADDRSTRLEN + 16> peer{};
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (address != nullptr && address->sa_family == AF_INET) {
        // Copying into a typed struct, of the size the family check chose, avoids reading the
        // sockaddr through the wrong type.
        std::memcpy(&v4, address, sizeof v4);
        inet_ntop(AF_INET, &v4.sin_addr, host.data(), host.size());
        std::snprintf(peer.data(), peer.size(), "%s:%u", host.data(), unsigned{ntohs(v4.sin_port)});
    } else if (address != nullptr && address->sa_family == AF_INET6) {
        std::memcpy(&v6, address, sizeof v6);
        inet_ntop(AF_INET6, &v6.sin6_addr, host.data(), host.size());
        std::snprintf(peer.data(), peer.size(), "[%s]:%u", host.data(), unsigned{ntohs(v6.sin6_port)});
    } else {
        peer[0] = '-';
    }
    return peer.data();
}

} // namespace morvane
