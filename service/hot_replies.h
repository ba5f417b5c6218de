#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvane {

// Memory the replies kept in memory may take unless told otherwise.
inline constexpr std::size_t kDefaultHotReplyBytes = std::size_t{64} << 20U;

// How long a reply kept in memory is served from there before the cache file is asked again.
inline constexpr std::chrono::seconds kHotReplyAge{600};

// The replies served lately, in memory, in front of the cache file: a reading of the file costs a read
// transaction (locks on its shared memory, a lookup), which a busy gateway pays on every hit otherwise. Bounded by
// bytes (the oldest go first) and by age, so that the file, which other gateways may share and which ages its own
// entries, stays the one that counts: an entry is at most kHotReplyAge older here than there. Thread-safe; sharded
// so that the server's threads seldom meet on one lock.
class HotReplies {
public:
    explicit HotReplies(std::size_t maxBytes = kDefaultHotReplyBytes, std::chrono::seconds maxAge = kHotReplyAge);

    // The body kept under key when it is younger than the maximum age.
    std::optional<std::string> Find(std::string_view key);

    // Keeps body under key from now on, in place of what was there.
    void Put(std::string_view key, std::string_view body);

private:
    using Clock = std::chrono::steady_clock;

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    struct Entry {
        std::string body;
        Clock::time_point kept;
    };
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries;
        std::deque<std::string> order; // keys, oldest first
        std::size_t bytes = 0;
    };

    Shard& ShardOf(std::string_view key);

    std::size_t m_shardBytes;
    std::chrono::seconds m_maxAge;
    std::vector<Shard> m_shards;
};

} // namespace morvane
