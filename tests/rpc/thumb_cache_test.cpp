#include "services/thumb_cache.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace brevonix::perf_cache {
namespace {

std::optional<std::string> value_of(LruThumbCache& cache, const std::string& key) {
    auto held = cache.get(key);
    if (!held) return std::nullopt;
    return *held;
}

TEST(LruThumbCache, EvictsLeastRecentlyUsedWithinTheBudget) {
    LruThumbCache cache(10);
    cache.insert("a", "1234");
    cache.insert("b", "1234");
    EXPECT_EQ(value_of(cache, "a"), "1234");  // "b" is now the oldest
    cache.insert("c", "1234");
    EXPECT_EQ(value_of(cache, "b"), std::nullopt);
    EXPECT_EQ(value_of(cache, "a"), "1234");
    EXPECT_EQ(value_of(cache, "c"), "1234");
    EXPECT_EQ(cache.used_bytes(), 8u);
    EXPECT_EQ(cache.evictions(), 1u);
    EXPECT_EQ(cache.hits(), 3u);
    EXPECT_EQ(cache.misses(), 1u);

    cache.insert("a", "12");  // replacing adjusts the bytes in use
    EXPECT_EQ(cache.used_bytes(), 6u);
    EXPECT_EQ(cache.entry_count(), 2u);
    cache.set_budget(3);
    EXPECT_EQ(cache.entry_count(), 1u);
    EXPECT_EQ(value_of(cache, "a"), "12");
    cache.clear();
    EXPECT_EQ(cache.used_bytes(), 0u);
    EXPECT_EQ(cache.hits(), 4u);  // counters survive clearing
}

TEST(LruThumbCache, EntriesOverEightMebibytesAreNotKept) {
    LruThumbCache cache;
    cache.insert("k", "old");
    cache.insert("k", std::string(kMaxThumbEntryBytes + 1, 'x'));
    EXPECT_EQ(value_of(cache, "k"), "old");
    cache.insert("k", std::string(kMaxThumbEntryBytes, 'x'));
    EXPECT_EQ(cache.get("k")->size(), kMaxThumbEntryBytes);
}

TEST(LruThumbCache, BytesHandedOutStayWholeWhenTheEntryIsReplacedOrEvicted) {
    LruThumbCache cache(8);
    cache.insert("a", "1234");
    auto held = cache.get("a");
    cache.insert("a", "5678");
    cache.insert("b", "12345678");  // evicts "a"
    EXPECT_EQ(*held, "1234");
    EXPECT_EQ(cache.get("a"), nullptr);
}

TEST(FreshThumb, ServesTheCachedBytesOnlyWhileTheFileIsUnchanged) {
    testing::TempDir dir;
    const auto file = dir / "t.webp";
    std::ofstream(file, std::ios::binary) << "first";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const std::string key = (dir / "vault").string() + ":ast_fresh";
    remember_thumb(key, file, thumb_file_stamp(st), "cached");
    EXPECT_EQ(fresh_thumb(key), "cached");

    std::ofstream(file, std::ios::binary) << "second, longer";
    EXPECT_EQ(fresh_thumb(key), std::nullopt);
    std::lock_guard lock(global_thumb_cache().mu);
    EXPECT_EQ(global_thumb_cache().cache.get(key), nullptr);  // the stale entry is gone
}

}  // namespace
}  // namespace brevonix::perf_cache
