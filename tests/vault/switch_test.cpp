#include "vault/switch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent/control_file.h"
#include "models/app_config.h"
#include "vault/command_fixture.h"
#include "vault/temp_sweep.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;

class Switching : public testing::CommandFixture {
protected:
    Switching() : home_("HOME", (tmp_ / "user").string()) {}

    std::vector<std::string> recent() {
        return state.read([](const SharedCoreState& s) { return s.recent_vaults; });
    }
    std::optional<fs::path> current() {
        return state.read([](const SharedCoreState& s) { return s.vault_root; });
    }

    testing::ScopedEnv home_;
};

TEST_F(Switching, WithoutAPathTheDefaultFolderUnderPicturesIsOpened) {
    const fs::path pictures = tmp_ / "user/Pictures";
    auto first = ok("open_or_create_vault", {{"path", "   "}});
    EXPECT_EQ(first["vault_path"], (pictures / "QuonVault").string());
    EXPECT_EQ(first["vault_name"], "QuonVault");
    EXPECT_TRUE(fs::exists(pictures / "QuonVault/vault.json"));
    fs::create_directories(pictures / "BrevVault");
    EXPECT_EQ(ok("open_or_create_vault")["vault_path"], (pictures / "BrevVault").string());

    testing::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(call("open_or_create_vault").text, "Cannot resolve HOME directory");
}

TEST_F(Switching, MakingAVaultCurrentKeepsRecentListsSettingsAndUndoInStep) {
    state.write([](SharedCoreState& s) {
        s.undo_history.push({"设为定稿封面", {LineageCoverAction{"r", std::nullopt}}, {}});
    });
    std::vector<std::string> paths;
    for (int i = 0; i < 9; ++i) {
        paths.push_back((tmp_ / ("v" + std::to_string(i))).string());
        auto o = ok("open_or_create_vault", {{"path", paths.back()}});
        EXPECT_FALSE(o["undo_state"]["can_undo"].get<bool>());
    }
    auto list = recent();
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list.front(), paths[8]);
    EXPECT_EQ(list.back(), paths[1]);
    // Opening one again moves it to the front without a second entry.
    ok("open_or_create_vault", {{"path", paths[4]}});
    list = recent();
    EXPECT_EQ(list.size(), 8u);
    EXPECT_EQ(list.front(), paths[4]);
    EXPECT_EQ(std::count(list.begin(), list.end(), paths[4]), 1);

    const auto config = models::load_app_config(tmp_ / "config");
    EXPECT_EQ(config.current_vault_path, paths[4]);
    EXPECT_EQ(config.recent_vaults, list);
    const auto control = codec::json::parse(testing::read_file(mcp_host::control_file_path(tmp_ / "config")));
    EXPECT_EQ(control["vault_path"], paths[4]);
    EXPECT_EQ(control["mcp_token"], "mcp-token-secret");
}

TEST_F(Switching, OpeningAVaultRemovesTemporaryFilesOfEarlierRunsInTheVaultAndItsCache) {
    ok("open_or_create_vault", {{"path", vault_.string()}});
    vault::wait_for_background_temp_sweeps();
    const fs::path cache = db::local_cache_dir(vault_);
    const fs::path folders[] = {vault_, vault_ / "assets/2024/05/ast_a", vault_ / "assets/2024/05/ast_a/working",
                                vault_ / "projects-src/ast_a", cache, cache / "thumbs"};
    for (const auto& folder : folders) {
        fs::create_directories(folder);
        testing::write_file(folder / ".bw_tmp_stale1", "");
        testing::write_file(folder / ".bw_tmp_fresh1", "half");
        // Left by a writer that ran before this process started.
        const timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / ".bw_tmp_stale1").c_str(), old, 0), 0);
    }
    ok("open_or_create_vault", {{"path", vault_.string()}});
    vault::wait_for_background_temp_sweeps();
    for (const auto& folder : folders) {
        EXPECT_FALSE(fs::exists(folder / ".bw_tmp_stale1")) << folder;
        EXPECT_TRUE(fs::exists(folder / ".bw_tmp_fresh1")) << folder;
    }
}

TEST_F(Switching, AFailedSwitchLeavesThePreviousVaultCurrent) {
    ok("open_or_create_vault", {{"path", vault_.string()}});
    const auto before = recent();
    fs::create_directories(tmp_ / "broken");
    testing::write_file(tmp_ / "broken/vault.json", "{ nope");
    testing::write_file(tmp_ / "a-file", "x");

    auto corrupt = call("open_or_create_vault", {{"path", (tmp_ / "broken").string()}});
    EXPECT_FALSE(corrupt.ok);
    EXPECT_NE(corrupt.text.find("line 1"), std::string::npos) << corrupt.text;
    EXPECT_EQ(testing::read_file(tmp_ / "broken/vault.json"), "{ nope");
    auto file = call("open_or_create_vault", {{"path", (tmp_ / "a-file").string()}});
    EXPECT_EQ(file.text.rfind("Failed to create vault assets directory: ", 0), 0u) << file.text;
    EXPECT_EQ(current(), vault_);
    EXPECT_EQ(recent(), before);
}

