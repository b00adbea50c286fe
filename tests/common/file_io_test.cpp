/*
 * Checks reading files by name against real files in a temporary folder: what is refused at the
 * open, how the size is bounded, and what happens when the file changes before the read. Failures
 * come as IoError, whose error number tells the cases apart. The change test splits the work into
 * open_regular_file, unchanged_since_open and read_opened_file, so that a second descriptor can
 * alter the file in between.
 */
#include "common/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "common/io_error.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Gives 0 when the read succeeds, so a comparison with an errno value also fails if nothing was
// thrown. Exceptions other than IoError pass through to the test.
int error_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const IoError& e) {
        return e.error_number();
    }
    return 0;
}

TEST(NamedFileReads, SpecialFilesAreRefusedAtOnceByEveryReader) {
    TempDir dir;
    const auto special = testing::make_special_files(dir.path(), ".json");
    fs::create_directory(dir / "folder.json");
    const testing::FifoReleaser release({special[0]});
    const int dir_fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir_fd, 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so the elapsed time shows
    // whether a reader waited.
    const auto start = std::chrono::steady_clock::now();
    const std::pair<fs::path, const char*> cases[] = {
        {special[0], "a FIFO"},   {special[1], "a socket"}, {special[2], "a device"},
        {special[3], "a device"}, {dir / "folder.json", "a folder"},
    };
    for (const auto& [path, kind] : cases) {
        try {
            (void)read_file_bytes(path);
            ADD_FAILURE() << path << " was read";
        } catch (const IoError& e) {
            EXPECT_NE(std::string(e.what()).find(kind), std::string::npos) << e.what();
        }
        // The variant relative to a folder descriptor reports refusal by an empty result, not by
        // an exception.
        EXPECT_FALSE(read_file_bytes_at(dir_fd, path.filename().c_str())) << path;
    }
    ::close(dir_fd);
    // Before the FIFO's writer comes: nothing waited on it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(NamedFileReads, APathWithANulIsRefusedNotCut) {
    TempDir dir;
    testing::write_file(dir / "passwd", "the file the cut path would name");
    // The length 5 keeps the leading NUL in the suffix. Passed on as a C string, the path would
    // end at "passwd", a file that exists, so a cut would show up as a successful read.
    const fs::path with_nul((dir / "passwd").native() + std::string("\0.png", 5));
    try {
        (void)read_file_bytes(with_nul);
        ADD_FAILURE() << "read through a cut path";
    } catch (const IoError& e) {
        EXPECT_EQ(e.error_number(), EINVAL);
        EXPECT_NE(std::string(e.what()).find("passwd\\0.png\" holds a NUL character"), std::string::npos) << e.what();
    }
    EXPECT_THROW(open_regular_file(with_nul), IoError);
    EXPECT_FALSE(nul_in_path_error(dir / "passwd"));
}

TEST(NamedFileReads, ReadsAreBoundedByTheSizeAtTheOpenAndTheCallersLimit) {
    TempDir dir;
    const fs::path file = dir / "data.bin";
    testing::write_file(file, std::string(1000, 'x'));
    EXPECT_EQ(read_file_bytes(file), std::string(1000, 'x'));
    EXPECT_EQ(read_file_bytes(file, 1000).size(), 1000u);
    // The limit is inclusive: 1000 bytes pass with a limit of 1000 and fail with 999.
    EXPECT_EQ(error_of([&] { (void)read_file_bytes(file, 999); }), EFBIG);
    testing::write_file(dir / "empty", "");
    EXPECT_EQ(read_file_bytes(dir / "empty"), "");
    EXPECT_EQ(error_of([&] { (void)read_file_bytes(dir / "missing"); }), ENOENT);
}

// A file still being written is never taken as it stands: growing, shrinking and a rewrite of
// the same length between the open and the read all fail the read.
TEST(NamedFileReads, AFileThatChangesWhileReadFails) {
    TempDir dir;
    const fs::path file = dir / "growing.png";
    // An ASSERT inside these lambdas leaves the lambda alone, and the loop goes on to its checks.
    // The sizes go from 100 to 104, from 100 to 10, and stay at 100.
    const std::pair<const char*, std::function<void(int)>> changes[] = {
        {"grew", [](int fd) { ASSERT_EQ(::pwrite(fd, "more", 4, 100), 4); }},
        {"shrank", [](int fd) { ASSERT_EQ(::ftruncate(fd, 10), 0); }},
        {"rewritten in place",
         [](int fd) {
             ASSERT_EQ(::pwrite(fd, "y", 1, 0), 1);
             // The size does not give this change away, so the modification time must. It is set
             // 100 seconds ahead because a write straight after the open could fall on the same
             // timestamp; the access time is left alone.
             const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 100, 0}};
             ASSERT_EQ(::futimens(fd, later), 0);
         }},
    };
    for (const auto& [what, change] : changes) {
        testing::write_file(file, std::string(100, 'x'));
        OpenedFile opened = open_regular_file(file);
        EXPECT_TRUE(unchanged_since_open(opened));
        const int writer = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        change(writer);
        ::close(writer);
        EXPECT_FALSE(unchanged_since_open(opened)) << what;
        EXPECT_EQ(error_of([&] { (void)read_opened_file(opened, file); }), EAGAIN) << what;
    }
}

}  // namespace
}  // namespace brevonix
