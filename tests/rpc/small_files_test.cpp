// The memory cache of small files: kept only while a stat still names the same, unchanged
// file, only when settled and small, and within its budget.
#include "rpc/small_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/temp_dir.h"

namespace brevonix::rpc {
namespace {

namespace fs = std::filesystem;

// A file whose modification time lies a minute back, so any write moves it.
struct stat settled_file(const fs::path& path, const std::string& bytes) {
    testing::write_file(path, bytes);
    // Both times go a minute back, so a later write gives a different modification time even when
    // size and bytes stay the same.
    struct timespec times[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // The stat comes after utimensat, which itself moves the change time; taken earlier, it would
    // no longer describe the file on disk.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st;
}

// utimensat cannot set the change time, so a freshly made file still has a recent one. Passing a
// clock ten seconds past it makes the file count as settled without a sleep.
struct timespec later_than(const struct stat& st) { return {st.st_ctim.tv_sec + 10, 0}; }

std::shared_ptr<const std::string> held(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

TEST(SmallFileCache, AnEntryHoldsOnlyWhileItsFileIsUnchanged) {
    testing::TempDir tmp;
    struct Case {
        const char* change;
        std::function<void(const fs::path&)> apply;
    };
    const std::vector<Case> cases = {
        {"rewritten in place at the same size", [](const fs::path& p) { testing::write_file(p, "BBBB"); }},
        {"replaced by a rename",
         [](const fs::path& p) {
             // Same four bytes and size as before, but a different file under the old name, so
             // comparing content alone would not notice.
             testing::write_file(p.string() + ".new", "AAAA");
             fs::rename(p.string() + ".new", p);
         }},
        {"removed", [](const fs::path& p) { fs::remove(p); }},
        {"made unreadable", [](const fs::path& p) { fs::permissions(p, fs::perms::none); }},
        {"replaced by a link to a copy",
         [&tmp](const fs::path& p) {
             testing::write_file(tmp.path() / "copy", "AAAA");
             fs::remove(p);
             fs::create_symlink(tmp.path() / "copy", p);
         }},
    };
    for (const auto& c : cases) {
        // A new cache for each case, so the zero byte count below speaks of this entry alone.
        SmallFileCache cache;
        const fs::path file = tmp.path() / "f.png";
        fs::remove(file);
        const struct stat st = settled_file(file, "AAAA");
        cache.remember(file, st, held("AAAA"), later_than(st));
        auto hit = cache.fresh(file);
        // The hit is required first; otherwise a miss after the change could just mean that
        // nothing was ever kept.
        ASSERT_TRUE(hit) << c.change;
        EXPECT_EQ(*hit->bytes, "AAAA");
        c.apply(file);
        EXPECT_FALSE(cache.fresh(file)) << c.change;
        EXPECT_EQ(cache.used_bytes(), 0u) << c.change;  // the stale entry is gone
        // Clears whatever the case left: a link is removed without its target, and a path already
        // gone is no error.
        fs::remove(file);
    }
}

TEST(SmallFileCache, KeepsOnlySettledSmallFilesWhoseBytesMatchTheirSize) {
    testing::TempDir tmp;
    SmallFileCache cache;
    const fs::path file = tmp.path() / "f.bin";
    const struct stat st = settled_file(file, "AAAA");
    // Changed within the last second (its change time is now): a same-size rewrite in the
    // same clock tick would not show.
    cache.remember(file, st, held("AAAA"), {st.st_ctim.tv_sec, 0});
    EXPECT_FALSE(cache.fresh(file));
    // Three bytes against a stat size of four; the late clock leaves the length as the only ground
    // for refusal.
    cache.remember(file, st, held("AAA"), later_than(st));  // a short read
    EXPECT_FALSE(cache.fresh(file));

    const fs::path big = tmp.path() / "big.bin";
    const std::string big_bytes(kSmallFileBytes + 1, 'x');
    const struct stat big_st = settled_file(big, big_bytes);
    cache.remember(big, big_st, held(big_bytes), later_than(big_st));
    EXPECT_FALSE(cache.fresh(big));

    const fs::path edge = tmp.path() / "edge.bin";
    // Exactly the limit is still kept, while one byte more was refused above.
    const std::string edge_bytes(kSmallFileBytes, 'y');
    const struct stat edge_st = settled_file(edge, edge_bytes);
    cache.remember(edge, edge_st, held(edge_bytes), later_than(edge_st));
    EXPECT_TRUE(cache.fresh(edge));
    EXPECT_EQ(cache.used_bytes(), kSmallFileBytes);
}

TEST(SmallFileCache, DropsTheLeastRecentlyUsedPastItsBudget) {
    testing::TempDir tmp;
    // Two four-byte entries fit in ten bytes; a third would make twelve, so one has to go.
    SmallFileCache cache(10);
    std::vector<fs::path> files;
    std::vector<struct stat> stats;
    for (const char* name : {"a", "b", "c"}) {
        files.push_back(tmp.path() / name);
        // Four bytes on disk, the same length as the strings remembered below; a mismatch would be
        // refused.
        stats.push_back(settled_file(files.back(), std::string(4, name[0])));
    }
    cache.remember(files[0], stats[0], held("aaaa"), later_than(stats[0]));
    cache.remember(files[1], stats[1], held("bbbb"), later_than(stats[1]));
    // This lookup counts as a use. Without it "a" would be the oldest and go in place of "b".
    ASSERT_TRUE(cache.fresh(files[0]));  // "a" is now the most recently used
    cache.remember(files[2], stats[2], held("cccc"), later_than(stats[2]));
    EXPECT_TRUE(cache.fresh(files[0]));
    EXPECT_FALSE(cache.fresh(files[1]));
    EXPECT_TRUE(cache.fresh(files[2]));
    EXPECT_EQ(cache.used_bytes(), 8u);
}

}  // namespace
}  // namespace brevonix::rpc
