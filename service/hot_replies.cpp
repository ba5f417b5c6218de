/*
 * Keeps recent reply bodies in sixteen mutex-guarded shards picked by key hash, each with its own
 * byte budget. Put charges an entry its key twice, for the map and the order deque, plus its body
 * and a fixed overhead, then evicts in insertion order until the shard fits. Find serves only
 * entries younger than the maximum age.
 */
#include "service/hot_replies.h"

namespace morvane {
namespace {

constexpr std::size_t kShards = 16;

// What an entry costs beside its key and body: the map's node and the key's place in the order.
constexpr std::size_t kEntryOverhead = 96;

} // namespace

HotReplies::HotReplies(std::size_t maxBytes, std::chrono::seconds maxAge)
    : m_shardBytes(maxBytes / kShards), m_maxAge(maxAge), m_shards(kShards) {}

HotReplies::Shard& HotReplies::ShardOf(std::string_view key) {
    return m_shards[Hash{}(key) % m_shards.size()];
}

std::optional<std::string> HotReplies::Find(std::string_view key) {
    Shard& shard = ShardOf(key);
    const std::lock_guard lock(shard.mutex);
    const auto found = shard.entries.find(key);
    // An expired entry is not removed here; it stays until it is evicted or replaced.
    if (found == shard.entries.end() || Clock::now() - found->second.kept >= m_maxAge) {
        return std::nullopt;
    }
    return found->second.body;
}

void HotReplies::Put(std::string_view key, std::string_view body) {
    // A 10-byte key with a 100-byte body costs 20 + 100 + 96 = 216 bytes; an entry costing more
    // than a whole shard is never kept.
    const std::size_t cost = 2 * key.size() + body.size() + kEntryOverhead;
    if (cost > m_shardBytes) {
        return;
    }
    Shard& shard = ShardOf(key);
    const std::lock_guard lock(shard.mutex);
    const auto found = shard.entries.find(key);
    if (found != shard.entries.end()) {
        // Replacing keeps the key's first place in the order and its key and overhead charge; only
        // the body's size changes the count.
        shard.bytes -= found->second.body.size();
        found->second.body.assign(body);
        found->second.kept = Clock::now();
        shard.bytes += body.size();
    } else {
        shard.entries.emplace(std::string(key), Entry{std::string(body), Clock::now()});
        shard.order.emplace_back(key);
        shard.bytes += cost;
    }
    while (shard.bytes > m_shardBytes && !shard.order.empty()) {
        const auto oldest = shard.entries.find(shard.order.front());
        shard.bytes -= 2 * oldest->first.size() + oldest->second.body.size() + kEntryOverhead;
        shard.entries.erase(oldest);
        shard.order.pop_front();
    }
}

} // namespace morvane
