#include "vault/temp_sweep.h"

#include <gtest/gtest.h>

#include "ingest/ingest_core.h"
#include "vault/vault_fixture.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;

class TempSweep : public testing::VaultFixture {
protected:
    // An asset folder holding the given entries, all last changed long before this process.
    fs::path folder(const std::string& rel, std::initializer_list<const char*> entries, bool old = true) {
        const fs::path dir = vault_ / rel;
        fs::create_directories(dir);
        for (const char* name : entries) {
            testing::write_file(dir / name, "");
            if (old) fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
        }
        return dir;
    }
};

// An ingest killed before it stored anything leaves a folder with its pending marker alone
// (after the sweep took its temporary file): the sweep at vault open removes it when the index
// has no row for it, and leaves every other folder as it is.
TEST_F(TempSweep, FoldersLeftWithOnlyAnOldPendingMarkerAndNoRowGo) {
    write_asset(testing::image_meta("ast_known"));
    (void)ensure_vault_initialized(vault_);
    wait_for_background_temp_sweeps();
    {
        auto db = open_db();
        ASSERT_EQ(column(db, "SELECT id FROM assets"), std::vector<std::string>{"ast_known"});
    }
    fs::remove(vault_ / "assets/2024/05/ast_known/meta.json");
    fs::remove(vault_ / "assets/2024/05/ast_known/picture.png");
    const fs::path known = folder("assets/2024/05/ast_known", {".ingest-pending"});

    const fs::path abandoned = folder("assets/2025/01/ast_gone", {".ingest-pending"});
    const fs::path cut_copy = folder("assets/2025/01/ast_cut", {".ingest-pending", ".bw_tmp_copy"});
    const fs::path stored = folder("assets/2025/01/ast_stored", {".ingest-pending", "picture.png"});
    const fs::path fresh = folder("assets/2025/01/ast_fresh", {".ingest-pending"}, false);
    const fs::path shallow = folder("assets/2025/ast_odd", {".ingest-pending"});

    EXPECT_EQ(remove_stale_vault_temp_files(vault_), 3u);  // two folders and one temporary file
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_FALSE(fs::exists(cut_copy));
    for (const fs::path& kept : {known, stored, fresh, shallow})
        EXPECT_TRUE(fs::exists(kept / kIngestPendingMarker)) << kept;
    EXPECT_TRUE(fs::exists(stored / "picture.png"));
    EXPECT_TRUE(fs::exists(vault_ / "assets/2025/01"));
}

}  // namespace
}  // namespace brevonix::vault
