#include "vault/temp_sweep.h"

#include <gtest/gtest.h>

#include "db/cache_dir.h"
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

// An ingest killed before it wrote its sidecar leaves a folder with its pending marker, and
// perhaps the file it had stored. The sweep at vault open clears it when the index has no row
// for it: the stored file goes to the Trash (it may be the only copy), the vault log names it,
// and the folder goes. Folders with a sidecar, with a row, too young or out of place stay.
TEST_F(TempSweep, FoldersOfAKilledIngestWithoutSidecarOrRowAreCleared) {
    testing::ScopedEnv data("XDG_DATA_HOME", (tmp_ / "data").string());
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
    const fs::path stored = folder("assets/2025/01/ast_stored", {".ingest-pending"});
    testing::write_file(stored / "picture.png", "the only copy");
    const fs::path recorded = folder("assets/2025/01/ast_recorded", {".ingest-pending", "meta.json", "a.png"});
    const fs::path fresh = folder("assets/2025/01/ast_fresh", {".ingest-pending", "b.png"}, false);
    const fs::path shallow = folder("assets/2025/ast_odd", {".ingest-pending", "c.png"});
    const fs::path nested = folder("assets/2025/01/ast_nested", {".ingest-pending"});
    fs::create_directories(nested / "inner");

    // three folders and one temporary file
    EXPECT_EQ(remove_stale_vault_temp_files(vault_), 4u);
    for (const fs::path& gone : {abandoned, cut_copy, stored}) EXPECT_FALSE(fs::exists(gone)) << gone;
    for (const fs::path& kept : {known, recorded, fresh, shallow, nested})
        EXPECT_TRUE(fs::exists(kept / kIngestPendingMarker)) << kept;
    EXPECT_TRUE(fs::exists(recorded / "a.png"));
    EXPECT_EQ(testing::read_file(tmp_ / "data/Trash/files/picture.png"), "the only copy");
    const std::string log = testing::read_file(db::vault_log_path(vault_));
    EXPECT_NE(log.find("assets/2025/01/ast_stored/picture.png"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(vault_ / "assets/2025/01"));
}

}  // namespace
}  // namespace brevonix::vault
