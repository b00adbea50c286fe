#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include "catalogue/catalogue_fixture.h"
#include "catalogue/organization.h"
#include "commands/catalogue.h"
#include "db/kept_totals.h"
#include "support/no_file_override.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class OrganisationEdit : public testing::CatalogueFixture {
protected:
    void SetUp() override {
        use_vault();
        auto a = testing::image_meta("ast_a", 1000);
        a.organization.tags = {"old"};
        a.organization.workflow_status = "draft";
        write_and_index({a, testing::image_meta("ast_b", 2000)});
        auto db = open_db();
        testing::add_project(db, "prj_auto");
        db.exec("UPDATE projects SET auto_tags_json = '[\"x\",\"old\",\"y\"]' WHERE id = 'prj_auto'");
    }
    codec::json edit(codec::json patch) { return ok("cmd_update_asset_meta", {{"patch", std::move(patch)}}); }
};

TEST_F(OrganisationEdit, EditsReachIndexAndSidecarAndUndoRedoRestoreThem) {
    const auto original = sidecar_texts();
    const auto original_facts = index_facts();

    // Joining a project brings its automatic tags, in one entry named after the project move.
    auto detail = edit({{"asset_id", "ast_a"}, {"project_id", "prj_auto"}});
    EXPECT_EQ(detail["item"]["tags"], (Strings{"old", "x", "y"}));
    EXPECT_EQ(meta("ast_a").organization.tags, (Strings{"old", "x", "y"}));
    EXPECT_EQ(meta("ast_a").organization.project_ids, Strings{"prj_auto"});
    EXPECT_EQ(undo_view().undo_label, "调整归属项目");
    expect_rebuild_matches("after the project move");

    edit({{"asset_id", "ast_a"}, {"title", " Dusk "}, {"rating", 7}, {"notes", ""}, {"workflow_status", "review"}});
    EXPECT_EQ(undo_view().undo_label, "重命名作品");
    EXPECT_EQ(meta("ast_a").organization.title, "Dusk");
    EXPECT_EQ(meta("ast_a").organization.rating, 5);
    edit({{"asset_id", "ast_a"}, {"title", "  "}});  // a blank title clears it
    EXPECT_EQ(facts_about("ast_a|")[0].substr(0, 46), "ast_a|ast_a|ai_gen|<null>|prj_auto|<null>|5|0|");
    EXPECT_FALSE(meta("ast_a").organization.title);
    expect_rebuild_matches("after the field edits");
    const auto edited = sidecar_texts();
    const auto edited_facts = index_facts();

    EXPECT_EQ(undo(), "重命名作品");
    EXPECT_EQ(undo(), "重命名作品");
    EXPECT_EQ(undo(), "调整归属项目");
    EXPECT_EQ(sidecar_texts(), original);
    EXPECT_EQ(index_facts(), original_facts);
    EXPECT_EQ(redo(), "调整归属项目");
    EXPECT_EQ(redo(), "重命名作品");
    EXPECT_EQ(redo(), "重命名作品");
    EXPECT_EQ(sidecar_texts(), edited);
    EXPECT_EQ(index_facts(), edited_facts);
    EXPECT_EQ(redo(), nullptr);  // nothing left to redo is no error
}

// Only the links that change are written, and the kept counts follow: after each edit the
// asset's links are the list given and the kept totals equal a refill from the rows.
TEST_F(OrganisationEdit, TagEditsWriteTheLinksThatChange) {
    auto links = [&] {
        auto db = open_db();
        return column(db, "SELECT t.name FROM asset_tags at JOIN tags t ON t.id = at.tag_id WHERE at.asset_id = "
                          "'ast_a' ORDER BY t.name");
    };
    auto totals = [&](SQLite::Database& db) {
        return column(db, "SELECT kind || '|' || quote(key) || '|' || n FROM kept_totals WHERE n != 0 ORDER BY 1");
    };
    const std::pair<Strings, Strings> steps[] = {
        {{"a", "b", "c"}, {"a", "b", "c"}},
        {{"b", "d"}, {"b", "d"}},
        {{"d", " d ", "b"}, {"b", "d"}},
        {{}, {}},
        {{"old"}, {"old"}},
    };
    for (const auto& [given, want] : steps) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(given, ",")));
        edit({{"asset_id", "ast_a"}, {"tags", given}});
        EXPECT_EQ(links(), want);
        auto db = open_db();
        const auto kept = totals(db);
        db.exec("BEGIN");
        db::refill_kept_totals(db);
        EXPECT_EQ(totals(db), kept);
        db.exec("ROLLBACK");
    }
}

TEST_F(OrganisationEdit, AnUnchangingPatchWritesNothingAndPushesNothing) {
    const auto stamp = meta("ast_a").updated_at;
    auto detail = edit({{"asset_id", "ast_a"}, {"tags", {"old", " "}}, {"rating", 0}, {"is_favorite", false}});
    EXPECT_EQ(detail["item"]["id"], "ast_a");
    EXPECT_EQ(meta("ast_a").updated_at, stamp);
    EXPECT_FALSE(undo_view().can_undo);
}

