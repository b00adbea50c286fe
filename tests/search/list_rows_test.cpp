/*
 * Checks how asset rows become list items: key order, media links, defaults for blank or damaged
 * columns, and the project and tag lists. Most tests insert a row, overwrite some columns with raw
 * SQL and read the item back through an unfiltered query. The last test calls the two map fetchers
 * directly with a long list of ids. One database handle, opened by the fixture, serves all these
 * steps.
 */
#include "db/list_rows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include "db/db_fixture.h"
#include "db/media_urls.h"
#include "search/asset_query.h"

namespace brevonix::db {
namespace {

class ListRows : public testing::VaultTest {
protected:
    ListRows() : db_(open()) {}

    // Lists with an empty filter and picks the item by id, so a test sees what the query really
    // returns. A missing id records a failure and gives an empty item, and the test goes on.
    AssetListItem item(const std::string& id) {
        for (auto& it : query_assets(db_, AssetFilterQuery{}, 47999, "k3y"))
            if (it.id == id) return it;
        ADD_FAILURE() << "not listed: " << id;
        return {};
    }
    // The assignments are pasted into the statement as SQL, so the caller must put its own quotes
    // around text values.
    void set(const std::string& id, const std::string& assignments) {
        db_.exec(fmt::format("UPDATE assets SET {} WHERE id = '{}'", assignments, id));
    }

