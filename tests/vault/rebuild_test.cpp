/*
 * Runs rebuild_index_from_disk against a real vault folder and a real SQLite index. The tests
 * write sidecars and media files through the fixture, open the index, rebuild it, and read the
 * tables back as plain strings with SQL. Rows that exist only in the index must disappear, and
 * what the sidecars say must come back whatever the folder order. Some tests call the layers below
 * directly: collect_all_meta_sidecars gives the single-threaded walk order that scan_vault_assets
 * has to reproduce. Projects go into the vault manifest first and are mirrored into the index by
 * ensure_vault_initialized, because a link to an unknown project is not kept.
 */
#include "vault/rebuild.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "db/asset_detail.h"
#include "db/catalogue.h"
#include "db/conversations.h"
#include "media/sample_deck.h"
#include "models/vault_manifest.h"
#include "vault/rebuild_scan.h"
#include "vault/sidecar_walk.h"
#include "vault/vault_fixture.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;

// Holds the full SQL text of each trigger as well as its name, so a trigger that comes back with a
// changed body is noticed too. sqlite_master does not list temporary triggers, which live in a
// separate schema.
constexpr const char* kTriggers = "SELECT name || ':' || sql FROM sqlite_master WHERE type = 'trigger' ORDER BY 1";

// Starts each test from an initialised vault, so the manifest can be read and edited at once.
// Tests that add projects call ensure_vault_initialized a second time, since the call in the
// constructor ran before those projects existed.
class Rebuild : public testing::VaultFixture {
protected:
    Rebuild() { (void)ensure_vault_initialized(vault_); }

    // Everything the viewer shows of each asset, plus the conversations without their ids
    // (a rebuild gives conversation rows new ids).
    std::string library_snapshot(const std::vector<std::string>& ids) {
        // Opens its own connection on each call, so a snapshot never depends on a handle from
        // before the index was deleted.
        auto db = open_db();
        std::string all;
        for (const auto& id : ids) all += codec::compact(db::get_asset_detail(db, vault_, id, 1, "k")) + "\n";
        // Each conversation is taken by value because its id is cleared before it is turned into
        // text.
        for (auto c : db::list_conversations(db, 1, "k")) {
            c.id.clear();
            all += codec::compact(c) + "\n";
        }
        // These link tables are read directly and sorted by their text, so two rebuilds that
        // insert the same links in a different order still give equal snapshots.
        for (const char* sql : {"SELECT t.name || '@' || at.asset_id FROM asset_tags at JOIN tags t ON t.id = at.tag_id ORDER BY 1",
                                "SELECT project_id || '@' || asset_id FROM asset_projects ORDER BY 1",
                                "SELECT parent_asset_id || '>' || child_asset_id || ':' || edge_type FROM asset_edges ORDER BY 1"})
            for (const auto& v : column(db, sql)) all += v + "\n";
        return all;
    }
};

