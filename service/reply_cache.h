#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// How long a cached reply is served before it is asked again unless told otherwise.
inline constexpr int kDefaultCacheDays = 30;

struct ReplyCacheOptions {
    std::string path;                                        // the SQLite file; its folder is made when missing
    std::chrono::seconds maxAge{kDefaultCacheDays * 86'400}; // older entries are not served (and are replaced)
    // Told once, in one line without its newline, when the file cannot be used (cannot be opened, is not a
    // database, ...): the service then goes on without a cache. Called from the thread that found it.
    std::function<void(std::string_view)> say{};
};

// The gateway's lasting cache of success replies, in one SQLite file (write-ahead log, so that a process killed at
// any moment leaves a sound file and several gateways may share it). The key is the upstream's base address and the
// request's query exactly as forwarded; the value the reply body and when it came. A file that cannot be used never
// stops anything: the cache then finds nothing and stores nothing, and the file is left as it is. Thread-safe: Find
// may be called from many threads at once and never waits for a Store in progress.
class ReplyCache {
public:
    explicit ReplyCache(ReplyCacheOptions options);
    ~ReplyCache();
    ReplyCache(const ReplyCache&) = delete;
    ReplyCache& operator=(const ReplyCache&) = delete;

    // False when the file could not be opened or made; the cache then finds and stores nothing.
    bool Usable() const;

    // The body stored under key when it is younger than the maximum age.
    std::optional<std::string> Find(std::string_view key);

    // Stores body under key with the current time, replacing what was there. Waits at most a second for a file
    // locked by another writer; false when it was not stored (locked, full disk, unusable cache).
    bool Store(std::string_view key, std::string_view body);

    // The number of entries in the file, fresh or not; 0 for an unusable cache.
    std::size_t Entries();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// The cache key of one forwarded request: the address it is sent to (ForwardedUrl), made of the upstream's base
// address ("https://host:port", no trailing slash) and the query as forwarded ("area_id=0&word=%E4%B8%AD&ie=utf-8").
std::string ReplyCacheKey(std::string_view upstreamBase, std::string_view query);

// The default cache file: recommendations.sqlite in $XDG_CACHE_HOME/morvane or ~/.cache/morvane on POSIX, in
// %LOCALAPPDATA%\Morvane on Windows, as UTF-8. Empty when no such folder can be named.
std::string DefaultReplyCachePath();

} // namespace morvane
