#include "platform/trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "db/db_fixture.h"
#include "support/temp_dir.h"

namespace brevonix::watch_folders {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class TrashMoves : public ::testing::Test {
protected:
    fs::path source(const std::string& name, const std::string& bytes) {
        fs::create_directories(tmp_ / "src");
        const fs::path p = tmp_ / "src" / name;
        write_file(p, bytes);
        return p;
    }
    fs::path trashed(const std::string& name) { return tmp_ / "data" / "Trash" / "files" / name; }
    fs::path info_of(const std::string& name) { return tmp_ / "data" / "Trash" / "info" / (name + ".trashinfo"); }

    testing::TempDir tmp_;
    testing::ScopedEnv data_home_{"XDG_DATA_HOME", (tmp_ / "data").string()};
};

TEST_F(TrashMoves, MovesTheFileAndRecordsWhereItCameFrom) {
    const fs::path src = source("my photo é.png", "pixels");
    move_file_to_system_trash(src);
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(read_file(trashed("my photo é.png")), "pixels");
    const std::string info = read_file(info_of("my photo é.png"));
    const std::string escaped_dir = fs::absolute(tmp_ / "src").lexically_normal().string();
    EXPECT_NE(info.find("Path=" + escaped_dir + "/my%20photo%20%C3%A9.png\n"), std::string::npos) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("^\\[Trash Info\\]\nPath=.*\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT"
                                                   "\\d\\d:\\d\\d:\\d\\d\n$")))
        << info;
}

TEST_F(TrashMoves, ANameTakenKeepsBothFilesUnderTheTimeStampedName) {
    const auto clock = [] { return std::int64_t{1'700'000'000'123}; };
    move_file_to_system_trash(source("a.txt", "first"), clock);
    move_file_to_system_trash(source("a.txt", "second"), clock);
    move_file_to_system_trash(source("notes", "plain"), clock);
    move_file_to_system_trash(source("notes", "plain again"), clock);
    EXPECT_EQ(read_file(trashed("a.txt")), "first");
    EXPECT_EQ(read_file(trashed("a_1700000000123.txt")), "second");
    EXPECT_TRUE(fs::exists(info_of("a_1700000000123.txt")));
    EXPECT_EQ(read_file(trashed("notes_1700000000123")), "plain again");  // no trailing dot
}

TEST_F(TrashMoves, ATimeStampedNameAlreadyTakenIsRetriedNeverReplaced) {
    const auto clock = [] { return std::int64_t{42}; };
    move_file_to_system_trash(source("b.txt", "one"), clock);
    move_file_to_system_trash(source("b.txt", "two"), clock);    // b_42.txt
    move_file_to_system_trash(source("b.txt", "three"), clock);  // same clock: b_43.txt
    EXPECT_EQ(read_file(trashed("b.txt")), "one");
    EXPECT_EQ(read_file(trashed("b_42.txt")), "two");
    EXPECT_EQ(read_file(trashed("b_43.txt")), "three");
    // A file in `files` without its info (left by another program) is not replaced either.
    write_file(trashed("c.txt"), "foreign");
    move_file_to_system_trash(source("c.txt", "mine"), clock);
    EXPECT_EQ(read_file(trashed("c.txt")), "foreign");
    EXPECT_EQ(read_file(trashed("c_42.txt")), "mine");
    EXPECT_FALSE(fs::exists(info_of("c.txt")));
}

TEST_F(TrashMoves, AMissingSourceIsNoFailure) {
    EXPECT_NO_THROW(move_file_to_system_trash(tmp_ / "src" / "gone.txt"));
    EXPECT_FALSE(fs::exists(tmp_ / "data" / "Trash" / "files" / "gone.txt"));
}

TEST_F(TrashMoves, WithoutAHomeFolderTheSourceStays) {
    testing::ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
    testing::ScopedEnv no_home("HOME", std::nullopt);
    const fs::path src = source("keep.txt", "x");
    try {
        move_file_to_system_trash(src);
        ADD_FAILURE() << "moved without a home folder";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "无法定位用户主目录");
    }
    EXPECT_TRUE(fs::exists(src));
}

TEST_F(TrashMoves, TheHomeFolderGivesTheDefaultTrash) {
    testing::ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
    testing::ScopedEnv home("HOME", (tmp_ / "home").string());
    EXPECT_EQ(user_trash_dir(), tmp_ / "home" / ".local" / "share" / "Trash");
    move_file_to_system_trash(source("h.txt", "x"));
    EXPECT_TRUE(fs::exists(tmp_ / "home" / ".local" / "share" / "Trash" / "files" / "h.txt"));
}

TEST_F(TrashMoves, AcrossFileSystemsTheFileIsCopiedThenRemoved) {
    struct stat shm {}, here {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(tmp_.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system to move across";
    char tmpl[] = "/dev/shm/brevonix-trash-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path shm_dir(tmpl);
    const fs::path src = shm_dir / "far.txt";
    write_file(src, "far away");
    // An older file of that name in the Trash stays.
    move_file_to_system_trash(source("far.txt", "near"), [] { return std::int64_t{7}; });
    move_file_to_system_trash(src, [] { return std::int64_t{7}; });
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(read_file(trashed("far.txt")), "near");
    EXPECT_EQ(read_file(trashed("far_7.txt")), "far away");
    fs::remove_all(shm_dir);
}

}  // namespace
}  // namespace brevonix::watch_folders
