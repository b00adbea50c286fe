/*
 * Checks on a real file system that a write leaves either the old bytes or all of the new ones,
 * that moves can refuse a taken name, and that hashes and base64 files come out right. Writing and
 * cleaning up meet in the .bw_tmp_ prefix: a failed write must leave no such entry, and the
 * clean-up takes those older than a cut-off that no writer has locked. Real kills, time stamps and
 * file locks drive these cases, so files must be filled before their age is set.
 */
#include "common/atomic_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "common/errors.h"
#include "common/io_error.h"
#include "common/unique_fd.h"
#include "support/temp_dir.h"

namespace brevonix::media {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// The mask drops the file type bits, so a regular file with st_mode 0100600 gives 0600.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Looks at the direct entries of dir only. Finding the prefix at position 0 means the name starts
// with it.
bool has_temp_files(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".bw_tmp_", 0) == 0) return true;
    return false;
}

TEST(AtomicWrite, CreatesFoldersReplacesContentAndIsOwnerOnly) {
    TempDir dir;
    fs::path target = dir / "a/b/c/doc.json";
    write_atomic_impl(target, "first", false);
    EXPECT_EQ(read_file(target), "first");
    // Empty content is a valid write: it replaces the old bytes with a file of length zero and
    // does not leave the old file in place.
    write_atomic_impl(target, "", false);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    // The last argument was false, so owner-only access does not depend on it.
    EXPECT_EQ(mode_of(target), 0600u);

    fs::path secret = dir / "config.json";
    testing::write_file(secret, "old");
    ::chmod(secret.c_str(), 0644);
    // The old file was readable by everyone. Its mode must not carry over to the file that takes
    // its place.
    write_atomic_impl(secret, "new", true);
    EXPECT_EQ(read_file(secret), "new");
    EXPECT_EQ(mode_of(secret), 0600u);
    EXPECT_FALSE(has_temp_files(dir.path()));
}

TEST(AtomicWrite, FailedRenameLeavesTargetAndNoTemporaryFile) {
    TempDir dir;
    fs::path target = dir / "taken";
    // A file cannot be renamed over a directory, so the write fails at its last step, when there
    // is a temporary file to clear away.
    fs::create_directory(target);
    testing::write_file(target / "inside.txt", "keep");
    EXPECT_THROW(write_atomic_impl(target, "bytes", false), IoError);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(read_file(target / "inside.txt"), "keep");
    EXPECT_FALSE(has_temp_files(dir.path()));
}

TEST(AtomicWrite, FolderThatRefusesNewFilesIsReportedWithTheTemporaryPath) {
    // /proc/self exists but takes no new files, for root too.
    try {
        write_atomic_impl("/proc/self/brevonix-test.json", "bytes", false);
        ADD_FAILURE() << "write into /proc succeeded";
    } catch (const IoError& e) {
        // The temporary file sits in the target's own folder. That keeps both names on one file
        // system, which rename needs to swap them in one step.
        EXPECT_NE(std::string(e.what()).find("/proc/self/.bw_tmp_"), std::string::npos) << e.what();
    }
}

TEST(AtomicWrite, ConcurrentWritersOfOnePathEachLeaveAWholeFile) {
    TempDir dir;
    fs::path target = dir / "shared.bin";
    std::vector<std::string> contents;
    // Eight contents, 'a' to 'h', each of one repeated letter. A file mixed from two writers would
    // hold two letters and equal none of them.
    for (char c = 'a'; c < 'i'; ++c) contents.emplace_back(200'000, c);
    std::vector<std::thread> writers;
    // The threads hold references into contents, so it must not grow or go away before they are
    // joined.
    for (const auto& content : contents)
        writers.emplace_back([&target, &content] {
            for (int i = 0; i < 5; ++i) write_atomic_impl(target, content, false);
        });
    for (auto& t : writers) t.join();
    std::string result = read_file(target);
    EXPECT_NE(std::find(contents.begin(), contents.end(), result), contents.end());
    EXPECT_FALSE(has_temp_files(dir.path()));
}

TEST(AtomicWrite, KilledWriterNeverLeavesATornFile) {
    TempDir dir;
    fs::path target = dir / "asset.bin";
    // Old and new have the same length, so a torn file is found by its bytes even if its size
    // looks right.
    const std::string old_content(1 << 20, 'o');
    const std::string new_content(1 << 20, 'n');
    write_atomic_impl(target, old_content, false);

    // The fixed seed repeats the same delays from run to run with one library, though the write
    // that a kill lands in still varies.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delay_us(0, 20'000);
    for (int round = 0; round < 25; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child never leaves this loop, so it cannot go on to run tests of its own.
            // SIGKILL cannot be caught, so no clean-up code runs in it, and temporary files may
            // remain after a round.
            for (int i = 0;; ++i) write_atomic_impl(target, i % 2 ? old_content : new_content, false);
        }
        ::usleep(static_cast<useconds_t>(delay_us(rng)));
        ::kill(pid, SIGKILL);
        // Waiting reaps the child and makes sure it has ended before the target is read.
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::string now = read_file(target);
        ASSERT_TRUE(now == old_content || now == new_content) << "torn file after kill in round " << round
                                                              << " (" << now.size() << " bytes)";
    }
}

