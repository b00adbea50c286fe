// The file change signal: which changes raise its count, and that a watched folder made
// afresh is watched again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "rpc/file_change_signal.h"
#include "support/temp_dir.h"

namespace brevonix::rpc {
namespace {

namespace fs = std::filesystem;

// Truncates unless told to append. The stream is a temporary that closes at the end of the
// statement, so the text has reached the file before the caller reads the count.
void write(const fs::path& file, const std::string& text, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream(file, std::ios::binary | mode) << text;
}

// Reads the calling thread's own signal unless given another. A missing count throws, so a system
// without the signal fails the test instead of comparing two empty values.
std::uint64_t count(FileChangeSignal& signal = FileChangeSignal::of_this_thread()) {
    auto n = signal.count();
    if (!n) throw std::runtime_error("no file change signal on this system");
    return *n;
}

TEST(FileChangeSignal, EveryChangeToAWatchedNameRaisesTheCountAndOthersDoNot) {
    testing::TempDir tmp;
    const fs::path dir = tmp.path() / "cache";
    fs::create_directories(dir);
    write(dir / "index.db", "db");
    write(dir / "index.db-wal", "wal");
    write(dir / "vault.log", "log");
    // Watching one name also covers the files that share it as a stem, here index.db-wal and
    // index.db-journal, but not vault.log beside them.
    ASSERT_TRUE(FileChangeSignal::of_this_thread().watch(dir, "index.db"));

    struct Case {
        const char* what;
        std::function<void()> change;
        bool counted;
    };
    // The rows share one folder and run in order: the removal needs the journal that the row
    // before it made.
    const Case cases[] = {
        {"append to the log of writes", [&] { write(dir / "index.db-wal", "frame", std::ios::app); }, true},
        {"rewrite in place", [&] { write(dir / "index.db", "other"); }, true},
        {"new file", [&] { write(dir / "index.db-journal", "j"); }, true},
        {"removal", [&] { fs::remove(dir / "index.db-journal"); }, true},
        {"rename into place", [&] {
             write(dir / "fresh.tmp", "fresh");
             fs::rename(dir / "fresh.tmp", dir / "index.db");
         }, true},
        {"mode", [&] { ::chmod((dir / "index.db").c_str(), 0600); }, true},
        {"another name in the folder", [&] { write(dir / "vault.log", "more", std::ios::app); }, false},
        {"a file in a subfolder", [&] {
             fs::create_directories(dir / "thumbs");
             write(dir / "thumbs" / "index.db", "x");
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Read afresh for each row, so changes counted for earlier rows do not pass for this one.
        // Only growth is asked for, since a single change may be counted more than once.
        const auto before = count();
        c.change();
        if (c.counted)
            EXPECT_GT(count(), before);
        else
            EXPECT_EQ(count(), before);
    }
}

TEST(FileChangeSignal, AFolderRemovedAndMadeAgainIsWatchedAgain) {
    testing::TempDir tmp;
    const fs::path dir = tmp.path() / "vault";
    fs::create_directories(dir);
    ASSERT_TRUE(FileChangeSignal::of_this_thread().watch(dir, "vault.json"));
    auto before = count();
    fs::remove_all(dir);
    EXPECT_GT(count(), before);

    fs::create_directories(dir);
    // The new folder has the same path but is a different directory, so the watch must be asked
    // for again and must not be taken as still standing.
    ASSERT_TRUE(FileChangeSignal::of_this_thread().watch(dir, "vault.json"));
    // Taken after the new watch, so only the write to vault.json can raise it, not the removal or
    // the making of the folder.
    before = count();
    write(dir / "vault.json", "{}");
    EXPECT_GT(count(), before);
    EXPECT_FALSE(FileChangeSignal::of_this_thread().watch(tmp.path() / "missing", "x"));
}

// Each thread takes in its own queue: one thread counting a change never hides it from
// another, however their reads interleave.
TEST(FileChangeSignal, AChangeIsCountedByEveryThreadWatchingIt) {
    // Two signals watch the same name, so a change has to reach both.
    testing::TempDir tmp;
    const fs::path dir = tmp.path() / "cache";
    fs::create_directories(dir);
    FileChangeSignal first, second;
    ASSERT_TRUE(first.watch(dir, "index.db"));
    ASSERT_TRUE(second.watch(dir, "index.db"));
    for (int i = 0; i < 3; ++i) {
        const auto a = count(first), b = count(second);
        write(dir / "index.db-wal", "frame", std::ios::app);
        std::uint64_t a_after = 0;
        // The first signal takes in the change on another thread, and the join makes that finish
        // before the second is read. The second must still see it.
        std::thread([&] { a_after = count(first); }).join();
        EXPECT_GT(a_after, a);
        EXPECT_GT(count(second), b);
    }
    const FileChangeSignal* other = nullptr;
    // Only the address is kept and compared. It must not be followed, as the object may end with
    // its thread.
    std::thread([&] { other = &FileChangeSignal::of_this_thread(); }).join();
    EXPECT_NE(other, &FileChangeSignal::of_this_thread());
}

}  // namespace
}  // namespace brevonix::rpc
