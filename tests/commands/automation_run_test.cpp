/*
 * Tests the commands that manage projects, categories and tags, and the automation run that files
 * and tags existing assets. Organisation is held in three places, the index database, each asset's
 * meta.json and the vault.json manifest, and the tests check that a change reaches those it
 * concerns and that a refused or failing one does not spread. A typical test writes assets,
 * rebuilds the index from their sidecars, issues a command and reads the places back. Database
 * handles are kept in short scopes, so a command does not run beside a handle the test still
 * holds.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "catalogue/collections.h"
#include "catalogue/taxonomy.h"
#include "commands/automation_run.h"
#include "db/cache_dir.h"
#include "models/vault_manifest.h"
#include "vault/command_fixture.h"
#include "vault/rebuild.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;

// Each helper opens its own database handle, so it reads what a command has committed and leaves
// nothing open for the next one.
class TaxonomyAutomation : public testing::CommandFixture {
protected:
    // Call this after the assets are written: sidecars added later are not in the index until
    // another rebuild.
    void index_sidecars() {
        auto db = open_db();
        (void)rebuild_index_from_disk(vault_, db);
    }
    // Sorting by name makes the result independent of link order. Expected lists follow that
    // order, with ASCII names before Chinese ones, such as "y" before "海报视觉".
    std::vector<std::string> tags_in_index(const std::string& id) {
        auto db = open_db();
        return column(db, "SELECT t.name FROM asset_tags at JOIN tags t ON t.id = at.tag_id WHERE at.asset_id = '" + id +
                              "' ORDER BY t.name");
    }
    std::string one(const std::string& sql) {
        auto db = open_db();
        auto values = column(db, sql);
        return values.empty() ? "<none>" : values.front();
    }
    // Tells whether vault.json was replaced: a new file put in its place has another inode number,
    // while an untouched file keeps its own.
    ino_t manifest_inode() {
        struct stat st {};
        EXPECT_EQ(::stat(models::vault_manifest_path(vault_).c_str(), &st), 0);
        return st.st_ino;
    }
    // Ids are generated on creation, so tests find them by name. The name is pasted into the SQL
    // and must not contain a single quote.
    std::string project_named(const std::string& name) {
        return one("SELECT id FROM projects WHERE name = '" + name + "'");
    }
};

TEST_F(TaxonomyAutomation, CreationTrimsKeepsTheColourAndMirrorsIntoVaultJson) {
    use_vault();
    EXPECT_EQ(call("cmd_create_project", {{"name", "  "}}).text, "Project name cannot be empty");
    EXPECT_EQ(call("cmd_create_category", {{"name", "\t"}}).text, "Category name cannot be empty");

    ok("cmd_create_project", {{"name", "  Poster  "}, {"description", "   "}});
    // Shows which fields are trimmed: the parent id and description lose their spaces, the colour
    // keeps them. A parent that does not exist is accepted.
    auto overview = ok("cmd_create_project",
                       {{"name", "Child"}, {"color", " #ff0000 "}, {"parentId", " prj_nowhere "}, {"description", " d "}});
    EXPECT_EQ(overview["projects"].size(), 2u);
    const std::string poster = project_named("Poster"), child = project_named("Child");
    EXPECT_EQ(poster.rfind("prj", 0), 0u);
    // A colour that was not sent becomes the default, and a description of blanks is stored as
    // NULL rather than as empty text.
    EXPECT_EQ(one("SELECT color || '|' || sort_order || '|' || COALESCE(description, '<null>') FROM projects WHERE id = '" +
                  poster + "'"),
              "#3b82f6|0|<null>");
    EXPECT_EQ(one("SELECT color || '|' || parent_id || '|' || description FROM projects WHERE id = '" + child + "'"),
              " #ff0000 |prj_nowhere|d");

    ok("cmd_create_category", {{"name", " Sketches "}});
    const auto manifest = models::read_vault_manifest(vault_);
    ASSERT_EQ(manifest.projects.size(), 2u);
    for (const auto& p : manifest.projects)
        EXPECT_EQ(p.color, p.id == poster ? "#3b82f6" : " #ff0000 ") << p.name;
    const auto sketches = std::find_if(manifest.categories.begin(), manifest.categories.end(),
                                       [](const auto& c) { return c.name == "Sketches"; });
    ASSERT_NE(sketches, manifest.categories.end());
    // A category created by command gets sort order 99.
    EXPECT_EQ(sketches->sort_order, 99);
    EXPECT_EQ(manifest.categories.back().name, "Sketches");  // after the starter categories
}

TEST_F(TaxonomyAutomation, ALostIndexGetsItsProjectsBackFromTheMirror) {
    use_vault();
    ok("cmd_create_project", {{"name", "Root"}, {"color", "#123456"}});
    ok("cmd_create_project", {{"name", "Leaf"}, {"parentId", project_named("Root")}});
    ok("cmd_create_category", {{"name", "Kept"}});
    // Both lists are ordered by id so they can be compared as a whole. Root has no parent, and
    // without COALESCE that NULL would blank its entire row.
    auto listing = [&] {
        auto db = open_db();
        return std::pair{column(db, "SELECT id || name || COALESCE(color, '') || COALESCE(parent_id, '') FROM projects "
                                    "ORDER BY id"),
                         column(db, "SELECT id || name || sort_order FROM categories ORDER BY id")};
    };
    const auto before = listing();

    // The empty suffix is the database itself; the other two are SQLite's side files. All three
    // go, so nothing of the old index can survive. No asset was written here, so the projects and
    // categories can only come back from vault.json.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db::db_file_path(vault_).string() + suffix);
    (void)ensure_vault_initialized(vault_);
    {
        auto db = open_db();
        (void)rebuild_index_from_disk(vault_, db);  // a rebuild reads sidecars only and keeps them
    }
    EXPECT_EQ(listing(), before);
}

TEST_F(TaxonomyAutomation, ProjectMovesDeletionsAndDanglingParents) {
    use_vault();
    {
        auto db = open_db();
        testing::add_project(db, "prj_a");
        // Builds a chain: prj_c lies in prj_b, which lies in prj_a.
        testing::add_project(db, "prj_b", std::string("prj_a"));
        testing::add_project(db, "prj_c", std::string("prj_b"));
    }
    // Moves prj_a under its grandchild, itself and its child. The padded id shows that the parent
    // is trimmed before the cycle check. The expected message says that a project cannot be moved
    // into itself or one of its subprojects.
    for (const char* target : {"prj_c", "prj_a", " prj_b "})
        EXPECT_EQ(call("cmd_update_project", {{"projectId", "prj_a"}, {"name", std::string(" N-") + target}, {"parentId", target}})
                      .text,
                  "不能将项目移动到自身或子项目内部")
            << target;
    // The trimmed name of the last call stays, in the index and in the mirror.
    EXPECT_EQ(one("SELECT name FROM projects WHERE id = 'prj_a'"), "N- prj_b");
    const auto renamed = models::read_vault_manifest(vault_).projects;
    EXPECT_TRUE(std::any_of(renamed.begin(), renamed.end(),
                            [](const auto& p) { return p.id == "prj_a" && p.name == "N- prj_b"; }));
    // Blank values act differently by field: a blank name keeps the old one, an empty colour is
    // stored as empty, and a blank parent moves the project to the top level.
    ok("cmd_update_project", {{"projectId", "prj_c"}, {"name", "  "}, {"color", ""}, {"parentId", " "}, {"description", ""}});
    EXPECT_EQ(one("SELECT name || '|' || color || '|' || COALESCE(parent_id, '<root>') FROM projects WHERE id = 'prj_c'"),
              "prj_c||<root>");

    // The archived asset is there because deleting a project must also clear it from assets that
    // are archived, in the index and in the sidecar.
    auto archived = testing::image_meta("ast_archived");
    archived.organization.project_id = "prj_b";
    archived.organization.project_ids = {"prj_b"};
    archived.organization.is_archived = true;
    auto live = testing::image_meta("ast_live");
    live.organization.project_id = "prj_b";
    const fs::path archived_dir = write_asset(archived);
    write_asset(live);
    index_sidecars();
    // Puts prj_c back under prj_b, so that the deletion below leaves it with a parent that is
    // gone.
    ok("cmd_update_project", {{"projectId", "prj_c"}, {"parentId", "prj_b"}});

    auto overview = ok("cmd_delete_project", {{"projectId", "prj_b"}});
    EXPECT_EQ(overview["projects"].size(), 2u);
    EXPECT_EQ(one("SELECT COUNT(*) FROM assets WHERE project_id IS NOT NULL"), "0");
    EXPECT_EQ(one("SELECT COUNT(*) FROM asset_projects"), "0");
    const auto sidecar = models::read_sidecar(archived_dir / "meta.json");
    EXPECT_EQ(sidecar.organization.project_id, std::nullopt);
    EXPECT_TRUE(sidecar.organization.project_ids.empty());
    // The child is neither deleted nor moved up; it keeps the id of its deleted parent.
    EXPECT_EQ(one("SELECT parent_id FROM projects WHERE id = 'prj_c'"), "prj_b");
    const auto mirrored = models::read_vault_manifest(vault_).projects;
    ASSERT_EQ(mirrored.size(), 2u);
    EXPECT_TRUE(std::none_of(mirrored.begin(), mirrored.end(), [](const auto& p) { return p.id == "prj_b"; }));
    EXPECT_TRUE(fs::is_empty(intents_dir(vault_)) || !fs::exists(intents_dir(vault_)));
}

TEST_F(TaxonomyAutomation, TagRenameIsCaseSensitiveAndRewritesGroupsOnce) {
    use_vault();
    auto upper = testing::image_meta("ast_upper");
    upper.organization.tags = {"B", "x"};
    auto lower = testing::image_meta("ast_lower");
    lower.organization.tags = {"b"};
    lower.organization.is_archived = true;
    write_asset(upper);
    const fs::path lower_dir = write_asset(lower);
    index_sidecars();
    models::update_vault_manifest(vault_, [](models::VaultManifestV1& m) {
        // Renaming b to a turns {"b", "a", "b"} into three equal names, which must end as one. The
        // second group holds a capital B and must stay as it is.
        m.tag_groups.push_back({"tgp_a", "A", "#fff", {"b", "a", "b"}});
        m.tag_groups.push_back({"tgp_other", "Other", "#000", {"B"}});
    });
    const auto before = manifest_inode();

    auto out = ok("cmd_rename_or_merge_tag", {{"oldName", "b"}, {"newName", "a"}});
    // Element 1 of the answer counts changed assets. Only ast_lower carries "b"; it is archived
    // and still counted.
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(tags_in_index("ast_upper"), (std::vector<std::string>{"B", "x"}));
    EXPECT_EQ(tags_in_index("ast_lower"), std::vector<std::string>{"a"});
    EXPECT_EQ(models::read_sidecar(lower_dir / "meta.json").organization.tags, std::vector<std::string>{"a"});
    EXPECT_EQ(one("SELECT COUNT(*) FROM tags WHERE name = 'b'"), "0");
    const auto groups = models::read_vault_manifest(vault_).tag_groups;
    EXPECT_EQ(groups[0].tags, std::vector<std::string>{"a"});
    EXPECT_EQ(groups[1].tags, std::vector<std::string>{"B"});

    // vault.json is replaced (a new file) once; a name no asset and no group carries leaves it.
    const auto after = manifest_inode();
    EXPECT_NE(after, before);
    EXPECT_EQ(ok("cmd_rename_or_merge_tag", {{"oldName", "nobody"}, {"newName", "a"}})[1], 0);
    EXPECT_EQ(manifest_inode(), after);
}

TEST_F(TaxonomyAutomation, AFailingAssetStopsTheRenameAndKeepsTheOldTag) {
    use_vault();
    std::vector<fs::path> dirs;
    for (int i = 0; i < 5; ++i) {
        auto m = testing::image_meta("ast_r" + std::to_string(i));
        m.organization.tags = {"old", "keep"};
        dirs.push_back(write_asset(m));
    }
    // The new name is a tag already, so the rename is a merge that moves each asset's links
    // (a rename to a free name renames the tag's row and has no asset of its own to fail).
    auto carrier = testing::image_meta("ast_carrier");
    carrier.organization.tags = {"new"};
    write_asset(carrier);
    index_sidecars();
    models::update_vault_manifest(vault_, [](models::VaultManifestV1& m) {
        m.tag_groups.push_back({"tgp_1", "G", "#fff", {"old"}});
    });
    std::vector<std::string> order;
    {
        auto db = open_db();
        // The query has no ORDER BY on purpose of the check: it takes the order the database
        // yields these links in, and the test expects the rename to visit the assets in that
        // order.
        order = column(db, "SELECT at.asset_id FROM asset_tags at JOIN tags t ON t.id = at.tag_id WHERE t.name = 'old'");
        ASSERT_EQ(order.size(), 5u);
        // The third asset's tag links cannot be replaced.
        db.exec("CREATE TRIGGER keep_links BEFORE DELETE ON asset_tags WHEN OLD.asset_id = '" + order[2] +
                "' BEGIN SELECT RAISE(ABORT, 'links are locked'); END");
    }
    auto out = call("cmd_rename_or_merge_tag", {{"oldName", "old"}, {"newName", "new"}});
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.text.find("links are locked"), std::string::npos) << out.text;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Assets 0 and 1 are finished, 2 fails, and 3 and 4 are never reached. There is no
        // rollback of the first two.
        const bool renamed = i < 2;
        EXPECT_EQ(tags_in_index(order[i]), (std::vector<std::string>{"keep", renamed ? "new" : "old"})) << i;
        const auto dir = vault_ / "assets/2024/05" / order[i];
        // Index and sidecar must agree for each asset. An untouched sidecar still has its written
        // order, old before keep, while a rewritten one lists keep before new.
        EXPECT_EQ(models::read_sidecar(dir / "meta.json").organization.tags,
                  (renamed ? std::vector<std::string>{"keep", "new"} : std::vector<std::string>{"old", "keep"}))
            << i;
    }
    // Three assets still carry the old name, so its tag row and its entry in the group have to
    // stay.
    EXPECT_EQ(one("SELECT COUNT(*) FROM tags WHERE name = 'old'"), "1");
    EXPECT_EQ(models::read_vault_manifest(vault_).tag_groups[0].tags, std::vector<std::string>{"old"});
}

TEST_F(TaxonomyAutomation, TagsThatCannotBeReadAreNotWrittenOver) {
    use_vault();
    auto m = testing::image_meta("ast_odd");
    m.organization.tags = {"old", "mine"};
    const fs::path dir = write_asset(m);
    index_sidecars();
    {
        auto db = open_db();  // a tag whose name is not text cannot be read back as a name
        // The blob stands for a tag list that can be read only in part. Writing such a list back
        // would drop the link that could not be read.
        db.exec("INSERT INTO tags (id, name) VALUES ('tag_blob', X'00FF')");
        db.exec("INSERT INTO asset_tags (asset_id, tag_id) VALUES ('ast_odd', 'tag_blob')");
    }
    EXPECT_FALSE(call("cmd_rename_or_merge_tag", {{"oldName", "old"}, {"newName", "new"}}).ok);
    // Two links from the sidecar plus the blob's: the refused rename removed none of them.
    EXPECT_EQ(one("SELECT COUNT(*) FROM asset_tags WHERE asset_id = 'ast_odd'"), "3");
    EXPECT_EQ(models::read_sidecar(dir / "meta.json").organization.tags, (std::vector<std::string>{"old", "mine"}));
}

TEST_F(TaxonomyAutomation, AutomationSettingsAreStoredAsSent) {
    // This call comes before use_vault(), so there is no vault to store the settings in.
    EXPECT_EQ(call("cmd_save_automation_config", {{"config", {{"auto_tag", false}, {"auto_categorize", true}, {"rules", codec::json::array()}}}}).text,
              "Vault not configured");
    use_vault();
    // An empty id, an unknown project and a repeated tag are all kept as sent, and so is the same
    // rule given twice.
    const codec::json rule = {{"id", ""}, {"name", "n"}, {"enabled", true}, {"keywords", codec::json::array()},
                              {"target_project_id", "prj_unknown"}, {"add_tags", {"x", "x"}}};
    auto overview = ok("cmd_save_automation_config",
                       {{"config", {{"auto_tag", false}, {"auto_categorize", true}, {"rules", {rule, rule}}}}});
    EXPECT_TRUE(overview["vault_configured"].get<bool>());
    const auto stored = models::read_vault_manifest(vault_).automation;
    EXPECT_FALSE(stored.auto_tag);
    ASSERT_EQ(stored.rules.size(), 2u);
    EXPECT_EQ(stored.rules[1].id, "");
    EXPECT_EQ(stored.rules[1].add_tags, (std::vector<std::string>{"x", "x"}));
    // The config lacks auto_categorize and rules; a partial config is refused rather than filled
    // with defaults.
    EXPECT_FALSE(call("cmd_save_automation_config", {{"config", {{"auto_tag", true}}}}).ok);

    fs::remove(models::vault_manifest_path(vault_));
    // The config is complete this time, so the missing manifest is what makes the call fail, and
    // saving must not create a new one.
    EXPECT_FALSE(call("cmd_save_automation_config", {{"config", {{"auto_tag", true}, {"auto_categorize", true}, {"rules", codec::json::array()}}}}).ok);
    EXPECT_FALSE(fs::exists(models::vault_manifest_path(vault_)));
    // The last stored value was false, so true here is the default used when there is no manifest
    // to read.
    EXPECT_TRUE(read_automation_config(vault_).auto_tag);
}

TEST_F(TaxonomyAutomation, TheRunRepairsOrphanIterationsAndWithdrawsOnlyManagedTags) {
    use_vault();
    // Marked as an iteration but with neither a root nor a parent, so the run turns it into
    // "ai_gen". The child below has both and keeps its origin.
    auto orphan = testing::image_meta("ast_orphan");
    orphan.origin_type = "ai_iterate";
    auto parent = testing::image_meta("ast_parent");
    auto child = testing::image_meta("ast_child");
    child.origin_type = "ai_iterate";
    child.root_asset_id = "ast_parent";
    child.lineage_parents = {{"ast_parent", "iterate"}};
    auto styled = testing::image_meta("ast_styled");
    // The first tag is one of the organiser's own and is not proposed for this asset, so it is
    // withdrawn; "my own" is the user's and stays.
    styled.organization.tags = {"极简风", "my own"};
    const fs::path orphan_dir = write_asset(orphan);
    write_asset(parent);
    write_asset(child);
    const fs::path styled_dir = write_asset(styled);
    index_sidecars();

    // The report-only pass counts the same assets and writes nothing.
    const std::string sidecar_before = testing::read_file(styled_dir / "meta.json");
    {
        auto db = open_db();
        // Two assets would change: the orphan's origin and the styled asset's tags. The real run
        // below must report the same number.
        EXPECT_EQ(count_automation_changes(vault_, db), 2u);
    }
    EXPECT_EQ(one("SELECT origin_type FROM assets WHERE id = 'ast_orphan'"), "ai_iterate");
    EXPECT_EQ(tags_in_index("ast_styled"), (std::vector<std::string>{"my own", "极简风"}));
    EXPECT_EQ(testing::read_file(styled_dir / "meta.json"), sidecar_before);

    EXPECT_EQ(ok("cmd_run_auto_organize_all"), 2);
    EXPECT_EQ(one("SELECT origin_type FROM assets WHERE id = 'ast_orphan'"), "ai_gen");
    EXPECT_EQ(models::read_sidecar(orphan_dir / "meta.json").origin_type, "ai_gen");
    EXPECT_EQ(one("SELECT origin_type FROM assets WHERE id = 'ast_child'"), "ai_iterate");
    EXPECT_EQ(tags_in_index("ast_styled"), std::vector<std::string>{"my own"});
    EXPECT_EQ(models::read_sidecar(styled_dir / "meta.json").organization.tags, std::vector<std::string>{"my own"});
    EXPECT_EQ(ok("cmd_run_auto_organize_all"), 0);  // nothing left to do
}

TEST_F(TaxonomyAutomation, AMergeIntoAnOrganiserTagIsKeptByTheNextRunEverywhereTheOldNameLived) {
    use_vault();
    // 海报 came from a rule or the user; 海报视觉 is one of the organiser's own tags.
    const auto add = [&](const std::string& id, const std::string& prompt, std::vector<std::string> tags) {
        auto m = testing::image_meta(id);
        m.prompts.user_prompt = prompt;
        m.organization.tags = std::move(tags);
        write_asset(m);
    };
    // Four situations: a prompt the rule matches, a tag with nothing to propose it, an asset
    // holding both names already, and one with another organiser tag that the merge does not
    // touch.
    add("ast_rule", "a flyer for the fair", {"海报"});
    add("ast_hand", "a quiet lake", {"海报", "mine"});
    add("ast_both", "a quiet lake", {"海报", "海报视觉"});
    add("ast_style", "a quiet lake", {"极简风"});
    index_sidecars();
    {
        auto db = open_db();
        testing::add_project(db, "prj_fair");
        // The old name also lives in a project's automatic tags, which are held in the index and
        // mirrored to vault.json.
        db.exec(R"(UPDATE projects SET auto_tags_json = '["海报","x"]' WHERE id = 'prj_fair')");
    }
    models::update_vault_manifest(vault_, [](models::VaultManifestV1& m) {
        m.automation.rules.push_back({"rul_1", "flyers", true, {"flyer"}, std::nullopt, std::nullopt, {"海报", "y"}});
        // The query names the tag in two forms, after # and as one choice of a tag: list. Both
        // must be rewritten and the other tags in it left alone.
        m.smart_folders.push_back({"smf_1", "posters", std::nullopt, "#海报 -tag:草稿 tag:插画|海报", 1});
    });

    // Three assets carried the old name: ast_rule, ast_hand and ast_both.
    EXPECT_EQ(ok("cmd_rename_or_merge_tag", {{"oldName", "海报"}, {"newName", "海报视觉"}})[1], 3);
    const auto manifest = models::read_vault_manifest(vault_);
    EXPECT_EQ(manifest.automation.rules[0].add_tags, (std::vector<std::string>{"海报视觉", "y"}));
    ASSERT_EQ(manifest.smart_folders.back().id, "smf_1");
    EXPECT_EQ(manifest.smart_folders.back().query, "#海报视觉 -tag:草稿 tag:插画|海报视觉");
    // The merge records the new name as given. Without this the run would withdraw it from
    // ast_hand, whose prompt does not call for it.
    EXPECT_EQ(manifest.given_style_tags, std::vector<std::string>{"海报视觉"});
    EXPECT_EQ(one("SELECT auto_tags_json FROM projects WHERE id = 'prj_fair'"), R"(["海报视觉","x"])");
    ASSERT_FALSE(manifest.projects.empty());
    EXPECT_EQ(manifest.projects[0].auto_tags, (std::vector<std::string>{"海报视觉", "x"}));

    EXPECT_GT(ok("cmd_run_auto_organize_all").get<int>(), 0);
    // The prompt contains "flyer", so the rule adds both of its tags. Had it kept the old name,
    // the run would bring the merged tag back.
    EXPECT_EQ(tags_in_index("ast_rule"), (std::vector<std::string>{"y", "海报视觉"}));  // the rule adds the new name
    EXPECT_EQ(tags_in_index("ast_hand"), (std::vector<std::string>{"mine", "海报视觉"}));
    EXPECT_EQ(tags_in_index("ast_both"), std::vector<std::string>{"海报视觉"});
    // The organiser's tags nobody gave are still withdrawn where it no longer proposes them.
    EXPECT_EQ(tags_in_index("ast_style"), std::vector<std::string>{});
    EXPECT_EQ(one("SELECT COUNT(*) FROM tags WHERE name = '海报'"), "0");
}

// An organiser's tag a user gives by hand, to one asset or to a batch, is theirs: the run
// never withdraws it, while one the user merely kept (it was already there) still goes.
TEST_F(TaxonomyAutomation, AnOrganiserTagGivenByHandIsKeptByTheRun) {
    use_vault();
    // The prompt gives the organiser no reason to propose these style tags, so whether a tag
    // survives depends on who gave it.
    for (const char* id : {"ast_one", "ast_batch_a", "ast_batch_b", "ast_kept"}) {
        auto m = testing::image_meta(id);
        m.prompts.user_prompt = "a quiet lake";
        // This asset has the tag before any command runs, so the later patch that lists it again
        // does not count as giving it.
        if (std::string_view(id) == "ast_kept") m.organization.tags = {"写实摄影"};
        write_asset(m);
    }
    index_sidecars();

    (void)ok("cmd_update_asset_meta", {{"patch", {{"asset_id", "ast_one"}, {"tags", {"mine", "极简风"}}}}});
    (void)ok("cmd_update_asset_meta", {{"patch", {{"asset_id", "ast_kept"}, {"tags", {"写实摄影", "x"}}}}});
    EXPECT_EQ(ok("cmd_batch_update_assets",
                 {{"batch", {{"asset_ids", {"ast_batch_a", "ast_batch_b"}}, {"add_tags", {" 国风美学 "}}}}}),
              2);
    // Names are listed in the order they were given, and the batch tag is trimmed. "mine" and "x"
    // are missing because they are not organiser tags, 写实摄影 because it was merely kept.
    EXPECT_EQ(models::read_vault_manifest(vault_).given_style_tags,
              (std::vector<std::string>{"极简风", "国风美学"}));

    (void)ok("cmd_run_auto_organize_all");
    EXPECT_EQ(tags_in_index("ast_one"), (std::vector<std::string>{"mine", "极简风"}));
    EXPECT_EQ(tags_in_index("ast_batch_a"), std::vector<std::string>{"国风美学"});
    EXPECT_EQ(tags_in_index("ast_batch_b"), std::vector<std::string>{"国风美学"});
    EXPECT_EQ(tags_in_index("ast_kept"), std::vector<std::string>{"x"});
}

TEST_F(TaxonomyAutomation, TheRunFilesByTheOrganiserWithoutReplacingProjects) {
    use_vault();
    {
        auto db = open_db();
        testing::add_project(db, "prj_mine");
        // "App UI" serves as an icon category, which the run may replace or clear. "Photos" is an
        // ordinary one that it must leave in place.
        db.exec("INSERT INTO categories (id, name, sort_order) VALUES ('cat_icons', 'App UI', 5), "
                "('cat_plain', 'Photos', 6), ('cat_proposed', 'Proposed', 7)");
    }
    struct Case {
        const char* id;
        std::optional<std::string> project;
        std::optional<std::string> category;
        const char* want_project;
        const char* want_category;
    };
    // ast_owned keeps its project and gets a category, having none. ast_loose gets a project and
    // swaps its icon category. ast_plain gets a project but keeps its category.
    const Case cases[] = {
        {"ast_owned", "prj_mine", std::nullopt, "prj_mine", "cat_proposed"},
        {"ast_loose", std::nullopt, "cat_icons", "prj_rule", "cat_proposed"},
        {"ast_plain", std::nullopt, "cat_plain", "prj_rule", "cat_plain"},
    };
    {
        auto db = open_db();
        testing::add_project(db, "prj_rule");
    }
    for (const auto& c : cases) {
        auto m = testing::image_meta(c.id);
        m.organization.project_id = c.project;
        m.organization.category_id = c.category;
        // Both are organiser tags. The first is proposed again below and stays; the second is not,
        // so it is withdrawn.
        m.organization.tags = {"写实摄影", "UI与图标"};
        write_asset(m);
    }
    index_sidecars();
    // Takes the organiser's place with a fixed answer, so the test checks how a proposal is
    // applied and not how it is reached.
    auto proposes = [](const models::AutomationConfig&, const std::vector<models::CategoryRecord>& categories,
                       const automation::AutoOrganizeInput& input) {
        EXPECT_EQ(input.media_type, "image");
        EXPECT_GE(categories.size(), 3u);
        return automation::AutoOrganizeOutcome{{"写实摄影", "proposed"}, "prj_rule", "cat_proposed"};
    };
    {
        auto db = open_db();
        EXPECT_EQ(apply_automation_to_existing_assets(vault_, db, proposes), 3u);
    }
    for (const auto& c : cases) {
        EXPECT_EQ(one(std::string("SELECT project_id || '|' || COALESCE(category_id, '<none>') FROM assets WHERE id = '") +
                      c.id + "'"),
                  std::string(c.want_project) + "|" + c.want_category)
            << c.id;
        // From {写实摄影, UI与图标} and the proposal {写实摄影, proposed}: one is kept, one withdrawn, one
        // added.
        EXPECT_EQ(tags_in_index(c.id), (std::vector<std::string>{"proposed", "写实摄影"})) << c.id;
    }

    // An icon category the organiser no longer proposes is cleared; any other stays.
    {
        auto db = open_db();
        // Puts the icon category back, since the first run replaced it with cat_proposed.
        db.exec("UPDATE assets SET category_id = 'cat_icons' WHERE id = 'ast_loose'");
        // An empty outcome proposes no tags, project or category.
        auto nothing = [](const models::AutomationConfig&, const std::vector<models::CategoryRecord>&,
                          const automation::AutoOrganizeInput&) { return automation::AutoOrganizeOutcome{}; };
        (void)apply_automation_to_existing_assets(vault_, db, nothing);
    }
    EXPECT_EQ(one("SELECT COALESCE(category_id, '<none>') FROM assets WHERE id = 'ast_loose'"), "<none>");
    EXPECT_EQ(one("SELECT category_id FROM assets WHERE id = 'ast_plain'"), "cat_plain");
    // An empty proposal does not take a project away either.
    EXPECT_EQ(one("SELECT project_id FROM assets WHERE id = 'ast_owned'"), "prj_mine");
}

}  // namespace
}  // namespace brevonix::vault
