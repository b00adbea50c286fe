#include "common/atomic_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "common/errors.h"
#include "common/io_error.h"
#include "support/temp_dir.h"

namespace brevonix::media {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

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
    write_atomic_impl(target, "", false);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(mode_of(target), 0600u);

    fs::path secret = dir / "config.json";
    testing::write_file(secret, "old");
    ::chmod(secret.c_str(), 0644);
    write_atomic_impl(secret, "new", true);
    EXPECT_EQ(read_file(secret), "new");
    EXPECT_EQ(mode_of(secret), 0600u);
    EXPECT_FALSE(has_temp_files(dir.path()));
}

TEST(AtomicWrite, FailedRenameLeavesTargetAndNoTemporaryFile) {
    TempDir dir;
    fs::path target = dir / "taken";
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
        EXPECT_NE(std::string(e.what()).find("/proc/self/.bw_tmp_"), std::string::npos) << e.what();
    }
}

TEST(AtomicWrite, ConcurrentWritersOfOnePathEachLeaveAWholeFile) {
    TempDir dir;
    fs::path target = dir / "shared.bin";
    std::vector<std::string> contents;
    for (char c = 'a'; c < 'i'; ++c) contents.emplace_back(200'000, c);
    std::vector<std::thread> writers;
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
    const std::string old_content(1 << 20, 'o');
    const std::string new_content(1 << 20, 'n');
    write_atomic_impl(target, old_content, false);

    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delay_us(0, 20'000);
    for (int round = 0; round < 25; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i) write_atomic_impl(target, i % 2 ? old_content : new_content, false);
        }
        ::usleep(static_cast<useconds_t>(delay_us(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::string now = read_file(target);
        ASSERT_TRUE(now == old_content || now == new_content) << "torn file after kill in round " << round
                                                              << " (" << now.size() << " bytes)";
    }
}

TEST(ContentHashes, MatchTheStandardVectorsAndAgreeForFiles) {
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
    write_base64_file(with_prefix, "data:image/png;base64,iVBORw0KGgo=");
    write_base64_file(without, "  iVBORw0KGgo=\n");
    EXPECT_EQ(read_file(with_prefix), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(read_file(without), read_file(with_prefix));

    try {
        write_base64_file(dir / "three.png", "iVBORw0KGgo");
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "Invalid base64 payload: Invalid padding");
    }
    EXPECT_FALSE(fs::exists(dir / "three.png"));

    testing::write_file(dir / "file", "");
    try {
        write_base64_file(dir / "file/sub/four.png", "AA==");
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "Not a directory (os error 20)");
    }
}

}  // namespace
}  // namespace brevonix::media