// Compares two rebuilds from the same sidecars, one into the existing index and one after the
// index was deleted. Equality alone could hide a loss that happens both times, so the first
// snapshot is also searched for known values.
TEST_F(Rebuild, ADeletedIndexComesBackWithEveryAssetEdgeTagProjectAndConversation) {
    models::update_vault_manifest(vault_, [](models::VaultManifestV1& m) {
        m.projects.push_back({.id = "prj_posters", .name = "Posters", .created_at = 1});
        m.projects.push_back({.id = "prj_print", .name = "Print", .created_at = 2});
    });
    auto root = testing::image_meta("ast_root", 1000);
    root.prompts.user_prompt = "a lighthouse at dusk";
    root.source.external_conv_id = "conv-1";
    root.source.conversation_title = "Lighthouses";
    root.organization.tags = {"coast", "night"};
    root.organization.project_id = "prj_posters";
    root.organization.project_ids = {"prj_posters", "prj_print"};
    // The category id is read from the manifest because the vault's initialisation creates it; a
    // literal here would have to follow that list.
    root.organization.category_id = models::read_vault_manifest(vault_).categories[0].id;
    root.organization.rating = 4;
    root.dominant_hex = "#c83232";
    auto child = testing::image_meta("ast_child", 2000);
    child.root_asset_id = "ast_root";
    child.origin_type = "ai_iterate";
    // The edge row is built from this list of parent and edge type; it becomes
    // ast_root>ast_child:ai_iterate in the snapshot.
    child.lineage_parents = {{"ast_root", "ai_iterate"}};
    // Same conversation as the root, but no title is set here. The snapshot must still show
    // Lighthouses, so the child's sidecar may not wipe the title the root gave.
    child.source.external_conv_id = "conv-1";
    child.organization.tags = {"coast"};
    child.organization.is_cover = true;
    // The sidecar holds the localised word, while the asset detail must show ready; the search
    // further down checks that mapping.
    child.organization.workflow_status = "定稿";
    auto text = testing::image_meta("ast_text", 3000);
    text.media_type = "code";
    text.file_name = "main.py";
    text.mime_type = "text/x-python";
    text.code_language = "python";
    text.extracted_text = "print('hi')";
    write_asset(root);
    write_asset(child);
    write_asset(text, "print('hi')\n");
    (void)ensure_vault_initialized(vault_);  // mirrors the projects, then builds the index from the sidecars

    {
        auto db = open_db();
        EXPECT_EQ(rebuild_index_from_disk(vault_, db), 3u);
    }
    const std::vector<std::string> ids{"ast_root", "ast_child", "ast_text"};
    // Every entry in the snapshot ends with a newline, so a search text with a newline on both
    // sides matches a whole line and not part of a longer one.
    const std::string before = library_snapshot(ids);
    // The first rebuild itself must hold what the sidecars say.
    for (const char* expected : {"\ncoast@ast_child\n", "\nprj_print@ast_root\n", "\nast_root>ast_child:ai_iterate\n",
                                 "\"title\":\"Lighthouses\"", "\"workflow_status\":\"ready\""})
        EXPECT_NE(before.find(expected), std::string::npos) << expected;

    // The index lives in this cache folder, so removing it leaves only the manifest, sidecars and
    // media to rebuild from.
    fs::remove_all(db::local_cache_dir(vault_));
    (void)ensure_vault_initialized(vault_);
    EXPECT_EQ(library_snapshot(ids), before);
}

// When two sidecars claim one id, creation time decides and not the order in which they are found.
// The loser must leave no tag, project link or colour behind.
TEST_F(Rebuild, OfTwoSidecarsWithOneIdTheLaterCreationWins) {
    models::update_vault_manifest(vault_, [](models::VaultManifestV1& m) {
        m.projects.push_back({.id = "prj_old", .name = "Old", .created_at = 1});
        m.projects.push_back({.id = "prj_new", .name = "New", .created_at = 2});
    });
    (void)ensure_vault_initialized(vault_);  // mirrors the projects
    // The second pass rebuilds over the result of the first, so it also shows that old rows are
    // cleared before new ones go in.
    for (bool later_first : {true, false}) {
        auto early = testing::image_meta("ast_dup", 1000);
        early.organization.title = "early";
        early.organization.tags = {"old-tag"};
        early.organization.project_id = "prj_old";
        auto late = testing::image_meta("ast_dup", 5000);
        late.organization.title = "late";
        // Given twice, once with spaces, and a blank name: one link.
        late.organization.tags = {"new-tag", " new-tag ", ""};
        // The primary project listed again with spaces, and a project that does not exist.
        late.organization.project_id = "prj_new";
        // Three entries plus the primary project end as one link: the spaces are trimmed, the
        // repeats of prj_new collapse, and prj_gone is dropped because the manifest does not have
        // it.
        late.organization.project_ids = {" prj_new ", "prj_gone", "prj_new"};
        // Folder names decide the listing order, so both discovery orders are tried.
        fs::remove_all(vault_ / "assets");
        write_asset(later_first ? late : early, testing::small_png(), "assets/2024/05/a");
        write_asset(later_first ? early : late, testing::small_png(), "assets/2024/05/b");
        auto db = open_db();
        // The return value counts the sidecars taken in, not the rows left: two sidecars here, one
        // row in assets.
        EXPECT_EQ(rebuild_index_from_disk(vault_, db), 2u);
        EXPECT_EQ(column(db, "SELECT title FROM assets"), std::vector<std::string>{"late"});
        // Joining from asset_tags means only links are checked, so old-tag must have lost its link
        // to ast_dup.
        EXPECT_EQ(column(db, "SELECT t.name FROM asset_tags at JOIN tags t ON t.id = at.tag_id"),
                  std::vector<std::string>{"new-tag"});
        EXPECT_EQ(column(db, "SELECT asset_id || ':' || project_id FROM asset_projects"),
                  std::vector<std::string>{"ast_dup:prj_new"});
        // The replaced row leaves no colour of its own behind.
        testing::expect_colour_table_consistent(db);
    }
}

