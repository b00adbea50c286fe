/*
 * Builds small Eagle libraries on disk, imports them into a temporary vault and reads the result
 * back from the places that must agree: database rows, meta.json sidecars, tag groups, smart
 * folders and the vault log. The tests call the import functions directly or go through the
 * command table, which also changes the shared state and sends events to the shell. Several of
 * them use the same library of items A1 to A7, so a change to it shifts the expected counts in
 * each of those tests. The push tests first import its photo, then send it to a loopback HTTP
 * server that stands in for Eagle.
 */
#include "imports/eagle_import.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "catalogue/collections.h"
#include "common/errors.h"
#include "db/cache_dir.h"
#include "imports/eagle_commands.h"
#include "imports/eagle_library_fixture.h"
#include "imports/eagle_taxonomy.h"
#include "catalogue/collection_writers.h"
#include "support/loopback_http_server.h"
#include "vault/command_fixture.h"

namespace brevonix::eagle_import {
namespace {

namespace fs = std::filesystem;
using codec::json;
using testing::EagleItemSpec;

// Gives each test its own open vault with the Eagle commands registered, so that ok and call can
// reach them by name. The helpers open the database anew for each query and so see what an import
// has just committed.
class EagleImport : public testing::CommandFixture {
protected:
    EagleImport() {
        register_eagle_commands(table);
        use_vault();
    }
    // First value of the result. A query that finds no row gives "<no row>", so a missing asset is
    // not mistaken for an empty column.
    std::string value(const std::string& sql) {
        auto db = open_db();
        auto values = column(db, sql);
        return values.empty() ? "<no row>" : values.front();
    }
    std::vector<std::string> values(const std::string& sql) {
        auto db = open_db();
        return column(db, sql);
    }
    // The sidecar lies in the same folder as the asset's file, so its place is worked out from
    // file_rel_path. The id must belong to a stored asset, or the path ends up at the vault root.
    json meta_of(const std::string& asset_id) {
        const std::string rel = value("SELECT file_rel_path FROM assets WHERE id = '" + asset_id + "'");
        return json::parse(testing::read_file(vault_ / fs::path(rel).parent_path() / "meta.json"));
    }
    // The library of most tests: two folders (one nested), tag groups, smart folders (one that
    // cannot be expressed), and items of every kind the import meets.
    testing::EagleLibraryWriter library(const fs::path& where) {
        testing::EagleLibraryWriter lib(where);
        // " Posters " and "Posters" are the same name once trimmed, so fA and fC share a project.
        // The tag lists hold blanks, duplicates and padded names on purpose, and "Colours" and
        // "colours" differ just in case.
        lib.root_meta(json::parse(R"({
          "folders": [{"id":"fA","name":" Posters ","description":"Poster work","iconColor":"blue","color":"red",
                       "tags":[" p ","","q","p"],"children":[{"id":"fB","name":"Drafts","password":"secret"}]},
                      {"id":"fC","name":"Posters"}],
          "tagsGroups": [{"id":" 42 ","name":"Colours","tags":[" red ","blue",""],"color":"green"},
                         {"name":"colours","tags":["teal"]}],
          "smartFolders": [{"id":"s1","name":"Best","conditions":[{"match":"AND","rules":[
                             {"property":"rating","method":">=","value":4,"$$hashKey":"object:30"}],"$$hashKey":"object:29"}],
                            "children":[{"id":"s2","name":"Kids","conditions":[{"rules":[{"property":"tags","method":"contain","value":"kid"}]}]}]},
                           {"id":"s3","name":"Odd","conditions":[{"rules":[{"property":"folder","value":"x"}]}]}]
        })"));
        // A1 goes past the limits: seven stars, a folder id "nope" that does not exist, one
        // comment with a region, which becomes an annotation, and one with a duration, which
        // becomes a line in the notes.
        lib.item({"A1", json::parse(R"({"name":"Photo","tags":["sun"," sea "],"folders":["fA","fB","nope"],"star":7,
                    "annotation":"Shot at dawn","palettes":[{"color":[255,0,0],"ratio":50},{"color":"#00FF00","ratio":20}],
                    "comments":[{"id":"c1","x":0.1,"y":0.2,"width":0.3,"height":0.3,"annotation":"crop here"},
                                {"duration":65,"content":"hi"}]})"),
                  "", testing::numbered_png(1)});
        // A bookmark without a file of its own and with an empty address; it is still imported, as
        // a Markdown document.
        lib.item({"A2", json::parse(R"({"name":"Site a/b","ext":"url","url":""})"), "", "", false});
        lib.item({"A3", json::parse(R"({"name":"Gone","isDeleted":true,"deletedTime":1700000000000})"), "",
                  testing::numbered_png(3)});
        // No original is written for this one, so it counts as failed and is named in the
        // warnings.
        lib.item({"A4", json::parse(R"({"name":"Lost"})"), "", ""});
        lib.item({"A5", json::object(), "", testing::numbered_png(5)});
        // Written after item(), over the metadata made there: the original exists but the JSON is
        // cut off.
        testing::write_file(lib.root() / "images" / "A5.info" / "metadata.json", R"({"id":"A5",)");
        // A6 and A7 have no metadata and enter no count: two imported, one deleted and two failed
        // make five, which are A1 to A5.
        fs::create_directories(lib.root() / "images" / "A6.info");
        fs::create_directories(lib.root() / "images" / "A7.INFO");
        return lib;
    }
};

TEST_F(EagleImport, FoldersBecomeNestedProjects) {
    auto db = open_db();
    std::vector<EagleFolderNode> folders(2);
    folders[0] = {"a", "A", std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, {}};
    // Under A, "C" and " C " are equal after trimming. The password on the first brings a warning
    // and does not keep the folder out.
    folders[0].children = {{"b", "B", " desc ", std::nullopt, std::nullopt, {}, std::nullopt, {}},
                           {"c", "C", std::nullopt, std::nullopt, std::nullopt, {}, " pw ", {}},
                           {"c2", " C ", std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, {}}};
    folders[1] = {"d", "  ", std::nullopt, std::nullopt, "orange", {}, std::nullopt, {}};
    // Filled by the call with the project id for each Eagle folder id; it is how an item's folder
    // ids can be turned into projects.
    std::map<std::string, std::string> map;
    std::uint64_t created = 0;
    std::vector<std::string> warnings;
    create_nested_projects_recursive(folders, std::nullopt, db, map, created, warnings);
    // Five folders go in, but c2 joins the project of c, so four are created.
    EXPECT_EQ(created, 4u);
    EXPECT_EQ(map.at("c"), map.at("c2"));  // same-name siblings share one project
    // For a top project parent_id is NULL, the comparison gives NULL and COALESCE turns it into
    // 'top'; a child of A gives 1. The order starts again at 0 under each parent, and the blank
    // name of d is replaced by a default.
    EXPECT_EQ(column(db, "SELECT name || ':' || COALESCE(parent_id = '" + map.at("a") +
                             "', 'top') || ':' || sort_order FROM projects WHERE id LIKE 'prj_%' ORDER BY rowid"),
              (std::vector<std::string>{"A:top:0", "B:1:0", "C:1:1", "Eagle 文件夹:top:1"}));
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Eagle 文件夹「C」原带密码保护，已作为普通项目导入（翠隼当前不设单文件夹密码锁）"}));
    EXPECT_EQ(column(db, "SELECT color FROM projects WHERE id = '" + map.at("d") + "'").front(), "#d9825b");

    // Again: nothing new; an empty description is filled, a set one kept; a full warning list stays full.
    db.exec("UPDATE projects SET description = 'mine' WHERE name = 'A'");
    folders[0].description = "theirs";
    // Sixteen entries are the limit. Folder c would bring its password warning again, so an
    // unchanged size shows that the limit holds here too.
    warnings.assign(16, "w");
    created = 0;
    create_nested_projects_recursive(folders, std::nullopt, db, map, created, warnings);
    EXPECT_EQ(created, 0u);
    EXPECT_EQ(warnings.size(), 16u);
    EXPECT_EQ(column(db, "SELECT description FROM projects WHERE name = 'A'").front(), "mine");
    EXPECT_EQ(column(db, "SELECT description FROM projects WHERE name = 'B'").front(), "desc");
}

TEST_F(EagleImport, WholeLibraryThenAgain) {
    // The vault already has a group and a search whose names differ from Eagle's in letter case
    // alone. The import must extend the group and leave the search as it is.
    vault::save_tag_groups(vault_, {models::TagGroupRecord{"tg_mine", "colours", "#111111", {"red"}}});
    vault::upsert_smart_folder(vault_, models::SmartFolderRecord{"smf_mine", "best", std::nullopt, "#x", 1});
    auto lib = library(tmp_ / "Studio.library");
    const EagleImportReport report = import_eagle_library(lib.root().string(), vault_, {});

    EXPECT_EQ(report.imported_count, 2u);  // the photo and the bookmark
    EXPECT_EQ(report.skipped_deleted_count, 1u);
    EXPECT_EQ(report.failed_count, 2u);  // the lost original and the broken metadata
    EXPECT_EQ(report.deduplicated_count, 0u);
    EXPECT_EQ(report.created_projects_count, 2u);  // Posters (twice the same name) and Drafts
    EXPECT_EQ(report.migrated_tag_groups_count, 2u);  // both Eagle groups extend the vault's "colours"
    EXPECT_EQ(report.migrated_smart_folders_count, 1u);  // "Best" exists already, "Odd" cannot be expressed
    EXPECT_EQ(report.migrated_comments_count, 2u);
    // The order is folders, smart folders, items. The broken metadata of A5 adds to the failed
    // count but not to this list.
    EXPECT_EQ(report.warnings, (std::vector<std::string>{
                                   "Eagle 文件夹「Drafts」原带密码保护，已作为普通项目导入（翠隼当前不设单文件夹密码锁）",
                                   "智能文件夹「Odd」包含暂不支持自动转译的条件规则，已跳过",
                                   "跳过缺少原件的条目：Lost",
                               }));
    ASSERT_EQ(report.imported_asset_ids.size(), 2u);
    EXPECT_EQ(report.target_vault_path, vault_.string());

    // Ids come in the order of the items, so the first is the photo A1 and the second the bookmark
    // A2.
    const std::string photo = report.imported_asset_ids[0];
    // The seven stars are held down to the highest rating, 5, and the item is also marked as a
    // favourite.
    EXPECT_EQ(value("SELECT rating || ':' || is_favorite || ':' || provider FROM assets WHERE id = '" + photo + "'"),
              "5:1:eagle");
    // Its own tags, beside the folder project's automatic ones.
    const auto tags = values("SELECT t.name FROM tags t JOIN asset_tags x ON x.tag_id = t.id WHERE x.asset_id = '" +
                             photo + "' ORDER BY t.name");
    // "p" and "q" come from the tags of the folder Posters. Each is looked up singly, so further
    // automatic tags do not break the test.
    for (const char* t : {"sea", "sun", "p", "q"}) EXPECT_NE(std::find(tags.begin(), tags.end(), t), tags.end()) << t;
    // fA and fB each give a project; the unknown id "nope" gives none and does not fail the item.
    EXPECT_EQ(value("SELECT COUNT(*) FROM asset_projects WHERE asset_id = '" + photo + "'"), "2");
    const json meta = meta_of(photo);
    // The annotation comes first, then the comments that have a time: 65 seconds are written as
    // 01:05.
    EXPECT_EQ(meta["organization"]["notes"], "Shot at dawn\n\n## Eagle 评论记录\n• [01:05] hi");
    // The id is built from the comment's own id, so it can be recognised on a later run; the
    // second import below still finds one annotation.
    EXPECT_EQ(meta["organization"]["annotations"][0]["id"], "eag_c1");
    EXPECT_EQ(meta.dump().find("\"eagleId\":\"A1\"") != std::string::npos, true);
    const std::string bookmark = report.imported_asset_ids[1];
    EXPECT_EQ(value("SELECT mime_type FROM assets WHERE id = '" + bookmark + "'"), "text/markdown");
    // The empty address is written as a placeholder in the document, so the link line is there
    // even without a link.
    EXPECT_NE(testing::read_file(vault_ / value("SELECT file_rel_path FROM assets WHERE id = '" + bookmark + "'"))
                  .find("- 来源链接：(无链接)"),
              std::string::npos);

    const auto groups = vault::read_tag_groups(vault_);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].id, "tg_mine");
    // The vault's own tag stays first. " red " is trimmed and already there, the blank one is
    // dropped, and "teal" comes from the second Eagle group.
    EXPECT_EQ(groups[0].tags, (std::vector<std::string>{"red", "blue", "teal"}));
    const auto searches = vault::read_smart_folders(vault_);
    // Reads the file again at each call and keeps what the import made, told by its id prefix; the
    // vault's own "best" is left out.
    const auto from_eagle = [&] {
        std::vector<models::SmartFolderRecord> out;
        for (const auto& s : vault::read_smart_folders(vault_))
            if (s.id.starts_with("smf_eag_")) out.push_back(s);
        return out;
    };
    ASSERT_EQ(from_eagle().size(), 1u);
    EXPECT_EQ(from_eagle()[0].id, "smf_eag_s2");
    // "Best" itself is not made again, yet its child is, and carries the parent's name so that the
    // nesting is not lost in the flat list.
    EXPECT_EQ(from_eagle()[0].name, "Best / Kids");
    EXPECT_EQ(from_eagle()[0].query, "#kid");

    // The library is only read; a second run adds nothing.
    const EagleImportReport again = import_eagle_library(lib.root().string(), vault_, {});
    EXPECT_EQ(again.imported_count, 0u);
    // The photo and the bookmark are recognised; the failed items are not stored and so cannot be
    // duplicates.
    EXPECT_EQ(again.deduplicated_count, 2u);
    EXPECT_EQ(again.created_projects_count + again.migrated_tag_groups_count + again.migrated_smart_folders_count, 0u);
    EXPECT_EQ(vault::read_smart_folders(vault_).size(), searches.size());
    EXPECT_EQ(meta_of(photo)["organization"]["annotations"].size(), 1u);

    // Deleted items on request: imported and archived.
    const EagleImportReport deleted = import_eagle_library(lib.root().string(), vault_, {true, false});
    // The one new asset is A3. The first option lets deleted items in, and the two stored before
    // are not counted again.
    ASSERT_EQ(deleted.imported_count, 1u);
    EXPECT_EQ(value("SELECT is_archived FROM assets WHERE id = '" + deleted.imported_asset_ids[0] + "'"), "1");
}

