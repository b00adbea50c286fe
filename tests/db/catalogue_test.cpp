/*
 * Checks the counts, lists and project links read from the index database, and the media links
 * built from its rows. Most tests fill a small index with assets that must count beside assets
 * that must not, then compare exact totals. The lists can be read one by one, in a single call, or
 * apart over another connection, and these routes must agree. Failures differ by kind: counts fall
 * back to zero, while listing tags throws. The last test needs no database and checks link
 * building alone.
 */
#include "db/catalogue.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "db/media_urls.h"
#include "db_fixture.h"

namespace brevonix::db {
namespace {

using testing::AssetRow;
using testing::insert_asset;

using Catalogue = testing::VaultTest;

TEST_F(Catalogue, OnlyLiveAssetsCountAnywhere) {
    auto db = open();
    db.exec("INSERT INTO conversations (id, provider, external_conv_id, canonical_url, last_captured_at) VALUES "
            "('cnv_1', 'chatgpt', 'c1', 'u', 1), ('cnv_2', 'chatgpt', 'c2', 'u', 1)");
    // Inserted out of order: the list is expected as cat_0 for its lower sort_order, then cat_a
    // before cat_b, which share the value 1.
    db.exec("INSERT INTO categories (id, name, sort_order) VALUES ('cat_b', 'B', 1), ('cat_a', 'A', 1), "
            "('cat_0', 'Z', 0)");
    testing::add_project(db, "prj_1");
    // The live rows are a1, a2, a6 and a7, and their sizes give 10 + 20 + 30 + 40 = 100. The other
    // rows have sizes of 1000, 2000 and 4000, so a wrongly counted one shows up in the total.
    const AssetRow rows[] = {
        {.id = "a1", .root = "r1", .conversation_id = "cnv_1", .provider = "P", .media_type = "", .is_favorite = 1,
         .file_size = 10},
        {.id = "a2", .root = "r1", .conversation_id = "cnv_1", .provider = "Q", .file_size = 20},
        {.id = "a3", .root = "r2", .conversation_id = "cnv_2", .provider = "P", .is_archived = 1, .is_favorite = 1,
         .file_size = 1000},
        {.id = "a4", .root = "r3", .conversation_id = "cnv_2", .provider = "P", .asset_kind = "annotation_ref",
         .is_favorite = 1, .file_size = 2000},
        {.id = "a5", .root = "r3", .provider = "P", .asset_kind = "annotation_ref", .is_archived = 1,
         .file_size = 4000},
        {.id = "a6", .root = "r2", .project_id = "prj_1", .provider = "P", .media_type = "video", .file_size = 30},
        {.id = "a7", .root = "r3", .provider = "Q", .file_size = 40},
    };
    for (const auto& row : rows) insert_asset(db, row);
    testing::link_project(db, "a7", "prj_1");
    db.exec("UPDATE assets SET category_id = 'cat_a' WHERE id IN ('a1', 'a3', 'a4')");
    db.exec("INSERT INTO tags (id, name) VALUES ('tag_live', 'live'), ('tag_gone', 'gone'), ('tag_z', 'alpha')");
    db.exec("INSERT INTO asset_tags VALUES ('a1', 'tag_live'), ('a2', 'tag_live'), ('a3', 'tag_gone'), "
            "('a4', 'tag_gone'), ('a6', 'tag_z'), ('a7', 'tag_z'), ('a5', 'tag_z')");

    // The archived count is 1 for a3, as the archived annotation reference a5 is not included.
    // Only cnv_1 has live assets; cnv_2 holds a3 and a4.
    EXPECT_EQ(count_assets(db), (AssetTotals{.live = 4, .favorites = 1, .archived = 1, .conversations = 1,
                                             .total_bytes = 100}));
    // These are a1 and a2. A project counts whether it is set on the row, as for a6, or through
    // the link table, as for a7.
    EXPECT_EQ(count_unassigned_assets(db), 2);
    EXPECT_EQ(count_assets_by_provider(db), (std::map<std::string, std::int64_t>{{"P", 2}, {"Q", 2}}));
    // The empty media type of a1 is counted as image, together with a2 and a7, which set none.
    EXPECT_EQ(count_assets_by_media_type(db), (std::map<std::string, std::int64_t>{{"image", 3}, {"video", 1}}));
    EXPECT_EQ(count_lineage_chains(db), 1);  // r1; r2 and r3 have one live member each
    // Equal counts order by name.
    EXPECT_EQ(list_tags(db), (std::vector<TagRecord>{{"tag_z", "alpha", 2}, {"tag_live", "live", 2}}));

    std::vector<std::pair<std::string, std::int64_t>> categories;
    for (const auto& c : list_categories(db)) categories.emplace_back(c.id, c.asset_count);
    EXPECT_EQ(categories, (std::vector<std::pair<std::string, std::int64_t>>{{"cat_0", 0}, {"cat_a", 1}, {"cat_b", 0}}));
    EXPECT_EQ(list_projects(db).at(0).asset_count, 2);  // a6 directly, a7 through the link table

    // The overview's single read gives the same lists.
    const CatalogueLists lists = list_catalogue(db);
    EXPECT_EQ(lists.tags, list_tags(db));
    std::vector<std::pair<std::string, std::int64_t>> together;
    for (const auto& c : lists.categories) together.emplace_back(c.id, c.asset_count);
    EXPECT_EQ(together, categories);
    ASSERT_EQ(lists.projects.size(), 1u);
    EXPECT_EQ(lists.projects[0].asset_count, 2);

    // Read apart, the tags on a connection of their own beside the other lists: the same lists.
    const CatalogueLists apart = list_catalogue_apart(vault_).get();
    EXPECT_EQ(apart.tags, lists.tags);
    std::vector<std::pair<std::string, std::int64_t>> apart_categories;
    for (const auto& c : apart.categories) apart_categories.emplace_back(c.id, c.asset_count);
    EXPECT_EQ(apart_categories, categories);
    ASSERT_EQ(apart.projects.size(), 1u);
    EXPECT_EQ(apart.projects[0].asset_count, 2);
}

TEST_F(Catalogue, CountsFallBackToZeroAndListsReportTheError) {
    // This database has no tables, so any query that names one fails.
    SQLite::Database empty(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    EXPECT_EQ(count_assets(empty), AssetTotals{});
    EXPECT_EQ(count_unassigned_assets(empty), 0);
    EXPECT_TRUE(count_assets_by_provider(empty).empty());
    EXPECT_TRUE(count_assets_by_media_type(empty).empty());
    EXPECT_EQ(count_lineage_chains(empty), 0);
    try {
        list_tags(empty);
        ADD_FAILURE();
    } catch (const AppError& e) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that leaves the table name open.
        EXPECT_EQ(std::string(e.what()).rfind("no such table: ", 0), 0u) << e.what();  // SQLite's own text
    }
}

TEST_F(Catalogue, ProjectCountsCoverTheSubtreeOnceAndSurviveCycles) {
    auto db = open();
    testing::add_project(db, "A", {}, 0);
    testing::add_project(db, "B", "A", 1);
    testing::add_project(db, "C", "B", 2);
    // X and Y name each other as parent. Walking the subtree must stop at a project already
    // visited, or it would never end.
    testing::add_project(db, "X", "Y", 3);
    testing::add_project(db, "Y", "X", 4);
    testing::add_project(db, "Z", "  ", 5);
    // Broken tag JSON must give an empty tag list without losing the project.
    db.exec("UPDATE projects SET auto_tags_json = '{broken' WHERE id = 'A'");
    db.exec("UPDATE projects SET auto_tags_json = '[\"t1\"]', description = ' ' WHERE id = 'B'");
    insert_asset(db, {.id = "in_c", .project_id = "C"});
    insert_asset(db, {.id = "a_and_b", .project_id = "A"});
    // Puts the asset in A by its row and in B by a link. Both lie in the subtree of A, which must
    // still count it once.
    testing::link_project(db, "a_and_b", "B");
    insert_asset(db, {.id = "archived", .project_id = "A", .is_archived = 1});
    insert_asset(db, {.id = "in_x", .project_id = "X"});
    insert_asset(db, {.id = "in_y", .project_id = "Y"});

    std::map<std::string, std::int64_t> counts;
    std::vector<std::string> order;
    for (const auto& p : list_projects(db)) {
        counts[p.id] = p.asset_count;
        order.push_back(p.id);
        // The checks inside the loop run only for projects that are returned. The comparison of
        // order below makes sure that none is missing.
        if (p.id == "A") {
            EXPECT_TRUE(p.auto_tags.empty());
        }
        if (p.id == "B") {
            EXPECT_EQ(p.auto_tags, std::vector<std::string>{"t1"});
            EXPECT_EQ(p.description, std::nullopt);
        }
        if (p.id == "Z") {
            EXPECT_EQ(p.parent_id, std::nullopt);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "X", "Y", "Z"}));
    // A and B each count in_c and a_and_b, C counts in_c alone, and the archived asset adds
    // nothing. In the cycle, X and Y each reach both projects and so count both assets.
    EXPECT_EQ(counts, (std::map<std::string, std::int64_t>{{"A", 2}, {"B", 2}, {"C", 1}, {"X", 2}, {"Y", 2}, {"Z", 0}}));