// Ids that share a long beginning, one of them the beginning of all the others, and two that
// differ only far in: each repeated id is still found, and its later row wins.
TEST_F(Rebuild, RepeatedIdsAreFoundHoweverFarInTheyDiffer) {
    // A new folder for each call, because sidecars with the same id must lie side by side and not
    // overwrite each other.
    int folder = 0;
    // The same text serves as title and tag, so the queries below can tell which of two sidecars
    // won in both assets and asset_tags.
    auto add = [&](const std::string& id, std::int64_t created, const std::string& tag) {
        auto m = testing::image_meta(id, created);
        m.organization.title = tag;
        m.organization.tags = {tag};
        write_asset(m, testing::small_png(), "assets/2024/05/f" + std::to_string(folder++));
    };
    // This id is a prefix of all the longer ones, so a comparison that stops at the shorter length
    // would wrongly treat them as equal.
    add("ast_x", 1000, "short");
    add("ast_xyzzyplugh_000001", 2000, "one-early");
    // Differs from its neighbours only in the last character, so a lookup that compares just a
    // leading part would merge the two.
    add("ast_xyzzyplugh_000002", 3000, "two");
    add("ast_xyzzyplugh_000001", 4000, "one-late");
    add("ast_x", 5000, "short-late");
    auto db = open_db();
    // Five sidecars with three distinct ids: ast_x is replaced at 5000 and the id ending in 1 at
    // 4000, while the one ending in 2 stays.
    EXPECT_EQ(rebuild_index_from_disk(vault_, db), 5u);
    EXPECT_EQ(column(db, "SELECT id || ':' || title FROM assets ORDER BY id"),
              (std::vector<std::string>{"ast_x:short-late", "ast_xyzzyplugh_000001:one-late",
                                        "ast_xyzzyplugh_000002:two"}));
    EXPECT_EQ(column(db, "SELECT asset_id || ':' || t.name FROM asset_tags at JOIN tags t ON t.id = at.tag_id "
                         "ORDER BY 1"),
              (std::vector<std::string>{"ast_x:short-late", "ast_xyzzyplugh_000001:one-late",
                                        "ast_xyzzyplugh_000002:two"}));
}

// Here the ids differ and the shared external file id makes the two sidecars rivals, so the whole
// earlier asset must go, with its tag, project link, colour and full-text entry.
TEST_F(Rebuild, OfTwoSidecarsWithOneExternalFileTheLaterCreationWins) {
    models::update_vault_manifest(vault_, [](models::VaultManifestV1& m) {
        m.projects.push_back({.id = "prj_a", .name = "A", .created_at = 1});
    });
    (void)ensure_vault_initialized(vault_);  // mirrors the project
    auto early = testing::image_meta("ast_early", 1000);
    early.source.external_file_id = "file-1";
    early.organization.tags = {"old-tag"};
    early.organization.project_ids = {"prj_a"};
    // Gives the losing asset a colour of its own, so the colour table check at the end has
    // something that must have been removed.
    early.dominant_hex = "#102030";
    auto late = testing::image_meta("ast_late", 5000);
    late.source.external_file_id = "file-1";
    late.organization.tags = {"new-tag"};
    // The winner lies in the folder listed first, so a rule of last one found wins would keep the
    // wrong asset.
    write_asset(late, testing::small_png(), "assets/2024/05/a");
    write_asset(early, testing::small_png(), "assets/2024/05/b");
    write_asset(testing::image_meta("ast_other", 3000), testing::small_png(), "assets/2024/05/c");
    auto db = open_db();
    EXPECT_EQ(rebuild_index_from_disk(vault_, db), 3u);
    // Row order follows creation time, 3000 before 5000, although folder a with ast_late is listed
    // before folder c.
    EXPECT_EQ(column(db, "SELECT id FROM assets ORDER BY rowid"), (std::vector<std::string>{"ast_other", "ast_late"}));
    EXPECT_EQ(column(db, "SELECT asset_id || ':' || t.name FROM asset_tags at JOIN tags t ON t.id = at.tag_id"),
              std::vector<std::string>{"ast_late:new-tag"});
    // The winner names no project, so the link to prj_a must vanish with the earlier asset and not
    // pass to the later one.
    EXPECT_EQ(column(db, "SELECT asset_id || ':' || project_id FROM asset_projects"), std::vector<std::string>{});
    testing::expect_colour_table_consistent(db);
    testing::expect_fts_consistent(db);
}

