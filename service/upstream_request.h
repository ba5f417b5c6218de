#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// A request target read as one the gateway forwards: status 200 with the query to forward, byte for byte as the
// client sent it, or the status that refuses it. Forwarded is only what the word list would answer (the
// recommendation path, area_id from 0 to kMaxAreaId, a word, ie utf-8) whose query holds exactly area_id, word and ie,
// in that order, in printable ASCII; everything else is refused as the word list refuses it (404 for another path, 400
// otherwise), so that the gateway never carries anything else to the upstream.
struct ForwardedRequest {
    int status = 400;
    std::string_view query; // "area_id=0&word=%E4%B8%AD&ie=utf-8", a view into the target
};
ForwardedRequest ReadForwardedRequest(std::string_view target);

// The upstream's base address from --upstream: "http://" or "https://" (either case), a host name, an IPv4
// address or an IPv6 one in brackets, an optional port from 1 to 65535, and at most a lone '/' after it. Returned
// with the scheme and host in lower case and no trailing '/' ("https://host:8443"); nullopt when the text is not
// such an address (a path, a query, credentials, another scheme).
std::optional<std::string> ParseUpstreamBase(std::string_view url);

// The address a forwarded request is sent to: base as ParseUpstreamBase gives it, the recommendation path and the
// query as forwarded ("https://host:8443/recomword/recomWordCache_findRecomWord.htm?area_id=0&word=a&ie=utf-8").
std::string ForwardedUrl(std::string_view base, std::string_view query);

// True when url names a proxy libcurl can go through: http, https, socks4, socks4a, socks5 or socks5h, "://" and
// a host.
bool IsProxyUrl(std::string_view url);

// A proxy's address as a message may show it: a user name and password before the host ("user:pw@") become
// "...@", so that the log never holds a credential.
std::string ProxyUrlForMessage(std::string_view url);

} // namespace morvane
