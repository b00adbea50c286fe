#include "models/record_folder.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/special_files.h"
#include "support/temp_dir.h"

namespace brevonix::models {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Plain {
    static constexpr std::string_view kRecordName = "Plain";
    std::string id;
    template <class F>
    void fields(F& f) {
        f.req("id", id);
    }
};

// A FIFO, a socket or a link to a device named "*.json" in a record folder is passed over at
// once: the folder's reader runs under the shared-state lock, so a wait there stops every command.
TEST(RecordFolder, SpecialEntriesNamedJsonAreSkippedWithoutWaiting) {
    TempDir dir;
    testing::write_file(dir / "b.json", R"({"id":"b"})");
    const auto special = testing::make_special_files(dir.path(), ".json");
    const testing::FifoReleaser release({special[0]});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(record_folder::read_json_files(dir.path()), std::vector<std::string>{R"({"id":"b"})"});
    std::vector<Plain> records;
    record_folder::merge_files(records, dir.path());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, "b");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // Writing a record whose file name is taken by the FIFO leaves the FIFO alone.
    record_folder::write_file(dir.path(), "fifo", R"({"id":"fifo"})", record_folder::record_id_in<Plain>);
    EXPECT_TRUE(fs::is_fifo(special[0]));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace brevonix::models