// A parent without a sidecar costs only its own edge; the child and its other edges are kept.
TEST_F(Rebuild, AnEdgeToAMissingParentDoesNotDropTheEdgesAfterIt) {
    write_asset(testing::image_meta("ast_a"), testing::small_png(), "assets/2024/05/a");
    write_asset(testing::image_meta("ast_b"), testing::small_png(), "assets/2024/05/b");
    auto child = testing::image_meta("ast_c");
    // The missing parent stands in the middle on purpose: giving up at the first bad edge would
    // leave ast_a and lose ast_b.
    child.lineage_parents = {{"ast_a", "oa_compose"}, {"ast_gone", "oa_compose"}, {"ast_b", "oa_compose"}};
    write_asset(child, testing::small_png(), "assets/2024/05/c");
    auto db = open_db();
    EXPECT_EQ(rebuild_index_from_disk(vault_, db), 3u);
    EXPECT_EQ(column(db, "SELECT parent_asset_id FROM asset_edges WHERE child_asset_id = 'ast_c' ORDER BY 1"),
              (std::vector<std::string>{"ast_a", "ast_b"}));
}

TEST_F(Rebuild, SidecarsNamingFilesOutsideTheirFolderOrTheVaultAreSkipped) {
    // A real picture next to the vault folder, so when the link to it is refused, the cause cannot
    // be a missing or unreadable file.
    testing::write_file(tmp_ / "secret.png", testing::small_png());
    int n = 0;
    // A stored name has to be a plain file name in the sidecar's own folder. The list breaks that
    // by climbing up, by an absolute path, by a subfolder, by naming the parent and by being
    // empty.
    for (const char* name : {"../../../../secret.png", "/etc/passwd", "sub/picture.png", "..", ""}) {
        auto m = testing::image_meta("ast_bad_" + std::to_string(n++));
        m.file_name = name;
        write_asset(m);
    }
    // A stored file that is a link to a file elsewhere is not the vault's either.
    auto linked = testing::image_meta("ast_link");
    auto dir = write_asset(linked);
    // The fixture has already written picture.png, and create_symlink fails if the path exists.
    fs::remove(dir / "picture.png");
    fs::create_symlink(tmp_ / "secret.png", dir / "picture.png");
    write_asset(testing::image_meta("ast_good"));

    auto db = open_db();
    // Seven sidecars are on disk, five with bad names, one with a linked file and one good; only
    // the good one is counted.
    EXPECT_EQ(rebuild_index_from_disk(vault_, db), 1u);
    EXPECT_EQ(column(db, "SELECT id FROM assets"), std::vector<std::string>{"ast_good"});
    // No thumbnail may exist either, since making one would mean copying content from outside the
    // vault into the cache.
    EXPECT_FALSE(fs::exists(thumb_of("ast_link")));
}

TEST_F(Rebuild, TheWalkSkipsWorkingFoldersAndEndsOnALinkCycle) {
    write_asset(testing::image_meta("ast_a"));
    write_asset(testing::image_meta("ast_w"), testing::small_png(), "assets/2024/05/ast_a/working");
    // The link points back to a folder above itself, so a walk that did not remember where it had
    // been would go down it again and again.
    fs::create_symlink(vault_ / "assets", vault_ / "assets/2024/loop");
    const auto found = collect_all_meta_sidecars(vault_ / "assets");
    // Has to be an ASSERT, because the next line reads found[0] and an empty result would be out
    // of range.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], vault_ / "assets/2024/05/ast_a/meta.json");
    auto db = open_db();
    EXPECT_EQ(rebuild_index_from_disk(vault_, db), 1u);
}