    EXPECT_EQ(collect_project_subtree_ids(db, "A"), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(collect_project_subtree_ids(db, "X"), (std::vector<std::string>{"X", "Y"}));
    // The starting id is returned even when no such project exists, so a result does not prove
    // that the project is known.
    EXPECT_EQ(collect_project_subtree_ids(db, "nope"), std::vector<std::string>{"nope"});
}

TEST_F(Catalogue, ReplaceAssetProjectsLinksKnownProjectsOnce) {
    auto db = open();
    for (const char* id : {"P1", "P2", "P3"}) testing::add_project(db, id);
    insert_asset(db, {.id = "a"});
    // An earlier link that the new set does not contain, so the call below has to remove it.
    testing::link_project(db, "a", "P3");
    // The primary id is trimmed and merged with its duplicate in the list, the blank entry is
    // dropped, and the unknown P9 is skipped. That leaves P1 and P2.
    EXPECT_EQ(replace_asset_projects(db, "a", "  P1 ", {"P1", "P2", " ", "P9"}),
              (std::vector<std::string>{"P1", "P2"}));
    // group_concat joins rows as they arrive, so the inner query sorts them to make the text
    // predictable.
    EXPECT_EQ(db.execAndGet("SELECT group_concat(project_id) FROM (SELECT project_id FROM asset_projects "
                            "WHERE asset_id = 'a' ORDER BY project_id)")
                  .getString(),
              "P1,P2");
    // The call changes the link table but does not write the primary project to the asset's own
    // row.
    EXPECT_TRUE(db.execAndGet("SELECT project_id FROM assets WHERE id = 'a'").isNull());
    EXPECT_TRUE(replace_asset_projects(db, "a", std::nullopt, {}).empty());
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM asset_projects").getInt(), 0);
}

TEST_F(Catalogue, TemplateThumbnailsComeFromTheCurrentIndex) {
    auto db = open();
    insert_asset(db, {.id = "ast_r", .thumb_rel_path = "thumbs/ast_r.webp"});
    insert_asset(db, {.id = "ast_nothumb"});
    auto tpl = [](std::string id) {
        models::PromptTemplateRecord t;
        t.id = std::move(id);
        // A leftover link on each template, with a different port and no key, shows that the
        // result is rebuilt or cleared and not passed through.
        t.reference_thumb_url = "http://127.0.0.1:1/stale";
        return t;
    };
    std::vector<models::PromptTemplateRecord> templates{tpl("blank_cover"), tpl("deleted"), tpl("no_thumb"),
                                                        tpl("none")};
    // A blank cover id is passed over, and the reference asset supplies the picture instead.
    templates[0].cover_asset_id = "  ";
    templates[0].reference_asset_id = "ast_r";
    // Names an asset that is not in the index, so both the link and the reference id come back
    // empty.
    templates[1].ref_asset_ids = {"ast_gone"};
    templates[2].source_asset_id = "ast_nothumb";

    auto out = hydrate_prompt_templates(db, templates, 47831, "K");
    EXPECT_EQ(out[0].reference_thumb_url, "http://127.0.0.1:47831/v1/media/thumb/ast_r?k=K");
    EXPECT_EQ(out[0].reference_asset_id, "ast_r");
    EXPECT_EQ(out[1].reference_thumb_url, std::nullopt);
    EXPECT_EQ(out[1].reference_asset_id, std::nullopt);
    // The asset was found through source_asset_id and has no thumbnail, so the link uses the
    // original route. The id found is then reported as reference_asset_id.
    EXPECT_EQ(out[2].reference_thumb_url, "http://127.0.0.1:47831/v1/media/original/ast_nothumb?k=K");
    EXPECT_EQ(out[2].reference_asset_id, "ast_nothumb");
    EXPECT_EQ(out[3].reference_thumb_url, std::nullopt);
}

TEST(MediaUrls, ThumbnailFirstVersionedByTwelveCharacters) {
    const std::string hash(64, 'c');
    struct Case {
        bool has_thumb;
        std::optional<std::string> version;
        std::string thumb, original;
    };
    const std::string base = "http://127.0.0.1:47831/v1/media/";
    // Versions are trimmed and cut to twelve characters, and a blank one adds no v parameter. The
    // cut counts characters and not bytes: the Chinese version has 14 characters and keeps 12,
    // which are 36 bytes of UTF-8. Without a thumbnail both links use the original route.
    const Case cases[] = {
        {true, "  " + hash + " ", base + "thumb/A?k=K&v=cccccccccccc", base + "original/A?k=K&v=cccccccccccc"},
        {true, " \t", base + "thumb/A?k=K", base + "original/A?k=K"},
        {true, std::nullopt, base + "thumb/A?k=K", base + "original/A?k=K"},
        {false, "v1", base + "original/A?k=K&v=v1", base + "original/A?k=K&v=v1"},
        {true, "版本版本版本版本版本版本版本", base + "thumb/A?k=K&v=版本版本版本版本版本版本",
         base + "original/A?k=K&v=版本版本版本版本版本版本"},
    };
    for (const Case& c : cases) {
        const MediaUrls urls = media_urls_versioned(47831, "K", "A", c.has_thumb, c.version);
        EXPECT_EQ(urls.thumb, c.thumb);
        EXPECT_EQ(urls.original, c.original);
    }
}

}  // namespace
}  // namespace brevonix::db