// Sets access and modification time alike. Later writes to a file, or new entries in a folder,
// would renew the time, so this comes after them. With AT_SYMLINK_NOFOLLOW the link itself is
// aged, not its target.
void set_mtime_seconds_ago(const fs::path& p, int seconds, int flags = 0) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, flags), 0) << p;
}

TEST(NoReplaceWrite, ATakenNameIsRefusedAndBothFilesStayWhole) {
    TempDir dir;
    const fs::path target = dir / "export.txt";
    write_new_file_atomic(target, "first");
    EXPECT_EQ(read_file(target), "first");
    try {
        write_new_file_atomic(target, "second");
        ADD_FAILURE() << "a second write replaced the file";
    } catch (const IoError& e) {
        // The error number lets a caller tell a taken name from other failures.
        EXPECT_EQ(e.error_number(), EEXIST);
        EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file(target), "first");
    EXPECT_FALSE(has_temp_files(dir.path()));

    // A link in the target's place counts as taken, even one that leads nowhere.
    const fs::path dangling = dir / "dangling";
    // fs::exists follows links and would call this name free. The write must go by the entry
    // itself, and must not create the missing target through it.
    fs::create_symlink(dir / "missing", dangling);
    EXPECT_THROW(write_new_file_atomic(dangling, "x"), IoError);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(NoReplaceWrite, RenameAndItsLinkFallbackNeverReplace) {
    TempDir dir;
    using Move = int (*)(const fs::path&, const fs::path&);
    // Both functions keep one contract: 0 on success, otherwise the errno value, with nothing
    // thrown. The same steps therefore run for each, under names of their own.
    for (const auto& [name, move] : {std::pair<const char*, Move>{"rename", &try_rename_no_replace},
                                     std::pair<const char*, Move>{"link", &link_no_replace}}) {
        SCOPED_TRACE(name);
        const fs::path from = dir / (std::string(name) + "-from");
        const fs::path taken = dir / (std::string(name) + "-taken");
        const fs::path free_name = dir / (std::string(name) + "-free");
        testing::write_file(from, "moving");
        testing::write_file(taken, "kept");
        EXPECT_EQ(move(from, taken), EEXIST);
        EXPECT_EQ(read_file(from), "moving");
        EXPECT_EQ(read_file(taken), "kept");
        EXPECT_EQ(move(from, free_name), 0);
        // A hard link leaves the file under both names, so the link variant has to remove the old
        // one to count as a move.
        EXPECT_FALSE(fs::exists(from));
        EXPECT_EQ(read_file(free_name), "moving");
        EXPECT_EQ(move(dir / "absent", dir / "elsewhere"), ENOENT);
    }
    testing::write_file(dir / "a", "a");
    testing::write_file(dir / "b", "b");
    // The throwing form turns the same refusal into an IoError.
    EXPECT_THROW(rename_no_replace(dir / "a", dir / "b"), IoError);
    EXPECT_EQ(read_file(dir / "b"), "b");
}

// Rejected files set aside in quick succession (most often within one millisecond, so under
// one time stamp) all stay, each under a name of its own.
TEST(NoReplaceWrite, SettingAsideNeverReplacesAnEarlierRejectedFile) {
    TempDir dir;
    const fs::path file = dir / "settings.json";
    std::vector<fs::path> asides;
    for (const char* bytes : {"first", "second", "third"}) {
        testing::write_file(file, bytes);
        fs::path aside;
        // The new path is handed back through the pointer. The call for absent.json below leaves
        // that argument out.
        ASSERT_EQ(set_aside_rejected(file, &aside), 0);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(read_file(aside), bytes);
        EXPECT_TRUE(aside.filename().string().starts_with("settings.json.rejected-")) << aside;
        asides.push_back(aside);
    }
    // Read again after all three rounds, since a later file put under the same name would have
    // replaced these bytes.
    EXPECT_EQ(read_file(asides[0]), "first");
    EXPECT_EQ(read_file(asides[1]), "second");
    EXPECT_EQ(set_aside_rejected(dir / "absent.json"), ENOENT);
}

TEST(StaleTemporaryFiles, OnlyTheWritersFilesFromBeforeTheCutOffGoAndLinksAreNotFollowed) {
    TempDir dir;
    const fs::path root = dir / "vault";
    const fs::path outside = dir / "outside";
    struct Case {
        const char* path;
        int age_seconds;  // 0: written now
        bool removed;
    };
    const Case cases[] = {
        {".bw_tmp_aB3xY9", 3600, true},           // top level
        {"a/b/c/.bw_tmp_Q1w2E3", 3600, true},     // any depth
        {"a/.bw_tmp_", 3600, true},               // empty suffix still is the writer's name
        {"a/b/.bw_tmp_fresh1", 0, false},         // a write of this process in progress
        {"a/meta.json", 3600, false},             // not the writer's
        {"a/bw_tmp_nodot", 3600, false},
        {"a/.bw_tmpX", 3600, false},
    };
    fs::create_directories(root / "a/b/c");
    fs::create_directories(outside);
    for (const auto& c : cases) {
        testing::write_file(root / c.path, "x");
        // Age 0 keeps the time of the write just made, which lies after the start of this process.
        if (c.age_seconds) set_mtime_seconds_ago(root / c.path, c.age_seconds);
    }
    testing::write_file(outside / ".bw_tmp_far000", "x");
    set_mtime_seconds_ago(outside / ".bw_tmp_far000", 3600);
    // The aged file behind this link must survive, so the walk may not enter linked folders.
    fs::create_directory_symlink(outside, root / "linked");
    fs::create_symlink(outside / ".bw_tmp_far000", root / ".bw_tmp_link00");
    // Without the flag the target's time would be set instead, and the link would look fresh. It
    // has to stay although both its name and its age fit.
    set_mtime_seconds_ago(root / ".bw_tmp_link00", 3600, AT_SYMLINK_NOFOLLOW);

    std::atomic<bool> stop{true};
    // A stop flag that is already set ends the walk before anything is removed.
    EXPECT_EQ(remove_stale_temp_files(root, process_start_unix_ns(), &stop), 0u);
    EXPECT_TRUE(fs::exists(root / cases[0].path));

    // Three is the number of cases marked removed. The count leaves no room for the link or the
    // file outside.
    EXPECT_EQ(remove_stale_temp_files(root, process_start_unix_ns()), 3u);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(root / c.path), !c.removed) << c.path;
    EXPECT_TRUE(fs::exists(outside / ".bw_tmp_far000"));
    EXPECT_TRUE(fs::is_symlink(root / ".bw_tmp_link00"));

    // A folder given through a link is still walked; the cut-off decides for fresh files.
    fs::create_directory_symlink(outside, dir / "vault-link");
    EXPECT_EQ(remove_stale_temp_files(dir / "vault-link", process_start_unix_ns()), 1u);
    EXPECT_FALSE(fs::exists(outside / ".bw_tmp_far000"));
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // A cut-off one minute ahead makes even the fresh file old, so it alone goes. The link, whose
    // target was removed just before, still stays.
    EXPECT_EQ(remove_stale_temp_files(root, static_cast<std::int64_t>(now.tv_sec + 60) * 1'000'000'000), 1u);
    EXPECT_FALSE(fs::exists(root / "a/b/.bw_tmp_fresh1"));
    // A missing folder counts as nothing to do, not as an error.
    EXPECT_EQ(remove_stale_temp_files(dir / "missing", process_start_unix_ns()), 0u);
}

TEST(StaleTemporaryFiles, AnOldWorkFolderGoesWholeAndAFreshOneStays) {
    TempDir dir;
    const fs::path old_job = dir / "working" / ".bw_tmp_edit-Ab12Cd";
    const fs::path new_job = dir / "working" / ".bw_tmp_edit-Ef34Gh";
    fs::create_directories(old_job);
    fs::create_directories(new_job);
    testing::write_file(old_job / "concat.mp4", "partial video");
    testing::write_file(new_job / "concat.mp4", "video being written");
    // The link leads back to the parent folder. Following it during removal would reach the fresh
    // job and delete its video.
    fs::create_directory_symlink(dir / "working", old_job / "loop");  // removed, not followed
    // Set last, because creating the entries above renewed the folder's time. The entries
    // themselves are fresh, so the age of the folder decides for all it holds.
    set_mtime_seconds_ago(old_job, 3600);
    // A folder removed with its contents counts as one.
    EXPECT_EQ(remove_stale_temp_files(dir.path(), process_start_unix_ns()), 1u);
    EXPECT_FALSE(fs::exists(old_job));
    EXPECT_TRUE(fs::exists(new_job / "concat.mp4"));
}

TEST(StaleTemporaryFiles, AWriterStillAtWorkKeepsItsFile) {
    TempDir dir;
    // Written since this process started: never older than the start.
    const fs::path fresh = dir / ".bw_tmp_fresh0";
    testing::write_file(fresh, "partial");
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // Seconds and nanoseconds are joined into one number to match the unit of the cut-off. A file
    // stamped exactly at the start must also be kept.
    EXPECT_GE(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
              process_start_unix_ns());

    // Old, but still held by a writer (another studio on the same vault): its lock keeps it.
    const fs::path held = dir / ".bw_tmp_held00";
    testing::write_file(held, "partial");
    set_mtime_seconds_ago(held, 3600);
    UniqueFd writer(::open(held.c_str(), O_WRONLY | O_CLOEXEC));
    // A flock belongs to the open file, not to the process. The clean-up opens the file anew, so
    // this lock stops it even from within one process.
    ASSERT_EQ(::flock(writer.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(remove_stale_temp_files(dir.path(), process_start_unix_ns()), 0u);
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(held));
    // Closing the descriptor releases the lock, as nothing else shares it. The next pass then
    // takes the held file and still leaves the fresh one.
    writer.reset();
    EXPECT_EQ(remove_stale_temp_files(dir.path(), process_start_unix_ns()), 1u);
    EXPECT_FALSE(fs::exists(held));
}

TEST(ContentHashes, MatchTheStandardVectorsAndAgreeForFiles) {
    // The lengths cover the padding of 64-byte blocks: nothing at all, a short message, 56 bytes,
    // where the padding spills into a second block, and a million bytes, which fill 15,625 blocks
    // exactly.
    const std::pair<std::string, const char*> vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    TempDir dir;
    for (const auto& [bytes, hex] : vectors) {
        EXPECT_EQ(compute_sha256_hex(bytes), hex);
        fs::path p = dir / "f.bin";
        testing::write_file(p, bytes);
        EXPECT_EQ(compute_file_sha256_hex(p), hex);
    }
    EXPECT_THROW(compute_file_sha256_hex(dir / "missing"), IoError);
}

TEST(Base64File, AcceptsDataUrlsAndRefusesLooseBase64) {
    TempDir dir;
    fs::path with_prefix = dir / "x/one.png";
    fs::path without = dir / "two.png";
    // Everything up to the comma is dropped before decoding, and the missing folder x is created.
    write_base64_file(with_prefix, "data:image/png;base64,iVBORw0KGgo=");
    write_base64_file(without, "  iVBORw0KGgo=\n");
    // Twelve base64 characters with one "=" stand for 3 * 3 - 1 = 8 bytes.
    EXPECT_EQ(read_file(with_prefix), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(read_file(without), read_file(with_prefix));

    try {
        // Eleven characters are no multiple of four. The missing "=" is not filled in, and the
        // file must not appear.
        write_base64_file(dir / "three.png", "iVBORw0KGgo");
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "Invalid base64 payload: Invalid padding");
    }
    EXPECT_FALSE(fs::exists(dir / "three.png"));

    testing::write_file(dir / "file", "");
    try {
        // "AA==" is valid and decodes to one zero byte, so the failure comes from the path: a
        // plain file stands where a folder is needed.
        write_base64_file(dir / "file/sub/four.png", "AA==");
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "Not a directory (os error 20)");
    }
}

}  // namespace
}  // namespace brevonix::media
