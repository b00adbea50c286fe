#include "catalogue/extra_meta.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/errors.h"
#include "vault/command_fixture.h"
#include "vault/rebuild.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;

class ExtraMeta : public testing::CommandFixture {
protected:
    ExtraMeta() {
        use_vault();
        auto m = testing::image_meta("ast_1");
        m.extra_meta = codec::json{{"ai_caption", "kept"}, {"stage_overlay", {{"summary", "old"}, {"locked_by_user", true}}}};
        dir_ = write_asset(m);
        auto db = open_db();
        (void)rebuild_index_from_disk(vault_, db);
    }
    models::VaultAssetMetaV1 sidecar() { return models::read_sidecar(dir_ / "meta.json"); }
    std::string error_of(const std::string& id, std::map<std::string, codec::json> patch) {
        auto db = open_db();
        try {
            merge_asset_extra_meta(vault_, db, id, patch);
        } catch (const AppError& e) {
            return e.what();
        }
        return {};
    }
    fs::path dir_;
};

TEST_F(ExtraMeta, TheOverlayReplacesTheOldOneAndKeepsOtherMembers) {
    auto first = ok("cmd_update_stage_overlay", {{"assetId", "ast_1"}, {"overlay", {{"summary", "new"}, {"updated_at", 5}}}});
    EXPECT_GT(first["updated_at"].get<std::int64_t>(), 5);
    auto stored = *sidecar().extra_meta;
    EXPECT_EQ(stored["ai_caption"], "kept");
    EXPECT_EQ(stored["stage_overlay"], (codec::json{{"locked_by_user", false}, {"summary", "new"}, {"updated_at", first["updated_at"]}}));
    EXPECT_GE(sidecar().updated_at, first["updated_at"].get<std::int64_t>());
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0], (std::pair<std::string, codec::json>{"vault://assets-updated", "ast_1"}));

    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    auto second = ok("cmd_update_stage_overlay", {{"assetId", "ast_1"}, {"overlay", codec::json::object()}});
    EXPECT_GT(second["updated_at"].get<std::int64_t>(), first["updated_at"].get<std::int64_t>());
    EXPECT_GT(sidecar().updated_at, first["updated_at"].get<std::int64_t>());
    auto db = open_db();
    EXPECT_EQ(column(db, "SELECT updated_at FROM assets"), std::vector<std::string>{std::to_string(sidecar().updated_at)});
}

TEST_F(ExtraMeta, MergeRulesAndFailures) {
    models::update_sidecar(dir_ / "meta.json", [](models::VaultAssetMetaV1& m) {
        m.extra_meta = codec::json::array({1, 2});
        return true;
    });
    const std::string before = testing::read_file(dir_ / "meta.json");
    EXPECT_EQ(error_of("ast_1", {}), "");
    EXPECT_EQ(testing::read_file(dir_ / "meta.json"), before);  // an empty patch writes nothing

    EXPECT_EQ(error_of("ast_1", {{"visual_phash", "8f3a"}}), "");
    EXPECT_EQ(*sidecar().extra_meta, (codec::json{{"visual_phash", "8f3a"}}));

    EXPECT_EQ(error_of("ast_nope", {{"k", 1}}), "找不到资产 ast_nope: Query returned no rows");
    fs::remove(dir_ / "meta.json");
    EXPECT_EQ(error_of("ast_1", {{"k", 1}}).rfind("读取资产侧车失败 (" + (dir_ / "meta.json").string() + "): ", 0), 0u);
    testing::write_file(dir_ / "meta.json", "{}");
    EXPECT_EQ(error_of("ast_1", {{"k", 1}}).rfind("解析资产侧车失败 (", 0), 0u);
    auto db = open_db();
    db.exec("UPDATE assets SET file_rel_path = '../elsewhere/x.png'");
    EXPECT_EQ(error_of("ast_1", {{"k", 1}}), "无效资产目录：../elsewhere/x.png");
}

}  // namespace
}  // namespace brevonix::vault