// The rebuild reads the folders on several threads; its order (which decides the winner of two
// sidecars with one id and the same creation time) must be the single-threaded walk's.
TEST_F(Rebuild, TheThreadedScanFindsTheWalksSidecarsInTheWalksOrder) {
    int n = 0;
    for (const char* folder : {"assets/2023/01/a", "assets/2023/01/b", "assets/2023/02/c", "assets/2024/05/d",
                               "assets/2024/05/d/variants/e", "assets/loose", "assets/2024/11/f", "assets/2024/11/g"})
        write_asset(testing::image_meta("ast_" + std::to_string(n++)), testing::small_png(), folder);
    // Valid only as a file name: the walk lists it because it is called meta.json, and the scan is
    // the one to notice that it does not parse.
    fs::create_directories(vault_ / "assets/2024/05/d/variants/e/broken");
    testing::write_file(vault_ / "assets/2024/05/d/variants/e/broken/meta.json", "{ not json");
    // A folder outside the vault, linked in: walked, but its file is not the vault's.
    write_asset(testing::image_meta("ast_linked"), testing::small_png(), "../elsewhere/x");
    fs::create_symlink(tmp_ / "elsewhere", vault_ / "assets/2023/linked");
    // A month of many assets, whose sidecars are read ahead and taken several at a time.
    for (int i = 0; i < 40; ++i)
        write_asset(testing::image_meta("ast_m" + std::to_string(i)), testing::small_png(),
                    "assets/2022/06/m" + std::to_string(i));

    std::vector<std::string> walk;
    for (const auto& p : collect_all_meta_sidecars(vault_ / "assets")) walk.push_back(p.parent_path().string());
    // Eight folders from the list, the broken one, the linked one and forty in the month make 50.
    ASSERT_EQ(walk.size(), 50u);
    for (unsigned threads : {1u, 4u}) {
        std::vector<std::string> scanned;
        const ScannedVault scan = scan_vault_assets(vault_, tmp_ / "no-thumbs", threads);
        for (const ScannedAsset& a : scan) {
            const std::string folder = scan.folder(a);
            scanned.push_back(folder);
            // The broken sidecar comes with its problem, and with nothing else.
            const bool broken = fs::path(folder).filename() == "broken";
            EXPECT_EQ(a.problem, broken ? SidecarProblem::not_json : SidecarProblem::none) << folder;
            if (broken) {
                EXPECT_TRUE(a.id.empty() && !a.stored && a.link_count == 0);
            }
        }
        // Compares whole vectors, so a different order fails even when the same folders were
        // found.
        EXPECT_EQ(scanned, walk) << threads << " threads";
    }

    // A folder reached twice through a link: the first path in walk order counts.
    fs::create_symlink(vault_ / "assets/2024", vault_ / "assets/2023/again");
    walk.clear();
    for (const auto& p : collect_all_meta_sidecars(vault_ / "assets")) walk.push_back(p.parent_path().string());
    std::vector<std::string> scanned;
    const ScannedVault scan = scan_vault_assets(vault_, tmp_ / "no-thumbs", 4);
    for (const ScannedAsset& a : scan) {
        scanned.push_back(scan.folder(a));
        if (a.problem == SidecarProblem::none) {
            // The linked sidecar parses without a problem, yet stored is false for it because its
            // media file really lies outside the vault.
            EXPECT_EQ(a.stored, a.id != "ast_linked") << scan.folder(a);
        }
    }
    EXPECT_EQ(scanned, walk);
}

// An asset's folder may hold folders of its own (working files, variants): the asset is kept
// however many there are, on one thread or several.
TEST_F(Rebuild, AnAssetFolderWithManySubfoldersKeepsItsAsset) {
    write_asset(testing::image_meta("ast_parent"), testing::small_png(), "assets/2024/05/p");
    // Only work7 gets a sidecar below; the other folders are there for their number, to give the
    // scan much to do inside one asset.
    for (int i = 0; i < 40; ++i) fs::create_directories(vault_ / ("assets/2024/05/p/work" + std::to_string(i)));
    write_asset(testing::image_meta("ast_child"), testing::small_png(), "assets/2024/05/p/work7");
    for (unsigned threads : {1u, 4u}) {
        std::vector<std::string> ids;
        // The scan is a temporary that lives until the loop ends, so each id is copied into a
        // string of its own.
        for (const ScannedAsset& a : scan_vault_assets(vault_, tmp_ / "no-thumbs", threads)) ids.emplace_back(a.id);
        // Sorted because only presence matters here; the order is checked in the test before.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<std::string>{"ast_child", "ast_parent"})) << threads << " threads";
    }
}

