#include "vault/health.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "vault/vault_fixture.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;

class Health : public testing::VaultFixture {
protected:
    Health() { (void)ensure_vault_initialized(vault_); }
};

TEST_F(Health, AnEmptyVaultIsSoundAndNeedsNoRebuild) {
    auto db = open_db();
    const auto r = check_and_repair_vault_health(vault_, db, true);
    EXPECT_TRUE(r.sqlite_integrity_ok);
    EXPECT_EQ(codec::compact(r),
              R"({"sqlite_integrity_ok":true,"total_db_assets":0,"total_disk_sidecars":0,"missing_original_files":[],)"
              R"("missing_thumbnails":0,"orphan_disk_sidecars":0,"repaired_thumbnails":0,"repaired_index_count":0,)"
              R"("unindexable_sidecars":[]})");
}

TEST_F(Health, FindsMissingFilesThumbnailsAndOrphansAndRepairsThem) {
    // Indexed: a sound image with its thumbnail, an image whose thumbnail is missing, a row
    // with an empty media type (an image too), a video without thumbnail, a row whose file
    // is gone. On disk besides: one sidecar the index does not know and one broken sidecar.
    for (const char* id : {"ast_ok", "ast_nothumb", "ast_untyped", "ast_gone"}) write_asset(testing::image_meta(id));
    auto video = testing::image_meta("ast_video");
    video.media_type = "video";
    video.file_name = "clip.mp4";
    write_asset(video, "x");
    (void)ensure_vault_initialized(vault_);  // the index is empty: this fills it from the sidecars
    fs::remove(thumb_of("ast_nothumb"));
    fs::remove(thumb_of("ast_untyped"));
    fs::remove(vault_ / "assets/2024/05/ast_gone/picture.png");
    write_asset(testing::image_meta("ast_orphan"));
    fs::create_directories(vault_ / "assets/2024/05/broken");
    testing::write_file(vault_ / "assets/2024/05/broken/meta.json", "{\"id\": 1");
    auto db = open_db();
    db.exec("UPDATE assets SET media_type = '' WHERE id = 'ast_untyped'");
    db.exec("UPDATE assets SET thumb_rel_path = NULL WHERE id IN ('ast_nothumb', 'ast_untyped')");

    auto checked = check_and_repair_vault_health(vault_, db, false);
    EXPECT_EQ(checked.total_db_assets, 5u);
    EXPECT_EQ(checked.total_disk_sidecars, 7u);
    EXPECT_EQ(checked.missing_original_files, std::vector<std::string>{"ast_gone"});
    EXPECT_EQ(checked.missing_thumbnails, 2u);
    EXPECT_EQ(checked.orphan_disk_sidecars, 1u);
    EXPECT_EQ(checked.repaired_thumbnails, 0u);
    EXPECT_FALSE(fs::exists(thumb_of("ast_nothumb")));
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM assets WHERE thumb_rel_path IS NULL"), std::vector<std::string>{"3"});

    auto repaired = check_and_repair_vault_health(vault_, db, true);
    EXPECT_EQ(repaired.missing_thumbnails, 2u);  // what was found, before the repair
    EXPECT_EQ(repaired.repaired_thumbnails, 2u);
    EXPECT_TRUE(fs::exists(thumb_of("ast_nothumb")));
    // The orphan made the repair rebuild the index: every sidecar with its file is back.
    EXPECT_EQ(repaired.repaired_index_count, 5u);
    EXPECT_EQ(column(db, "SELECT thumb_rel_path FROM assets WHERE id = 'ast_untyped'"),
              std::vector<std::string>{"thumbs/ast_untyped.webp"});
    // Only the sidecar whose file is gone stays unknown to the rebuilt index.
    const auto after = check_and_repair_vault_health(vault_, db, false);
    EXPECT_EQ(after.orphan_disk_sidecars, 1u);
    EXPECT_TRUE(after.missing_original_files.empty());
    EXPECT_EQ(after.missing_thumbnails, 0u);
}