// An item's rating, flags, notes and annotations go in with its ingest: row and sidecar hold the
// same, and the notes are in the full-text index at once.
TEST_F(EagleImport, OrganisationGoesInWithTheItem) {
    auto lib = library(tmp_ / "Kept.library");
    const EagleImportReport report = import_eagle_library(lib.root().string(), vault_, {true, true});
    ASSERT_EQ(report.imported_count, 3u);  // the photo, the bookmark and the deleted item
    const std::string photo = report.imported_asset_ids[0];
    for (const std::string& id : report.imported_asset_ids) {
        const json org = meta_of(id)["organization"];
        const std::string where = " FROM assets WHERE id = '" + id + "'";
        // The {:d} format writes a bool as 0 or 1, the way SQLite gives it back, so row and
        // sidecar can be compared as text.
        EXPECT_EQ(value("SELECT rating || ':' || is_favorite || ':' || is_archived" + where),
                  fmt::format("{}:{:d}:{:d}", org["rating"].get<int>(), org["is_favorite"].get<bool>(),
                              org["is_archived"].get<bool>()))
            << id;
        // A missing note is NULL in the row and null in the sidecar; both are turned into the same
        // word before comparing.
        EXPECT_EQ(value("SELECT COALESCE(notes, 'null')" + where), org["notes"].is_null() ? "null" : org["notes"]) << id;
        EXPECT_EQ(json::parse(value("SELECT annotations_json" + where)), org["annotations"]) << id;
    }
    EXPECT_EQ(meta_of(photo)["organization"]["rating"], 5);
    EXPECT_EQ(meta_of(photo)["organization"]["annotations"].size(), 1u);
    // The match is limited to the notes column, so a hit cannot come from a title or a tag.
    EXPECT_EQ(values("SELECT a.id FROM assets_fts f JOIN assets a ON a.rowid = f.rowid WHERE assets_fts MATCH "
                     "'notes:\"dawn\"'"),
              (std::vector<std::string>{photo}));
    EXPECT_EQ(value("SELECT COUNT(*) FROM assets WHERE is_archived = 1"), "1");
}