// Checks the full-text index twice: its content right after the rebuild, then its triggers through
// an ordinary update and delete.
TEST_F(Rebuild, TheFullTextIndexIsRefilledAndKeptInStepAfterwards) {
    auto a = testing::image_meta("ast_a", 1000);
    a.prompts.user_prompt = "a lighthouse at dusk";
    auto b = testing::image_meta("ast_b", 2000);
    b.organization.title = "harbour cranes";
    write_asset(a);
    write_asset(b);
    auto db = open_db();
    // This row has no sidecar, so the rebuild must drop it; the count of 2 covers only what is on
    // disk.
    testing::insert_asset(db, {.id = "ast_stale"});
    const auto triggers = column(db, kTriggers);
    ASSERT_EQ(rebuild_index_from_disk(vault_, db), 2u);
    EXPECT_EQ(column(db, kTriggers), triggers);
    // Joins on rowid, so a hit needs a full-text entry that points at the right asset row. The
    // words are pasted into the SQL and must not contain quotes.
    auto match = [&](const char* words) {
        return column(db, std::string("SELECT a.id FROM assets_fts f JOIN assets a ON a.rowid = f.rowid "
                                      "WHERE assets_fts MATCH '") + words + "' ORDER BY 1");
    };
    EXPECT_EQ(match("lighthouse"), std::vector<std::string>{"ast_a"});
    EXPECT_EQ(match("cranes"), std::vector<std::string>{"ast_b"});
    // This insert is a command to SQLite and adds no row; it checks the full-text index and raises
    // an error if that is damaged.
    EXPECT_NO_THROW(db.exec("INSERT INTO assets_fts(assets_fts) VALUES('integrity-check')"));
    // The index's own triggers are back: later edits reach the full-text index.
    db.exec("UPDATE assets SET title = 'stormy pier' WHERE id = 'ast_b'");
    db.exec("DELETE FROM assets WHERE id = 'ast_a'");
    EXPECT_EQ(match("cranes"), std::vector<std::string>{});
    EXPECT_EQ(match("pier"), std::vector<std::string>{"ast_b"});
    EXPECT_EQ(match("lighthouse"), std::vector<std::string>{});
}

TEST_F(Rebuild, TheLineageFamilySummaryIsRefilledAndKeptInStepAfterwards) {
    auto root = testing::image_meta("ast_root", 1000);
    root.organization.project_ids = {"prj_a"};
    auto child = testing::image_meta("ast_child", 2000);
    child.root_asset_id = "ast_root";
    child.lineage_parents = {{"ast_root", "ai_iterate"}};
    auto loner = testing::image_meta("ast_loner", 3000);
    write_asset(root);
    write_asset(child);
    write_asset(loner);
    auto db = open_db();
    testing::insert_asset(db, {.id = "ast_stale_a"});
    // Together with ast_stale_a this forms a family without sidecars; if it survived, the chain
    // count below would be 2.
    testing::insert_asset(db, {.id = "ast_stale_b", .root = "ast_stale_a"});
    ASSERT_EQ(rebuild_index_from_disk(vault_, db), 3u);
    // Only ast_root with ast_child counts as a chain; ast_loner has no relative.
    EXPECT_EQ(db::count_lineage_chains(db), 1);
    testing::expect_lineage_families_consistent(db);
    // The summary's own triggers are back: a later archive reaches it.
    db.exec("UPDATE assets SET is_archived = 1 WHERE id = 'ast_child'");
    // Archiving the child leaves the root as the only active member, and a single asset is no
    // chain.
    EXPECT_EQ(db::count_lineage_chains(db), 0);
    testing::expect_lineage_families_consistent(db);
}