TEST_F(Health, NamesTheSidecarsNoRebuildCanIndexAndDoesNotRebuildForThemAgain) {
    using Named = std::set<std::pair<std::string, std::string>>;
    Named expected;
    write_asset(testing::image_meta("ast_new"));  // on disk, not yet indexed: worth a rebuild
    const std::pair<const char*, const char*> broken[] = {
        {"assets/2024/05/torn/meta.json", "{\"id\": \"ast_torn\", "},
        {"assets/2024/05/alien/meta.json", R"({"id": "ast_alien", "note": "not an asset"})"},
    };
    for (const auto& [path, text] : broken) {
        fs::create_directories((vault_ / path).parent_path());
        testing::write_file(vault_ / path, text);
    }
    expected.insert({broken[0].first, "not_json"});
    expected.insert({broken[1].first, "wrong_record"});
    if (::geteuid() != 0) {  // root reads every file
        fs::create_directories(vault_ / "assets/2024/05/locked");
        testing::write_file(vault_ / "assets/2024/05/locked/meta.json", "{}");
        fs::permissions(vault_ / "assets/2024/05/locked/meta.json", fs::perms::none);
        expected.insert({"assets/2024/05/locked/meta.json", "unreadable"});
    }
    // Three whose stored file is gone, or was never inside the vault.
    for (const char* id : {"ast_lost1", "ast_lost2"}) {
        fs::remove(write_asset(testing::image_meta(id)) / "picture.png");
        expected.insert({"assets/2024/05/" + std::string(id) + "/meta.json", "missing_file"});
    }
    auto escaping = testing::image_meta("ast_escaping");
    escaping.file_name = "../../../../outside.png";
    write_asset(escaping);
    testing::write_file(tmp_ / "outside.png", testing::small_png());
    expected.insert({"assets/2024/05/ast_escaping/meta.json", "missing_file"});

    auto named = [](const VaultHealthReport& r) {
        Named out;
        for (const auto& u : r.unindexable_sidecars) out.insert({u.path, u.reason});
        return out;
    };
    auto db = open_db();
    const auto looked = check_and_repair_vault_health(vault_, db, false);
    EXPECT_EQ(named(looked), expected);
    EXPECT_EQ(looked.orphan_disk_sidecars, 4u);
    EXPECT_FALSE(fs::exists(db::vault_log_path(vault_)));  // a check without repair writes nothing

    const auto first = check_and_repair_vault_health(vault_, db, true);
    EXPECT_EQ(named(first), expected);
    EXPECT_EQ(first.total_disk_sidecars, expected.size() + 1);
    EXPECT_EQ(first.repaired_index_count, 1u);
    EXPECT_EQ(column(db, "SELECT id FROM assets"), std::vector<std::string>{"ast_new"});

    // The same unindexable sidecars again: the counts settle, and no rebuild touches the index.
    const int changes_before = db.getTotalChanges();
    const auto second = check_and_repair_vault_health(vault_, db, true);
    EXPECT_EQ(named(second), expected);
    EXPECT_EQ(second.orphan_disk_sidecars, 3u);
    EXPECT_EQ(second.repaired_index_count, 0u);
    EXPECT_EQ(db.getTotalChanges(), changes_before);

    // Each repair wrote every name with its reason to the vault's log.
    const std::string log = testing::read_file(db::vault_log_path(vault_));
    for (const auto& [path, reason] : expected) {
        const std::string line = " health: " + path + ": cannot be indexed (" + reason + ")\n";
        std::size_t seen = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++seen;
        EXPECT_EQ(seen, 2u) << line << log;
    }
}

TEST_F(Health, AnUndecodableImageStaysMissingWithoutFailingTheCheck) {
    auto db = open_db();
    testing::insert_asset(db, {.id = "ast_junk", .file_rel_path = "assets/junk.png"});
    testing::write_file(vault_ / "assets/junk.png", "not an image");
    const auto r = check_and_repair_vault_health(vault_, db, true);
    EXPECT_EQ(r.missing_thumbnails, 1u);
    EXPECT_EQ(r.repaired_thumbnails, 0u);
    EXPECT_EQ(r.repaired_index_count, 0u);
}

TEST(StorageHealth, CloudAndNetworkFoldersAreRecognised) {
    const std::pair<const char*, bool> cases[] = {
        {"/home/u/Dropbox/Vault", true},   {"/home/u/Library/Mobile Documents/x", true},
        {"/home/jonas/Vault", true},       {"/mnt/SMB-share/v", true},
        {"/home/u/Pictures/Vault", false}, {"/data/坚果云/v", true},
    };
    for (const auto& [path, cloud] : cases) {
        const auto info = vault_storage_health_info(path);
        EXPECT_EQ(info.is_cloud_or_nas, cloud) << path;
        EXPECT_EQ(info.storage_hint.rfind(cloud ? "检测到云盘" : "本地高速金库", 0), 0u) << path;
    }
}

}  // namespace
}  // namespace brevonix::vault
