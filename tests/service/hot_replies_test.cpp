#include "service/hot_replies.h"

#include <gtest/gtest.h>

#include <string>

namespace morvane {
namespace {

// A reply kept is found as it was put, replaced by a later one; the oldest go first once the bytes run out.
TEST(HotRepliesTest, keepsTheLatestRepliesWithinItsBytes) {
    // 16 shards of 1 KiB each: a shard holds a few 200-byte replies at most.
    constexpr std::size_t kBytes = std::size_t{16} << 10U;
    HotReplies hot(kBytes, std::chrono::seconds(600));
    EXPECT_FALSE(hot.Find("a").has_value());
    hot.Put("a", "first");
    hot.Put("a", "second");
    EXPECT_EQ(hot.Find("a"), "second");
    hot.Put("huge", std::string(2048, 'x')); // larger than a shard: never kept
    EXPECT_FALSE(hot.Find("huge").has_value());
    for (int i = 0; i < 1000; ++i) {
        hot.Put("k" + std::to_string(i), std::string(200, 'y'));
    }
    int kept = 0;
    for (int i = 0; i < 1000; ++i) {
        kept += hot.Find("k" + std::to_string(i)).has_value() ? 1 : 0;
    }
    EXPECT_GT(kept, 0);
    EXPECT_LE(static_cast<std::size_t>(kept), kBytes / 200);
    EXPECT_TRUE(hot.Find("k999").has_value()); // the latest stays
    EXPECT_FALSE(hot.Find("k0").has_value());  // the oldest went
}

// Past its age a reply is not served from memory.
TEST(HotRepliesTest, anOldReplyIsNotServed) {
    HotReplies hot(1 << 20, std::chrono::seconds(0));
    hot.Put("a", "body");
    EXPECT_FALSE(hot.Find("a").has_value());
}

} // namespace
} // namespace morvane