// The index refuses what an item brings (here its notes): the item is still imported, as it
// would be without them, its sidecar agreeing with its row, and the vault log says what was lost.
TEST_F(EagleImport, OrganisationTheIndexRefusesLeavesTheItemAsIngested) {
    // The trigger refuses just inserts that carry notes. Storing the photo with its notes fails,
    // and a further insert without them goes through.
    open_db().exec("CREATE TRIGGER refuse_notes BEFORE INSERT ON assets WHEN NEW.notes IS NOT NULL "
                   "BEGIN SELECT RAISE(ABORT, 'notes refused'); END");
    auto lib = library(tmp_ / "Refused.library");
    const EagleImportReport report = import_eagle_library(lib.root().string(), vault_, {});
    EXPECT_EQ(report.imported_count, 2u);
    EXPECT_EQ(report.failed_count, 2u);
    const std::string photo = report.imported_asset_ids.at(0);
    // Notes alone were refused, but the rating, the flag and the annotations fall back with them:
    // they are kept or dropped as one.
    EXPECT_EQ(value("SELECT rating || ':' || is_favorite || ':' || COALESCE(notes, 'null') || ':' || annotations_json "
                    "FROM assets WHERE id = '" + photo + "'"),
              "0:0:null:[]");
    const json org = meta_of(photo)["organization"];
    EXPECT_EQ(org["rating"], 0);
    EXPECT_EQ(org["is_favorite"], false);
    EXPECT_TRUE(org["notes"].is_null());
    EXPECT_TRUE(org["annotations"].empty());
    EXPECT_NE(std::find(org["tags"].begin(), org["tags"].end(), "sun"), org["tags"].end());  // the rest as ingested
    const std::string log = testing::read_file(db::vault_log_path(vault_));
    // The log line carries the asset id, so a maintainer can tell which item lost its data, and
    // ends with the database's own reason.
    EXPECT_NE(log.find(photo + "): stored without the rating, flags, notes and annotations it came with: "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("notes refused"), std::string::npos) << log;

    // A second import finds it stored and leaves it as it is.
    EXPECT_EQ(import_eagle_library(lib.root().string(), vault_, {}).deduplicated_count, 2u);
}

TEST_F(EagleImport, WarningsStopAtSixteenAndProgressIsReported) {
    testing::EagleLibraryWriter lib(tmp_ / "Many.library");
    // Seventeen items without an original, one more than the warning limit: the failed count must
    // reach 17 while the list stops at 16. The padded numbers keep the name order equal to the
    // number order.
    for (int i = 0; i < 17; ++i) lib.item({fmt::format("M{:02}", i), json::object(), "", ""});
    std::vector<vault::ImportProgress> seen;
    vault::ImportControl control;
    // With no interval between reports none is held back for coming too soon.
    control.progress_interval = std::chrono::milliseconds(0);
    control.progress = [&](const vault::ImportProgress& p) { seen.push_back(p); };
    const auto report = import_eagle_library(lib.root().string(), vault_, {}, control);
    EXPECT_EQ(report.failed_count, 17u);
    EXPECT_EQ(report.warnings.size(), 16u);
    EXPECT_EQ(report.warnings.front(), "跳过缺少原件的条目：item M00");
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().done);
    EXPECT_EQ(seen.back().failed, 17u);
    EXPECT_EQ(seen.back().total, 17u);
    EXPECT_FALSE(report.stopped);

    // Set before the import starts, so no item is processed. All seventeen would fail if they
    // were, hence a failed count of 0 together with the stopped mark. The import gets a pointer,
    // so the flag must outlive the call.
    std::atomic<bool> stop{true};
    vault::ImportControl cancelled;
    cancelled.cancel = &stop;
    const auto none = import_eagle_library(lib.root().string(), vault_, {}, cancelled);
    EXPECT_EQ(none.failed_count, 0u);
    EXPECT_TRUE(none.stopped);
}

