/*
 * Checks what the gateway may forward and builds the addresses it uses. ReadForwardedRequest first
 * applies the word list's own target rules, then requires exactly area_id, word and ie in that
 * order, in printable ASCII, and returns a view into the target. ParseUpstreamBase normalises
 * --upstream into the base that ForwardedUrl puts before the recommendation path and query.
 * IsProxyUrl vets --proxy, and ProxyUrlForMessage hides credentials before it is logged.
 */
#include "service/upstream_request.h"

#include "common/text_rules.h"
#include "mining/recommendations.h"
#include "service/recommendation_api.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace morvane {
namespace {

bool IsPrintableAscii(std::string_view text) {
    // Space, control bytes and every byte outside ASCII fail whether char is signed or not, so
    // only percent-encoded text passes.
    return std::ranges::all_of(text, [](char c) { return c > ' ' && c <= '~'; });
}

// Takes "key=" off the front of query, and the value after it up to the next '&' (or the end, when last).
bool TakePair(std::string_view& query, std::string_view key, bool last) {
    // The '=' check keeps a longer key from matching: "area_idx=1" does not take "area_id".
    if (!query.starts_with(key) || query.size() <= key.size() || query[key.size()] != '=') {
        return false;
    }
    // Traced on "area_id=0&word=a&ie=utf-8": area_id finds '&' at 9 and leaves "word=a&ie=utf-8",
    // word leaves "ie=utf-8", and ie, being last, must find no '&'. Any extra pair fails.
    const std::size_t amp = query.find('&', key.size());
    if (last) {
        return amp == std::string_view::npos;
    }
    if (amp == std::string_view::npos) {
        return false;
    }
    query.remove_prefix(amp + 1);
    return true;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool IsHostNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
}

bool IsIpv6LiteralChar(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
}

} // namespace

ForwardedRequest ReadForwardedRequest(std::string_view target) {
    ForwardedRequest forwarded;
    // The word list's parse settles the path and the values, so the gateway refuses exactly what
    // the word list would; only its 200 goes on to the stricter checks.
    forwarded.status = ParseRecommendationTarget(target).status;
    if (forwarded.status != 200) {
        return forwarded;
    }
    forwarded.status = 400;
    // A fragment is dropped, so it is never forwarded.
    std::string_view query = target.substr(0, target.find('#'));
    query = query.substr(query.find('?') + 1); // the parse above found the query's keys, so there is a '?'
    std::string_view rest = query;
    if (!IsPrintableAscii(query) || !TakePair(rest, "area_id", false) || !TakePair(rest, "word", false) ||
        !TakePair(rest, "ie", true)) {
        return forwarded;
    }
    forwarded.status = 200;
    forwarded.query = query;
    return forwarded;
}

std::optional<std::string> ParseUpstreamBase(std::string_view url) {
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string scheme = Lower(url.substr(0, separator));
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    // A single trailing '/' is allowed. Anything else after the authority, such as a path, leaves
    // a character in host or after ']' that is refused.
    std::string_view authority = url.substr(separator + 3);
    if (authority.ends_with('/')) {
        authority.remove_suffix(1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        // close == 1 is the empty literal "[]".
        if (close == std::string_view::npos || close == 1) {
            return std::nullopt;
        }
        // The brackets stay in host, so the base keeps the literal in the form a URL needs.
        host = authority.substr(0, close + 1);
        if (!std::ranges::all_of(host.substr(1, host.size() - 2), IsIpv6LiteralChar)) {
            return std::nullopt;
        }
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) {
            return std::nullopt;
        }
        port = after.empty() ? std::string_view() : after.substr(1);
        if (after.starts_with(':') && port.empty()) {
            return std::nullopt;
        }
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) {
                return std::nullopt;
            }
        }
        if (host.empty()) {
            return std::nullopt;
        }
        // Rejects '@' among other characters, so credentials never reach the base.
        if (!std::ranges::all_of(host, IsHostNameChar)) {
            return std::nullopt;
        }
    }
    if (!port.empty() && !ParseDecimal<int>(port, 1, 65535)) {
        return std::nullopt;
    }
    std::string base = scheme + "://" + Lower(host);
    if (!port.empty()) {
        base += ':';
        base += port;
    }
    return base;
}

std::string ForwardedUrl(std::string_view base, std::string_view query) {
    std::string url;
    // The reserve is the exact length: base, path, one '?' and the query.
    url.reserve(base.size() + kRecommendationPath.size() + 1 + query.size());
    url.append(base).append(kRecommendationPath).append(1, '?').append(query);
    return url;
}

bool IsProxyUrl(std::string_view url) {
    static constexpr std::array<std::string_view, 6> kSchemes{"http",    "https",  "socks4",
                                                              "socks4a", "socks5", "socks5h"};
    const std::size_t separator = url.find("://");
    // Nothing after "://" fails, since there is no host.
    if (separator == std::string_view::npos || separator + 3 == url.size()) {
        return false;
    }
    const std::string scheme = Lower(url.substr(0, separator));
    for (const std::string_view known : kSchemes) {
        if (scheme == known) {
            // The whole url, not just the scheme, must be printable ASCII.
            return IsPrintableAscii(url);
        }
    }
    return false;
}

std::string ProxyUrlForMessage(std::string_view url) {
    const std::size_t separator = url.find("://");
    const std::size_t hostStart = separator == std::string_view::npos ? 0 : separator + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
    const std::size_t at = url.substr(0, authorityEnd).rfind('@');
    if (at == std::string_view::npos || at < hostStart) {
        return std::string(url);
    }
    return std::string(url.substr(0, hostStart)) + "...@" + std::string(url.substr(at + 1));
}

} // namespace morvane
