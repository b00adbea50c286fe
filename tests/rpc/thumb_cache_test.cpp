#include "services/thumb_cache.h"

#include <gtest/gtest.h>

namespace brevonix::perf_cache {
namespace {

TEST(LruThumbCache, EvictsLeastRecentlyUsedWithinTheBudget) {
    LruThumbCache cache(10);
    cache.insert("a", "1234");
    cache.insert("b", "1234");
    EXPECT_EQ(cache.get("a"), "1234");  // "b" is now the oldest
    cache.insert("c", "1234");
    EXPECT_EQ(cache.get("b"), std::nullopt);
    EXPECT_EQ(cache.get("a"), "1234");
    EXPECT_EQ(cache.get("c"), "1234");
    EXPECT_EQ(cache.used_bytes(), 8u);
    EXPECT_EQ(cache.evictions(), 1u);
    EXPECT_EQ(cache.hits(), 3u);
    EXPECT_EQ(cache.misses(), 1u);

    cache.insert("a", "12");  // replacing adjusts the bytes in use
    EXPECT_EQ(cache.used_bytes(), 6u);
    EXPECT_EQ(cache.entry_count(), 2u);
    cache.set_budget(3);
    EXPECT_EQ(cache.entry_count(), 1u);
    EXPECT_EQ(cache.get("a"), "12");
    cache.clear();
    EXPECT_EQ(cache.used_bytes(), 0u);
    EXPECT_EQ(cache.hits(), 4u);  // counters survive clearing
}

TEST(LruThumbCache, EntriesOverEightMebibytesAreNotKept) {
    LruThumbCache cache;
    cache.insert("k", "old");
    cache.insert("k", std::string(kMaxThumbEntryBytes + 1, 'x'));
    EXPECT_EQ(cache.get("k"), "old");
    cache.insert("k", std::string(kMaxThumbEntryBytes, 'x'));
    EXPECT_EQ(cache.get("k")->size(), kMaxThumbEntryBytes);
}

}  // namespace
}  // namespace brevonix::perf_cache