TEST_F(EagleImport, InspectionCounts) {
    testing::EagleLibraryWriter lib(tmp_ / "Look.library");
    // A password made of blanks is not a lock, so one of the two folders counts as locked. The
    // groups stand under "tagGroups" here and under "tagsGroups" in the other library; both keys
    // are read.
    lib.root_meta(json::parse(R"({"folders":[{"id":"1","name":"a","password":"  ","children":[{"id":"2","name":"b","password":"x"}]}],
        "tagGroups":[{},{}],"smartFolders":[{"name":"s","children":[{"name":"t","conditions":[{"rules":[]}]}]}]})"));
    // One peculiarity for each item: I0 and I1 are deleted, I2 to I4 vary the extension, I5 the
    // tags, I6 has size 0 but 25 bytes on disk, I7 is written without a thumbnail, I8 is ordinary,
    // and I9 is broken below.
    for (int i = 0; i < 10; ++i)
        lib.item({fmt::format("I{}", i),
                  json{{"isDeleted", i < 2}, {"ext", i == 2 ? "JPG" : i == 3 ? "" : i == 4 ? ".png" : "png"},
                       {"tags", i == 5 ? json::array({"a", " a"}) : json::array({"A"})}, {"size", i == 6 ? 0 : 10}},
                  "", i == 6 ? std::string(25, 'x') : std::string(), i != 7});
    testing::write_file(lib.root() / "images" / "I9.info" / "metadata.json", "not json");
    const auto p = inspect_eagle_library(lib.root().string());
    // Ten items less the two deleted ones and the unreadable I9.
    EXPECT_EQ(p.total_items, 7u);
    EXPECT_EQ(p.deleted_items, 2u);
    EXPECT_EQ(p.folder_count, 2u);
    EXPECT_EQ(p.locked_folder_count, 1u);
    EXPECT_EQ(p.tag_group_count, 2u);
    EXPECT_EQ(p.smart_folder_count, 1u);
    EXPECT_EQ(p.thumbnail_count, 6u);
    // "a" and " a" are one tag after trimming; "A" is another, since letter case counts.
    EXPECT_EQ(p.unique_tag_count, 2u);
    // I2 to I8 are seven items. Six state a size of 10, and for I6, which states 0, the file
    // itself is measured: 60 + 25 = 85.
    EXPECT_EQ(p.total_bytes, 6u * 10 + 25);
    // Letter case is folded and an empty extension becomes "other", but a leading dot stays, so
    // ".png" is counted apart. The four under "png" are I5 to I8.
    EXPECT_EQ(p.format_counts, (std::map<std::string, std::uint64_t>{{"jpg", 1}, {"other", 1}, {".png", 1}, {"png", 4}}));
    // Seven items are counted but six titles kept, so the sample is cut off there.
    EXPECT_EQ(p.sample_titles.size(), 6u);
    EXPECT_EQ(p.library_name, "Look");
}

