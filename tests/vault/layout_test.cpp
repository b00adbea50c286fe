/*
 * Runs ensure_vault_initialized on folders in different states: missing, with a manifest already
 * written, with one that does not read, blocked by a plain file, or with sidecars on disk. The
 * tests prepare the disk, open the vault and then compare the manifest and the index rows with
 * what they expect. Where a vault is opened twice, an inner scope closes the first one before the
 * second opens. The index follows the vault_id in vault.json, so the same manifest leads back to
 * the same rows.
 */
#include "vault/layout.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/json_codec.h"
#include "models/vault_manifest.h"
#include "vault/vault_fixture.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class Layout : public testing::VaultFixture {};

TEST_F(Layout, MissingFolderBecomesAVaultAndReopeningChangesNothing) {
    // Neither "nested" nor "Studio" exists yet, so the parents have to be created too. The last
    // path part becomes the vault's name.
    const fs::path root = vault_ / "nested" / "Studio";
    {
        auto v = ensure_vault_initialized(root);
        EXPECT_TRUE(fs::is_directory(root / "assets"));
        const auto& m = v.manifest;
        EXPECT_EQ(m.name, "Studio");
        EXPECT_EQ(m.vault_id.rfind("vlt_", 0), 0u);
        ASSERT_EQ(m.categories.size(), 4u);
        // Sort orders start at 1: the first category has 1 and the fourth has 4.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(m.categories[i].sort_order, i + 1);
        EXPECT_EQ(m.categories[3].name, "UI 图标与素材");
        ASSERT_EQ(m.smart_folders.size(), 3u);
        // Each folder is stamped one later than the one before, so the three times are distinct
        // and follow the list order.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(m.smart_folders[i].created_at, m.created_at + i);
        EXPECT_EQ(m.smart_folders[1].query, "date:7d");
        EXPECT_TRUE(m.automation.auto_tag);
        EXPECT_EQ(column(v.db, "SELECT name FROM categories ORDER BY sort_order").size(), 4u);
    }
    const std::string before = read_file(root / "vault.json");
    auto again = ensure_vault_initialized(root);
    // Compares the whole text, so even a rewrite that only changed a timestamp would fail.
    EXPECT_EQ(read_file(root / "vault.json"), before);
    // Still 4 and not 8: reopening does not add the starting categories a second time.
    EXPECT_EQ(column(again.db, "SELECT id FROM categories").size(), 4u);
}

TEST_F(Layout, ManifestProjectsAreMirroredButExistingRowsKeepTheirValues) {
    fs::create_directories(vault_);
    auto m = models::make_new_vault_manifest("v", 1);
    m.projects.push_back({.id = "prj_a", .name = "Posters", .color = "#fff", .auto_tags = {"poster"}});
    models::write_vault_manifest(vault_, m);
    {
        auto v = ensure_vault_initialized(vault_);
        // The tags are stored as JSON text, so joining the name and the column gives
        // Posters["poster"].
        EXPECT_EQ(column(v.db, "SELECT name || auto_tags_json FROM projects"), std::vector<std::string>{"Posters[\"poster\"]"});
    }
    m.projects[0].name = "Renamed by hand";
    models::write_vault_manifest(vault_, m);
    auto v = ensure_vault_initialized(vault_);
    // The row from the first open wins over the name edited in the manifest.
    EXPECT_EQ(column(v.db, "SELECT name FROM projects"), std::vector<std::string>{"Posters"});
}

TEST_F(Layout, AManifestThatDoesNotReadFailsWithTheReadersMessageAndStaysUntouched) {
    fs::create_directories(vault_);
    auto valid = codec::ojson::parse(codec::pretty(models::make_new_vault_manifest("v", 1)));
    // The second text is well-formed JSON that lacks a required field, so both the syntax error
    // and the missing field are covered.
    valid.erase("vault_id");
    for (const std::string& text : {std::string("{ not json"), valid.dump(2)}) {
        write_file(vault_ / "vault.json", text);
        // The expected message comes from the reader itself, so the test does not depend on its
        // wording.
        std::string expected;
        try {
            (void)codec::parse<models::VaultManifestV1>(text);
        } catch (const codec::DecodeError& e) {
            expected = e.what();
        }
        // If the reader accepted the text there would be no message to compare, and the case would
        // prove nothing.
        ASSERT_FALSE(expected.empty());
        try {
            (void)ensure_vault_initialized(vault_);
            ADD_FAILURE() << "opened a vault with a broken manifest";
        } catch (const AppError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
        // A broken manifest is not replaced by a fresh one, which would lose its id and projects.
        EXPECT_EQ(read_file(vault_ / "vault.json"), text);
    }
}

TEST_F(Layout, AFileInPlaceOfTheFolderIsRefused) {
    write_file(tmp_ / "plain-file", "x");
    try {
        (void)ensure_vault_initialized(tmp_ / "plain-file");
        ADD_FAILURE();
    } catch (const AppError& e) {
        // Only the start of the message is compared; the rest is printed if the check fails.
        EXPECT_EQ(std::string(e.what()).rfind("Failed to create vault assets directory: ", 0), 0u) << e.what();
    }
}

TEST_F(Layout, AnEmptyIndexIsRebuiltFromSidecarsOutsideWorkingFolders) {
    // Only inside "working": nothing to rebuild.
    write_asset(testing::image_meta("ast_work"), testing::small_png(), "assets/2024/05/x/working/y");
    {
        auto v = ensure_vault_initialized(vault_);
        EXPECT_TRUE(column(v.db, "SELECT id FROM assets").empty());
    }
    // A sidecar whose vault.json went missing: a new identity, hence a new, empty index,
    // which is filled from the sidecars.
    write_asset(testing::image_meta("ast_real"));
    // The open above created this manifest, so there is an old id to compare with.
    const std::string old_id = models::read_vault_manifest(vault_).vault_id;
    fs::remove(vault_ / "vault.json");
    auto v = ensure_vault_initialized(vault_);
    EXPECT_NE(v.manifest.vault_id, old_id);
    EXPECT_EQ(column(v.db, "SELECT id FROM assets"), std::vector<std::string>{"ast_real"});
}

TEST_F(Layout, AnIndexWithAnyRowIsNeverRebuiltOnOpen) {
    {
        auto v = ensure_vault_initialized(vault_);
        // The only row is archived, so a check that counted just unarchived assets would take this
        // index for empty and rebuild it.
        testing::insert_asset(v.db, {.id = "ast_archived", .is_archived = 1});
    }
    write_asset(testing::image_meta("ast_disk"));
    auto v = ensure_vault_initialized(vault_);
    // The sidecar of ast_disk was written after the first close and is not picked up, because one
    // row is enough to prevent the rebuild.
    EXPECT_EQ(column(v.db, "SELECT id FROM assets"), std::vector<std::string>{"ast_archived"});
}

}  // namespace
}  // namespace brevonix::vault