TEST_F(OrganisationEdit, RefusalsChangeNothing) {
    const auto facts = index_facts();
    const auto texts = sidecar_texts();
    const std::pair<codec::json, std::string> refused[] = {
        {{{"asset_id", "ast_none"}, {"rating", 3}}, "Asset not found: ast_none"},
        {{{"asset_id", "ast_a"}, {"rating", 3}, {"category_id", "cat_missing"}}, "FOREIGN KEY constraint failed"},
        {{{"rating", 3}}, "invalid args `patch` for command `cmd_update_asset_meta`: missing field `asset_id`"},
    };
    for (const auto& [patch, message] : refused)
        EXPECT_EQ(call("cmd_update_asset_meta", {{"patch", patch}}).text, message);
    EXPECT_EQ(index_facts(), facts);
    EXPECT_EQ(sidecar_texts(), texts);
    EXPECT_FALSE(undo_view().can_undo);
}

TEST_F(OrganisationEdit, AnAssetWithoutSidecarIsStillEdited) {
    fs::remove(sidecar("ast_b"));
    edit({{"asset_id", "ast_b"}, {"is_favorite", true}});
    EXPECT_NE(facts_about("ast_b|")[0].find("|0|1|0|0|"), std::string::npos);
    EXPECT_EQ(undo_view().undo_label, "加入星标");
}

// The index commits first; a sidecar that then cannot be written is retried and reported,
// and the change stays undoable.
TEST_F(OrganisationEdit, ASidecarThatCannotBeWrittenIsReportedAndTheChangeStaysUndoable) {
    const auto before = sidecar_texts();
    fs::permissions(dirs_["ast_a"], fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::others_read);
    {
        testing::NoFileOverride as_a_user;
        auto db = open_db();
        try {
            run_and_push(state, [&] {
                return update_asset_organization_with_undo(vault_, db, {.asset_id = "ast_a", .rating = 4});
            });
            ADD_FAILURE() << "the failed sidecar write was not reported";
        } catch (const SidecarWriteError& e) {
            EXPECT_EQ(e.asset_ids(), Strings{"ast_a"});
            EXPECT_NE(std::string(e.what()).find("meta.json"), std::string::npos);
        }
    }
    fs::permissions(dirs_["ast_a"], fs::perms::owner_all);
    EXPECT_NE(facts_about("ast_a|")[0].find("|4|"), std::string::npos);
    EXPECT_EQ(sidecar_texts(), before);  // still the old file, whole
    EXPECT_EQ(undo_view().undo_label, "评为 4 星");

    EXPECT_EQ(redo(), nullptr);
    EXPECT_EQ(undo(), "评为 4 星");
    EXPECT_EQ(sidecar_texts(), before);
    expect_rebuild_matches("after undoing the half-written edit");
}

}  // namespace
}  // namespace brevonix::vault

namespace brevonix::vault {
namespace {

TEST_F(OrganisationEdit, TheHistoryKeepsTheNewestSixtyEdits) {
    for (int i = 1; i <= 61; ++i) edit({{"asset_id", "ast_a"}, {"title", fmt::format("t{}", i)}});
    for (int i = 0; i < 60; ++i) ASSERT_EQ(undo(), "重命名作品") << i;
    EXPECT_EQ(undo(), nullptr);
    EXPECT_EQ(meta("ast_a").organization.title, "t1");  // the first edit's entry fell off
    EXPECT_TRUE(undo_view().can_redo);
    edit({{"asset_id", "ast_a"}, {"rating", 1}});
    EXPECT_FALSE(undo_view().can_redo);
}

TEST_F(OrganisationEdit, AFailedUndoIsAnsweredAndOfferedAsRedo) {
    edit({{"asset_id", "ast_b"}, {"rating", 2}});
    open_db().exec("DELETE FROM assets WHERE id = 'ast_b'");
    EXPECT_EQ(call("cmd_undo").text, "Asset not found: ast_b");
    EXPECT_EQ(undo_view(), (UndoStateView{false, std::nullopt, true, "评为 2 星"}));
}

TEST_F(OrganisationEdit, UndoNeedsAVaultAndLeavesTheHistoryAlone) {
    edit({{"asset_id", "ast_a"}, {"rating", 2}});
    state.write([](SharedCoreState& s) { s.vault_root.reset(); });
    EXPECT_EQ(call("cmd_undo").text, "Vault not configured");
    EXPECT_EQ(call("cmd_redo").text, "Vault not configured");
    EXPECT_EQ(undo_view().undo_label, "评为 2 星");
}

}  // namespace
}  // namespace brevonix::vault

namespace brevonix::vault {
namespace {

std::optional<std::string> file_tags(const fs::path& file) {
    char buf[256];
    const ssize_t n = ::getxattr(file.c_str(), "user.xdg.tags", buf, sizeof buf);
    return n < 0 ? std::nullopt : std::optional(std::string(buf, static_cast<std::size_t>(n)));
}

TEST_F(OrganisationEdit, TagsReachTheFileTagsOnlyWhenTheSettingAsks) {
    const fs::path file = dirs_["ast_a"] / "picture.png";
    edit({{"asset_id", "ast_a"}, {"tags", {"b", "a"}}});
    EXPECT_EQ(file_tags(file), std::nullopt);
    state.write([](SharedCoreState& s) { s.perf_cache_config.sync_macos_finder_tags = true; });
    edit({{"asset_id", "ast_a"}, {"tags", {"b", "a"}}});  // unchanged tags are still mirrored
    EXPECT_EQ(file_tags(file), "a,b");
    edit({{"asset_id", "ast_a"}, {"tags", codec::json::array()}});
    EXPECT_EQ(file_tags(file), std::nullopt);
}

}  // namespace
}  // namespace brevonix::vault