TEST_F(Switching, ANewVaultIsNamedSafelyAndAnExistingOneKeepsItsIdentity) {
    auto made = ok("cmd_create_new_vault", {{"parentDir", tmp_.path().string()}, {"vaultName", " a/b:c "}});
    EXPECT_EQ(made["vault_name"], "a_b_c");
    EXPECT_EQ(models::read_vault_manifest(tmp_ / "a_b_c").name, "a_b_c");
    EXPECT_EQ(made["categories"].size(), 4u);
    EXPECT_EQ(made["smart_folders"].size(), 3u);

    for (const char* bad : {"   ", ".", "..", " ... "}) {
        EXPECT_EQ(call("cmd_create_new_vault", {{"parentDir", tmp_.path().string()}, {"vaultName", bad}}).text,
                  "请输入有效的资源库名称")
            << bad;
    }
    const std::string id = models::read_vault_manifest(tmp_ / "a_b_c").vault_id;
    auto renamed = ok("cmd_create_new_vault", {{"parentDir", tmp_.path().string()}, {"vaultName", "a_b_c"}});
    EXPECT_EQ(models::read_vault_manifest(tmp_ / "a_b_c").vault_id, id);
    EXPECT_EQ(ok("cmd_create_new_vault", {{"vaultName", "Fresh"}, {"seedSamples", false}})["vault_path"],
              (tmp_ / "user/Pictures/Fresh").string());
}

TEST_F(Switching, TheOverviewNeverCarriesATokenAndListsOnlyPendingRequestsNewestFirst) {
    state.write([](SharedCoreState& s) {
        s.paired_extensions.push_back({"ext-1", "Chromium", "pairing-token-secret", 42});
        s.extension_media_key = "extension-media-key-secret";
        s.pending_pair_requests["n1"] = {"ext-a", "A", "n1", 1000, "pending", std::nullopt};
        s.pending_pair_requests["n2"] = {"ext-b", "B", "n2", 2000, "pending", std::nullopt};
        s.pending_pair_requests["n3"] = {"ext-c", "C", "n3", 3000, "approved", "approved-token-secret"};
    });
    for (bool with_vault : {false, true}) {
        if (with_vault) use_vault();
        const std::string text = codec::compact(state.read([](const SharedCoreState& s) { return build_overview(s); }));
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        auto o = codec::json::parse(text);
        EXPECT_EQ(o["vault_configured"], with_vault);
        EXPECT_EQ(o["paired_extensions"][0], (codec::json{{"browser_name", "Chromium"}, {"extension_id", "ext-1"}, {"paired_at", 42}}));
        ASSERT_EQ(o["pending_pair_requests"].size(), 2u);
        EXPECT_EQ(o["pending_pair_requests"][0]["nonce"], "n2");
        EXPECT_TRUE(o["automation"]["auto_tag"].get<bool>());
    }
}

TEST_F(Switching, TheOverviewCountsLiveAssetsAndSurvivesAMissingManifest) {
    use_vault();
    {
        auto db = open_db();
        testing::insert_asset(db, {.id = "ast_live", .is_favorite = 1, .file_size = 300});
        testing::insert_asset(db, {.id = "ast_trash", .is_archived = 1, .file_size = 50});
        testing::insert_asset(db, {.id = "ast_note", .asset_kind = "annotation_ref", .file_size = 70});
    }
    auto o = codec::json::parse(codec::compact(state.read([](const SharedCoreState& s) { return build_overview(s); })));
    EXPECT_EQ(o["total_assets"], 1);
    EXPECT_EQ(o["total_bytes"], 300);
    EXPECT_EQ(o["favorite_assets"], 1);
    EXPECT_EQ(o["archived_assets"], 1);
    EXPECT_EQ(o["smart_folders"].size(), 3u);
    fs::remove(vault_ / "vault.json");
    o = codec::json::parse(codec::compact(state.read([](const SharedCoreState& s) { return build_overview(s); })));
    EXPECT_TRUE(o["smart_folders"].empty());
    EXPECT_TRUE(o["vault_configured"].get<bool>());
}

}  // namespace
}  // namespace brevonix::vault
