/*
 * Checks a thumbnail cache that keeps byte strings within a byte budget and evicts by last use,
 * first as a bare object, then through the shared instance behind fresh_thumb. Lookups hand out
 * shared pointers, so bytes a caller holds outlive the replacement or eviction of their entry.
 * Where threads meet, readers take the mutex shared and the writer takes it alone. remember_thumb
 * stores bytes with a file stamp, and fresh_thumb serves them only while the file is unchanged.
 */
#include "services/thumb_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace brevonix::perf_cache {
namespace {

// Copies the bytes out so that expectations compare contents, with a missing entry as nullopt.
// Each call is a real lookup: it counts as a hit or a miss and renews the entry's place in the
// order.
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
    // Three values of 4 bytes make 12, over the budget of 10, so one goes and 8 remain; keys are
    // not counted.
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
    // The smaller budget takes effect at once: "c" (4 bytes) was used before the replaced "a", so
    // it goes and 2 bytes stay.
    cache.set_budget(3);
    EXPECT_EQ(cache.entry_count(), 1u);
    EXPECT_EQ(value_of(cache, "a"), "12");
    cache.clear();
    EXPECT_EQ(cache.used_bytes(), 0u);
    EXPECT_EQ(cache.hits(), 4u);  // counters survive clearing
}

TEST(LruThumbCache, EvictsByTheOrderOfLastUseNotOfPlacement) {
    LruThumbCache cache(12);
    for (const char* key : {"a", "b", "c"}) cache.insert(key, "1234");
    ASSERT_TRUE(cache.get("c"));
    ASSERT_TRUE(cache.get("a"));
    ASSERT_TRUE(cache.get("a"));  // used last already
    cache.insert("d", "1234");    // uses so far: b, c, a, d
    EXPECT_EQ(cache.get("b"), nullptr);
    cache.insert("e", "1234");
    EXPECT_EQ(cache.get("c"), nullptr);
    ASSERT_TRUE(cache.get("d"));  // uses: a, e, d
    cache.insert("f", "1234");
    EXPECT_EQ(cache.get("a"), nullptr);
    for (const char* key : {"d", "e", "f"}) EXPECT_TRUE(cache.get(key)) << key;
    EXPECT_EQ(cache.evictions(), 3u);
}

TEST(LruThumbCache, ReadersSharingTheLockSeeWholeEntriesWhileOthersAreStored) {
    GlobalThumbCache g;
    // Eight keys of 4096 bytes take 32 KiB, half the budget, so nothing is evicted and all eight
    // remain at the end.
    g.cache.set_budget(64 * 1024);
    std::atomic<bool> stop{false};
    std::atomic<int> broken{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            while (!stop) {
                // Declared outside the lock's scope so that the scan below runs unlocked, while
                // the writer may be replacing this very entry.
                std::shared_ptr<const std::string> held;
                {
                    std::shared_lock lock(g.mu);
                    held = g.cache.get("k" + std::to_string(t));
                }
                // Each stored value repeats a single letter, so a character unlike the first means
                // that two values were mixed.
                if (held && held->find_first_not_of(held->front()) != std::string::npos) ++broken;
            }
        });
    for (int i = 0; i < 2000; ++i) {
        std::lock_guard lock(g.mu);
        g.cache.insert("k" + std::to_string(i % 8), std::string(4096, static_cast<char>('a' + i % 26)));
    }
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(broken, 0);
    std::lock_guard lock(g.mu);
    EXPECT_LE(g.cache.used_bytes(), 64u * 1024);
    EXPECT_EQ(g.cache.entry_count(), 8u);
}

TEST(LruThumbCache, EntriesOverEightMebibytesAreNotKept) {
    LruThumbCache cache;
    cache.insert("k", "old");
    // An oversized value is refused without touching the entry already under the key; a value of
    // exactly the limit is kept.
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
    auto hit = fresh_thumb(key);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->view(), "cached");

    std::ofstream(file, std::ios::binary) << "second, longer";
    EXPECT_FALSE(fresh_thumb(key));
    EXPECT_EQ(hit->view(), "cached");  // bytes handed out stay whole
    std::lock_guard lock(global_thumb_cache().mu);
    EXPECT_EQ(global_thumb_cache().cache.get(key), nullptr);  // the stale entry is gone
}

}  // namespace
}  // namespace brevonix::perf_cache