TEST_F(EagleImport, CommandsIntoANewVaultAndTheOpenOne) {
    auto lib = library(tmp_ / "Client.library");
    // Eight recent vaults fill the list, and an undo entry from the old vault is waiting; both
    // must change when the new vault is opened.
    state.write([&](SharedCoreState& s) {
        s.recent_vaults = {"/a", "/b", "/c", "/d", "/e", "/f", "/g", "/h"};
        s.undo_history.push(vault::UndoEntry{"x", {vault::OrgPatchAction{}}, {}});
    });
    const json report = ok("cmd_import_eagle_library", {{"libraryPath", lib.root().string()},
                                                        {"createNewVaultParent", (tmp_ / "vaults").string()},
                                                        {"newVaultName", " Client: A/B "},
                                                        {"importId", "eagle-1"}});
    // The name is trimmed, and the colon and the slash, which are unfit for a folder name, each
    // become an underscore.
    const fs::path created = tmp_ / "vaults" / "Client_ A_B";
    EXPECT_EQ(report["target_vault_path"], created.string());
    EXPECT_EQ(report["imported_count"], 2);
    state.read([&](const SharedCoreState& s) {
        EXPECT_EQ(s.vault_root, created);
        // The new vault goes to the front and the oldest entry drops out, so the list stays at
        // eight.
        EXPECT_EQ(s.recent_vaults.size(), 8u);
        EXPECT_EQ(s.recent_vaults.front(), created.string());
        // Undo steps refer to assets of the vault they were made in, so they must not survive the
        // change to another one.
        EXPECT_FALSE(s.undo_history.view().can_undo);
    });
    EXPECT_EQ(json::parse(testing::read_file(created / "vault.json"))["name"], "Client_ A_B");
    bool updated = false, finished = false;
    for (const auto& [event, payload] : shell.events) {
        updated = updated || (event == "vault://assets-updated" && payload == "");
        // The event name has to be tested first: the payload of the other event is a string, and
        // looking up a key in it would throw.
        finished = finished || (event == "vault://import-progress" && payload["import_id"] == "eagle-1" && payload["done"] == true);
    }
    EXPECT_TRUE(updated);
    EXPECT_TRUE(finished);

    // Blank name: into the open vault.
    const json into_open = ok("cmd_import_eagle_library", {{"libraryPath", lib.root().string()}, {"newVaultName", "  "}});
    // The new vault is now the open one and already holds both items, so they are found as
    // duplicates.
    EXPECT_EQ(into_open["deduplicated_count"], 2);
    EXPECT_EQ(call("cmd_inspect_eagle_library", {{"libraryPath", (tmp_ / "x.rar").string()}}).text,
              "所选路径不存在：" + (tmp_ / "x.rar").string());
    // A1, A2 and A4: the inspection leaves out the deleted A3 and the unreadable A5, but does not
    // mind that A4 has no original.
    EXPECT_EQ(ok("cmd_inspect_eagle_library", {{"libraryPath", lib.root().string()}})["total_items"], 3);

    // Without an open vault and without a parent folder for a new one, the import has no target
    // and is refused.
    state.write([](SharedCoreState& s) { s.vault_root.reset(); });
    EXPECT_EQ(call("cmd_import_eagle_library", {{"libraryPath", lib.root().string()}}).text, "当前尚未打开翠隼资产库");
}