    SQLite::Database db_;
};

TEST_F(ListRows, ItemsCarryAllKeysInOrderWithVersionedMediaLinks) {
    testing::insert_asset(db_, {.id = "ast_1", .thumb_rel_path = "thumbs/ast_1.webp"});
    set("ast_1", "sha256 = '0123456789abcdef0123', palette_json = '[\"#ff0000\"]'");
    const AssetListItem it = item("ast_1");
    // The ordered form keeps keys as they were written, which the comparison of the whole key list
    // depends on.
    const codec::ojson written = codec::to_ordered(it);
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    const std::vector<std::string> expected = {
        "id", "root_asset_id", "media_type", "mime_type", "file_name", "title", "origin_type", "provider", "model",
        "user_prompt", "revised_prompt", "conversation_title", "canonical_url", "external_msg_id", "batch_id",
        "batch_size", "project_id", "project_ids", "category_id", "tags", "width", "height", "duration_ms",
        "page_count", "word_count", "code_language", "text_excerpt", "preview_meta", "file_size", "dominant_hex",
        "rating", "is_favorite", "is_archived", "is_cover", "workflow_status", "publish_records", "has_psd_source",
        "annotation_count", "source_created_at", "version_count", "thumb_url", "original_url"};
    EXPECT_EQ(keys, expected);
    // Absent values are written as null and keep their key, while a workflow status that was never
    // set reads as draft.
    EXPECT_TRUE(written["model"].is_null());
    EXPECT_TRUE(written["dominant_hex"].is_null());
    EXPECT_EQ(written["workflow_status"], "draft");

    // The hash has 20 characters, and the link must carry at least its first 12 after the v
    // parameter.
    const MediaUrls urls = media_urls_versioned(47999, "k3y", "ast_1", true, std::string("0123456789abcdef0123"));
    EXPECT_EQ(it.thumb_url, urls.thumb);
    EXPECT_EQ(it.original_url, urls.original);
    EXPECT_NE(it.thumb_url.find("&v=0123456789ab"), std::string::npos) << it.thumb_url;
}

TEST_F(ListRows, ThumbnailLinksByKind) {
    testing::insert_asset(db_, {.id = "img", .media_type = "image"});
    testing::insert_asset(db_, {.id = "vid", .media_type = "video"});
    set("img", "sha256 = ''");
    // With no thumbnail path given, an image falls back to its original link, and an empty hash
    // adds no version part. The video keeps a separate thumbnail link.
    const auto img = item("img");
    EXPECT_EQ(img.thumb_url, img.original_url);
    EXPECT_EQ(img.thumb_url.find("&v="), std::string::npos);
    EXPECT_NE(item("vid").thumb_url.find("/v1/media/thumb/vid?k=k3y"), std::string::npos);
}

TEST_F(ListRows, ColumnDefaultsAndDamagedJson) {
    testing::insert_asset(db_, {.id = "ast_1", .media_type = "  "});
    set("ast_1",
        "mime_type = '', annotations_json = '[{broken', preview_meta_json = 'nope', duration_ms = -5, "
        "page_count = -1, word_count = 5000000000, workflow_status = ''");
    // Runs of white space shrink to one space and leading space is dropped, giving "one two " and
    // then the x's. The cut at 200 characters leaves 8 of text and 192 x's.
    db::set_extracted_text(db_, "ast_1", std::string(20, ' ') + "one\n\n two  " + std::string(300, 'x'));
    testing::insert_asset(db_, {.id = "ast_3"});
    db::set_extracted_text(db_, "ast_3", "   ");

    const auto a = item("ast_1");
    // A blank media type becomes image, but an empty MIME type stays empty. Broken JSON counts as
    // no data instead of failing the listing.
    EXPECT_EQ(a.media_type, "image");
    EXPECT_EQ(a.mime_type, "");
    EXPECT_EQ(a.annotation_count, 0u);
    EXPECT_FALSE(a.preview_meta);
    // Numbers are clamped to the unsigned 32-bit range: -5 and -1 become 0, and 5000000000 becomes
    // 4294967295.
    EXPECT_EQ(a.duration_ms, 0u);
    EXPECT_EQ(a.page_count, 0u);
    EXPECT_EQ(a.word_count, std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(a.workflow_status, "draft");
    ASSERT_TRUE(a.text_excerpt);
    EXPECT_EQ(a.text_excerpt->rfind("one two xxx", 0), 0u);
    EXPECT_EQ(a.text_excerpt->size(), 200u);
    EXPECT_EQ(item("ast_3").text_excerpt, std::nullopt);
}

TEST_F(ListRows, ProjectIdsPutTheOwnProjectFirstThenLinksOnce) {
    // A project whose id is two spaces exists as well, so the blank asset below refers to a real
    // row and its id is dropped for being blank.
    for (const char* p : {"p0", "p1", "p2", "  "}) testing::add_project(db_, p);
    testing::insert_asset(db_, {.id = "own", .project_id = "p1"});
    testing::link_project(db_, "own", "p0");
    testing::link_project(db_, "own", "p1");
    testing::insert_asset(db_, {.id = "blank"});
    set("blank", "project_id = '  '");
    testing::link_project(db_, "blank", "p2");
    testing::link_project(db_, "blank", "p1");
    testing::insert_asset(db_, {.id = "none"});
    // The own project p1 leads, p0 follows from the links, and the link to p1 adds no second
    // entry.
    EXPECT_EQ(item("own").project_ids, (std::vector<std::string>{"p1", "p0"}));
    // The links were added as p2, then p1, yet come back as p1, p2, so insertion order does not
    // decide.
    EXPECT_EQ(item("blank").project_ids, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_TRUE(item("none").project_ids.empty());
}

TEST_F(ListRows, TagsAndProjectsOfManyAssetsAreFetchedAcrossChunks) {
    testing::add_project(db_, "prj");
    db_.exec("INSERT INTO tags (id, name) VALUES ('t_b', 'beta'), ('t_a', 'Alpha')");
    // One recursive statement makes 1000 assets, numbered 0 to 999 and padded to four digits, each
    // its own root. The ids built in C++ below must use the same padding to match.
    db_.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
             "INSERT INTO assets (id, root_asset_id, origin_type, provider, file_rel_path, mime_type, sha256, "
             "file_size, source_created_at, ingested_at, updated_at) "
             "SELECT printf('ast_%04d', i), printf('ast_%04d', i), 'ai_gen', 'chatgpt', 'f.png', 'image/png', '', 1, "
             "i, i, i FROM n");
    // The beta tag is attached first, yet Alpha must come first in the fetched list.
    db_.exec("INSERT INTO asset_tags SELECT id, 't_b' FROM assets UNION ALL SELECT id, 't_a' FROM assets");
    db_.exec("INSERT INTO asset_projects SELECT id, 'prj' FROM assets");
    std::vector<std::string> ids;
    for (int i = 0; i < 1000; ++i) ids.push_back(fmt::format("ast_{:04}", i));
    // An id without a row gets no entry in either map, so both sizes stay at 1000 for 1001
    // requested ids.
    ids.push_back("ast_unknown");
    const IdListMap tags = fetch_tags_map_for_assets(db_, ids);
    const IdListMap projects = fetch_project_ids_map_for_assets(db_, ids);
    EXPECT_EQ(tags.size(), 1000u);
    EXPECT_EQ(projects.size(), 1000u);
    EXPECT_EQ(tags.at("ast_0999"), (std::vector<std::string>{"Alpha", "beta"}));
    EXPECT_EQ(projects.at("ast_0400"), (std::vector<std::string>{"prj"}));
}

}  // namespace
}  // namespace brevonix::db