// Each asset carries a few unusual sidecar values, and the queries show what ends up in the
// columns.
TEST_F(Rebuild, RowValuesFollowTheSidecarRules) {
    models::update_vault_manifest(vault_, [](models::VaultManifestV1& m) {
        m.projects.push_back({.id = "prj_live", .name = "Live", .created_at = 1});
    });
    auto image = testing::image_meta("ast_img");
    image.asset_kind = "";
    image.source.canonical_url = " https://example.com/p ";
    // The number under ocr_text is not a string, so that column stays null; the caption beside it
    // is text and is taken.
    image.extra_meta = codec::json{{"ocr_text", 42}, {"ai_caption", "a red square"}};
    // Not in the manifest, so the row gets a null project while the image itself is kept.
    image.organization.project_id = "prj_gone";
    auto video = testing::image_meta("ast_vid");
    video.media_type = "video";
    video.file_name = "clip.mp4";
    video.mime_type = "video/mp4";
    video.source.external_conv_id = "c1";
    video.source.canonical_url = "https://example.com/c1";
    video.organization.project_id = "prj_live";
    auto deck = testing::image_meta("ast_deck");
    deck.media_type = "presentation";
    // The upper-case extension must not keep the presentation from getting its thumbnail.
    deck.file_name = "Pitch.PPTX";
    deck.mime_type = "application/vnd.openxmlformats-officedocument.presentationml.presentation";
    write_asset(image);
    write_asset(video, "not really a video");
    write_asset(deck, media_multimodal::build_test_pptx_bytes({{"Title", {"point"}}}));
    (void)ensure_vault_initialized(vault_);  // mirrors the project

    auto db = open_db();
    ASSERT_EQ(rebuild_index_from_disk(vault_, db), 3u);
    // Gives one value per asset in a fixed order, with a null column shown as <null>.
    auto row = [&](const std::string& sql) { return column(db, sql + " FROM assets ORDER BY id"); };
    // Rows in id order: ast_deck, ast_img, ast_vid.
    EXPECT_EQ(row("SELECT asset_kind"), (std::vector<std::string>{"primary", "primary", "primary"}));
    EXPECT_EQ(row("SELECT workflow_status"), (std::vector<std::string>{"draft", "draft", "draft"}));
    // The page address stands in for the source only when no conversation holds it.
    EXPECT_EQ(row("SELECT source_url"), (std::vector<std::string>{"<null>", "https://example.com/p", "<null>"}));
    EXPECT_EQ(row("SELECT ocr_text"), (std::vector<std::string>{"<null>", "<null>", "<null>"}));
    EXPECT_EQ(row("SELECT ai_caption"), (std::vector<std::string>{"<null>", "a red square", "<null>"}));
    EXPECT_EQ(row("SELECT project_id"), (std::vector<std::string>{"<null>", "<null>", "prj_live"}));
    EXPECT_EQ(row("SELECT thumb_rel_path"),
              (std::vector<std::string>{"thumbs/ast_deck.webp", "thumbs/ast_img.webp", "<null>"}));
    EXPECT_TRUE(fs::exists(thumb_of("ast_img")));
    // Only the video names a conversation, so there is exactly one.
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM conversations"), std::vector<std::string>{"1"});
}

// The rebuild is all or nothing: an error partway must bring back the old rows and the triggers.
TEST_F(Rebuild, AFailureLeavesTheIndexAsItWas) {
    write_asset(testing::image_meta("ast_1", 1000));
    auto db = open_db();
    ASSERT_EQ(rebuild_index_from_disk(vault_, db), 1u);
    write_asset(testing::image_meta("ast_2", 2000));
    write_asset(testing::image_meta("ast_3", 3000));
    // A temporary trigger belongs to this connection only and is missing from the kTriggers list.
    // It refuses the asset created last, so the failure comes when the rebuild is already well
    // under way.
    db.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON assets WHEN new.id = 'ast_3' "
            "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    const auto triggers = column(db, kTriggers);
    try {
        (void)rebuild_index_from_disk(vault_, db);
        ADD_FAILURE() << "the rebuild reported success";
    } catch (const AppError& e) {
        // The text raised inside SQLite has to reach the caller in the AppError.
        EXPECT_NE(std::string(e.what()).find("disk says no"), std::string::npos);
    }
    // A second connection sees only committed data, so this shows what other users of the index
    // would find.
    auto other = open_db();
    EXPECT_EQ(column(other, "SELECT id FROM assets"), std::vector<std::string>{"ast_1"});
    EXPECT_EQ(column(db, kTriggers), triggers);
}

// No sidecars is a valid state and not an error: the rebuild returns 0 and clears the rows instead
// of keeping the old ones.
TEST_F(Rebuild, AnEmptyAssetsFolderEmptiesTheIndex) {
    auto db = open_db();
    testing::insert_asset(db, {.id = "ast_stale"});
    EXPECT_EQ(rebuild_index_from_disk(vault_, db), 0u);
    EXPECT_TRUE(column(db, "SELECT id FROM assets").empty());
}

}  // namespace
}  // namespace brevonix::vault