class EaglePush : public EagleImport {
protected:
    // Imports the shared library and gives the id of its photo. The at call throws if nothing was
    // imported, so the test stops there and not at a later, less clear point.
    std::string imported_photo() {
        auto lib = library(tmp_ / "Push.library");
        return import_eagle_library(lib.root().string(), vault_, {}).imported_asset_ids.at(0);
    }
};

TEST_F(EaglePush, SendsSortedBodyToLoopbackAndJudgesTheAnswer) {
    const std::string asset = imported_photo();
    testing::LoopbackHttpServer eagle;
    std::string body;
    eagle.on("/api/item/addFromPath", [&](int fd, testing::LoopbackHttpServer& server) {
        const std::string head = server.last_request("/api/item/addFromPath");
        const auto split = head.find("\r\n\r\n");
        // The recorded request may end before the body does; what came with the head is kept and
        // the rest is read from the socket below.
        body = head.substr(split + 4);
        const auto at = head.find("Content-Length: ");
        // The header name with its colon and space is 16 characters long; stoul stops at the line
        // end after the number.
        const std::size_t length = std::stoul(head.substr(at + 16));
        char buf[4096];
        while (body.size() < length) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // Zero means the client closed and a negative value an error; without this a short
            // body would loop for ever.
            if (n <= 0) break;
            body.append(buf, static_cast<std::size_t>(n));
        }
        // Sent once the body has been read, so the test can look at it as soon as the command
        // returns. The status 201 shows that success is not limited to 200.
        testing::LoopbackHttpServer::send_all(fd, testing::LoopbackHttpServer::response(201, "Created", "{}"));
    });
    testing::LoopbackHttpServer failing;
    failing.on("/api/item/addFromPath", [](int fd, testing::LoopbackHttpServer&) {
        testing::LoopbackHttpServer::send_all(fd, testing::LoopbackHttpServer::response(500, "Oops", ""));
    });
    eagle.start();
    failing.start();

    // Two slashes at the end: they must be removed before the API path is added, or the request
    // would miss the handler.
    const std::string base = fmt::format("http://127.0.0.1:{}//", eagle.port());
    EXPECT_EQ(ok("cmd_push_to_eagle", {{"assetId", asset}, {"eagleUrl", base}}), "Photo");
    const json sent = json::parse(body);
    std::vector<std::string> keys;
    for (const auto& [k, v] : sent.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"annotation", "name", "path", "star", "tags", "website"}));
    // The parsed object need not keep the order of the text, so the start of the raw body is
    // checked as well.
    EXPECT_EQ(body.find("{\"annotation\""), 0u);  // written in that order
    EXPECT_EQ(sent["star"], 5);
    EXPECT_EQ(sent["website"], "");
    // The file is sent as a path and not as bytes, so it must be absolute or otherwise valid for a
    // reader on the same machine.
    EXPECT_TRUE(fs::exists(sent["path"].get<std::string>()));
    // Notes and annotations are joined into one text under their own headings, and the annotations
    // are numbered from 1.
    EXPECT_EQ(sent["annotation"], "[Notes]\nShot at dawn\n\n## Eagle 评论记录\n• [01:05] hi\n\n[Annotations]\n1. crop here");

    // The server said "Oops", but the message has the standard phrase: it is made from the status
    // code.
    EXPECT_EQ(call("cmd_push_to_eagle", {{"assetId", asset}, {"eagleUrl", fmt::format("http://127.0.0.1:{}", failing.port())}}).text,
              "Eagle API 返回状态 500 Internal Server Error");

    // Nothing listening: refused at once, well within the time limit.
    std::uint16_t closed = 0;
    {
        testing::LoopbackHttpServer gone;
        // The port is taken from a server that is not started and is gone after the block, so a
        // connection to it should be refused.
        closed = gone.port();
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(call("cmd_push_to_eagle", {{"assetId", asset}, {"eagleUrl", fmt::format("http://127.0.0.1:{}", closed)}}).text,
              "未检测到本机 Eagle 运行（请先打开 Eagle 4.x 后重试）");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // An address in the local network is still another machine, so it is turned down with its own
    // message and not reported as Eagle not running.
    EXPECT_TRUE(call("cmd_push_to_eagle", {{"assetId", asset}, {"eagleUrl", "http://192.168.1.5:41595"}})
                    .text.starts_with("Eagle 地址必须指向本机"));
    // With no address given, the default one on this machine is used; below, localhost is accepted
    // as well and its single closing slash is not doubled.
    EXPECT_EQ(eagle_push_address(std::nullopt), "http://127.0.0.1:41595/api/item/addFromPath");
    EXPECT_EQ(eagle_push_address("http://localhost:9/"), "http://localhost:9/api/item/addFromPath");
    state.write([](SharedCoreState& s) { s.vault_root.reset(); });
    EXPECT_EQ(call("cmd_push_to_eagle", {{"assetId", asset}}).text, "Vault not configured");
}

}  // namespace
}  // namespace brevonix::eagle_import
