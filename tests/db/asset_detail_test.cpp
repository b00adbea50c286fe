/*
 * Checks the detail record assembled for one asset from its row, its links to projects and tags,
 * its lineage, and the meta.json beside its stored file. The tests insert rows through the
 * fixture's helpers, bend columns with raw SQL, then read the record back through one shared
 * lookup. Where the JSON form is checked, the order and absence of keys count as well as the
 * values. Sidecars are written under the fixture's vault, in the folder that the asset's stored
 * path names.
 */
#include "db/asset_detail.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "db_fixture.h"
#include "models/asset_meta.h"

namespace brevonix::db {
namespace {

namespace fs = std::filesystem;
using testing::AssetRow;
using testing::insert_asset;

class AssetDetailTest : public testing::VaultTest {
protected:
    // Port 47831 and key K are fixed here, and the expected media links further down spell out
    // both.
    AssetDetail detail(SQLite::Database& db, const std::string& id) { return get_asset_detail(db, vault_, id, 47831, "K"); }

    // A sidecar beside the stored file of `id`, with the given extra metadata.
    void write_sidecar(const std::string& id, const std::optional<codec::json>& extra_meta) {
        models::VaultAssetMetaV1 meta;
        // The asset is its own root, so the sidecar describes a single original with no lineage.
        meta.id = meta.root_asset_id = id;
        meta.origin_type = "ai_gen";
        meta.provider = "chatgpt";
        meta.file_name = id + ".png";
        meta.mime_type = "image/png";
        meta.sha256 = "x";
        meta.extra_meta = extra_meta;
        // This must be the folder of the row's stored path, for instance assets/a for
        // assets/a/a.png. The overlay is looked up beside the file, so a sidecar in another folder
        // would not be found.
        const fs::path folder = vault_ / "assets" / id;
        fs::create_directories(folder);
        testing::write_file(folder / "meta.json", models::sidecar_to_bytes(meta));
    }
};

// Collects the member names in the order the ordered JSON holds them, so comparing the result
// catches a moved key as well as a missing or extra one.
std::vector<std::string> keys_of(const codec::ojson& v) {
    std::vector<std::string> out;
    for (const auto& [k, _] : v.items()) out.push_back(k);
    return out;
}

TEST_F(AssetDetailTest, UnknownIdAndDamagedRows) {
    auto db = open();
    try {
        detail(db, "ast_missing");
        // Reached when the lookup returns normally. Without it, a lookup that failed to throw
        // would pass the test unnoticed.
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "Asset not found: ast_missing");
    }
    insert_asset(db, {.id = "wide"});
    // A negative width makes the whole lookup throw. Negative duration_ms and page_count, by
    // contrast, are read as 0, as the next test shows.
    db.exec("UPDATE assets SET width = -1 WHERE id = 'wide'");
    EXPECT_THROW(detail(db, "wide"), AppError);
}

TEST_F(AssetDetailTest, FillsTheItemAndTheDetailOnlyColumns) {
    auto db = open();
    testing::add_project(db, "P1");
    testing::add_project(db, "P2");
    testing::add_project(db, "P0");
    db.exec("INSERT INTO conversations (id, provider, external_conv_id, title, canonical_url, last_captured_at) "
            "VALUES ('cnv_1', 'chatgpt', 'c', 'Chat', 'https://chat/c', 1)");
    insert_asset(db, {.id = "a", .project_id = "P1", .conversation_id = "cnv_1", .user_prompt = "own prompt",
                      .title = " Title ", .is_favorite = 1, .file_size = 1234, .source_created_at = 77,
                      .batch_id = "b1", .extracted_text = "  line one\n\n line   two "});
    insert_asset(db, {.id = "same_batch", .batch_id = "b1"});
    // Shares the batch but is archived, so batch_size stays at 2: the asset itself and same_batch.
    insert_asset(db, {.id = "archived_batch", .is_archived = 1, .batch_id = "b1"});
    // Mixes valid values with ones that need a fallback: an empty publish_records_json gives no
    // records, a blank workflow_status gives draft, and the negative duration and page count give
    // 0.
    db.exec("UPDATE assets SET thread_context = 'ctx', notes = 'n', palette_json = '[\"#111111\",\"#222222\"]', "
            "annotations_json = '[{\"id\":\"an1\",\"x\":0,\"y\":0,\"w\":1,\"h\":1,\"text\":\"t\",\"created_at\":1}]', "
            "publish_records_json = '', workflow_status = '  ', duration_ms = -1, page_count = -3, word_count = 12, "
            "code_language = 'rust', preview_meta_json = '{\"line_count\":3}', model = 'm', "
            "source_project_rel_path = '' WHERE id = 'a'");
    db.exec("PRAGMA foreign_keys = OFF");
    db.exec("UPDATE assets SET project_id = ' P1 ' WHERE id = 'a'");
    db.exec("PRAGMA foreign_keys = ON");
    testing::link_project(db, "a", "P2");
    testing::link_project(db, "a", "P0");
    db.exec("INSERT INTO tags (id, name) VALUES ('t1', 'zeta'), ('t2', 'Alpha'), ('t3', 'beta')");
    db.exec("INSERT INTO asset_tags VALUES ('a', 't1'), ('a', 't2'), ('a', 't3')");

    const AssetDetail d = detail(db, "a");
    const AssetListItem& item = d.item;
    EXPECT_EQ(item.media_type, "image");
    EXPECT_EQ(item.title, " Title ");
    EXPECT_EQ(item.conversation_title, "Chat");
    EXPECT_EQ(item.canonical_url, "https://chat/c");
    EXPECT_EQ(item.batch_size, 2);
    EXPECT_EQ(item.project_id, " P1 ");
    // The asset's own project comes first, with its padding trimmed, although project_id itself
    // keeps the spaces. The linked projects follow as P0, P2, even though P2 was linked first.
    EXPECT_EQ(item.project_ids, (std::vector<std::string>{"P1", "P0", "P2"}));
    EXPECT_EQ(item.tags, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
    EXPECT_EQ(item.duration_ms, 0u);
    EXPECT_EQ(item.page_count, 0u);
    EXPECT_EQ(item.word_count, 12u);
    // The excerpt trims the ends and folds each run of spaces and line breaks into one space,
    // while extracted_text below keeps the stored text unchanged.
    EXPECT_EQ(item.text_excerpt, "line one line two");
    EXPECT_EQ(item.workflow_status, "draft");
    EXPECT_TRUE(item.publish_records.empty());
    EXPECT_TRUE(item.has_psd_source);
    EXPECT_EQ(item.annotation_count, 1u);
    EXPECT_EQ(item.version_count, 1);
    EXPECT_TRUE(item.is_favorite);
    EXPECT_EQ(item.file_size, 1234u);
    ASSERT_TRUE(item.preview_meta);
    EXPECT_EQ(item.preview_meta->line_count, 3u);
    // The version part is twelve characters long. The row has no thumbnail path and is an image,
    // so thumb_url falls back to the same original link as original_url.
    const std::string v = "&v=" + std::string(12, 'a');
    EXPECT_EQ(item.thumb_url, "http://127.0.0.1:47831/v1/media/original/a?k=K" + v);
    EXPECT_EQ(item.original_url, "http://127.0.0.1:47831/v1/media/original/a?k=K" + v);

    EXPECT_EQ(d.root_user_prompt, std::nullopt);  // its own root
    EXPECT_EQ(d.thread_context, "ctx");
    EXPECT_EQ(d.notes, "n");
    EXPECT_EQ(d.palette, (std::vector<std::string>{"#111111", "#222222"}));
    EXPECT_EQ(d.extracted_text, "  line one\n\n line   two ");
    EXPECT_EQ(d.code_language, "rust");
    EXPECT_EQ(d.page_count, 0u);
    EXPECT_EQ(d.file_abs_path, (vault_ / "assets/a/a.png").string());
    EXPECT_EQ(d.stage_overlay, std::nullopt);

    const codec::ojson json = codec::to_ordered(d);
    // The comparison is on order too, so adding or moving a field in the serialised detail means
    // updating this list.
    EXPECT_EQ(keys_of(json), (std::vector<std::string>{
                                 "item", "root_user_prompt", "thread_context", "notes", "annotations", "sha256",
                                 "mime_type", "file_name", "duration_ms", "page_count", "word_count", "code_language",
                                 "extracted_text", "preview_meta", "file_abs_path", "palette", "lineage_nodes",
                                 "lineage_edges"}));  // no stage_overlay key at all
    EXPECT_EQ(keys_of(json["item"]),
              (std::vector<std::string>{
                  "id", "root_asset_id", "media_type", "mime_type", "file_name", "title", "origin_type", "provider",
                  "model", "user_prompt", "revised_prompt", "conversation_title", "canonical_url", "external_msg_id",
                  "batch_id", "batch_size", "project_id", "project_ids", "category_id", "tags", "width", "height",
                  "duration_ms", "page_count", "word_count", "code_language", "text_excerpt", "preview_meta",
                  "file_size", "dominant_hex", "rating", "is_favorite", "is_archived", "is_cover", "workflow_status",
                  "publish_records", "has_psd_source", "annotation_count", "source_created_at", "version_count",
                  "thumb_url", "original_url"}));
}

TEST_F(AssetDetailTest, MediaTypeLinksAndGarbageColumns) {
    auto db = open();
    struct Case {
        std::string id;
        std::optional<std::string> media_type;
        std::optional<std::string> thumb;
        std::string expected_type;
        bool thumb_link;
    };
    // An empty or blank media type reads as image. A plain video gets a thumbnail link even
    // without a stored thumbnail path, but " video" keeps its space, does not match video, and
    // gets the original link.
    const Case cases[] = {
        {"empty", "", std::nullopt, "image", false},
        {"spaces", "   ", std::nullopt, "image", false},
        {"video", "video", std::nullopt, "video", true},
        {"spaced_video", " video", std::nullopt, " video", false},
        {"image_thumb", "image", "thumbs/image_thumb.webp", "image", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        insert_asset(db, {.id = c.id, .thumb_rel_path = c.thumb, .media_type = c.media_type});
        // Covers text that is not JSON (nope), JSON that breaks off ([{), and valid JSON of the
        // wrong shape: an object for the publish records and an array for the preview data. Each
        // column falls back on its own, so one bad value does not cost the rest of the record.
        db.exec("UPDATE assets SET palette_json = 'nope', annotations_json = '[{', publish_records_json = '{}', "
                "preview_meta_json = '[1]', workflow_status = NULL WHERE id = '" + c.id + "'");
        const AssetDetail d = detail(db, c.id);
        EXPECT_EQ(d.item.media_type, c.expected_type);
        EXPECT_EQ(d.item.thumb_url.find("/v1/media/thumb/") != std::string::npos, c.thumb_link);
        EXPECT_TRUE(d.palette.empty());
        EXPECT_TRUE(d.annotations.empty());
        EXPECT_EQ(d.item.annotation_count, 0u);
        EXPECT_TRUE(d.item.publish_records.empty());
        EXPECT_EQ(d.preview_meta, std::nullopt);
        EXPECT_EQ(d.item.preview_meta, std::nullopt);
        EXPECT_EQ(d.item.workflow_status, "draft");
    }
}

// Builds a family around root with one asset from outside it. The source_created_at values run
// from 0 to 6 in a different order from the inserts, so the expected node order shows a sort by
// that time.
TEST_F(AssetDetailTest, RootPromptAndLineageFamily) {
    auto db = open();
    insert_asset(db, {.id = "root", .user_prompt = "root prompt", .source_created_at = 1});
    insert_asset(db, {.id = "v1", .root = "root", .user_prompt = "v1 prompt", .source_created_at = 3});
    insert_asset(db, {.id = "v2", .root = "root", .source_created_at = 4});
    // Archived, but the parent of v2 through an edge, so it stays in the graph. The next row,
    // arch_alone, is archived without an edge and drops out.
    insert_asset(db, {.id = "arch_parent", .root = "root", .is_archived = 1, .source_created_at = 2});
    insert_asset(db, {.id = "arch_alone", .root = "root", .is_archived = 1, .source_created_at = 5});
    // Has a different root and enters the graph through its ai_reference edge to v1. With time 0
    // it sorts ahead of root.
    insert_asset(db, {.id = "foreign", .source_created_at = 0});
    insert_asset(db, {.id = "ref", .root = "root", .asset_kind = "annotation_ref", .source_created_at = 6});
    testing::add_edge(db, "root", "v1");
    testing::add_edge(db, "arch_parent", "v2");
    testing::add_edge(db, "foreign", "v1", "ai_reference");
    // The edge does not bring ref into the graph: annotation references are left out as nodes, and
    // the edge goes with them.
    testing::add_edge(db, "v1", "ref");

    const AssetDetail d = detail(db, "v1");
    EXPECT_EQ(d.root_user_prompt, "root prompt");
    std::vector<std::string> nodes, edges;
    for (const auto& n : d.lineage_nodes) nodes.push_back(n.id);
    for (const auto& e : d.lineage_edges) edges.push_back(e.parent_asset_id + ">" + e.child_asset_id);
    // Edges are sorted here, so their returned order is left open. Nodes are compared exactly as
    // returned.
    std::sort(edges.begin(), edges.end());
    EXPECT_EQ(nodes, (std::vector<std::string>{"foreign", "root", "arch_parent", "v1", "v2"}));
    EXPECT_EQ(edges, (std::vector<std::string>{"arch_parent>v2", "foreign>v1", "root>v1"}));
    // Counts root, v1 and v2. The archived members, the annotation reference and the outside asset
    // do not add to it, although some of them appear as nodes.
    EXPECT_EQ(d.item.version_count, 3);

    db.exec("UPDATE assets SET user_prompt = NULL WHERE id = 'root'");
    // A root without a prompt and, below, a root whose row is gone both give no root prompt, and
    // the lookup still succeeds.
    EXPECT_EQ(detail(db, "v2").root_user_prompt, std::nullopt);
    db.exec("DELETE FROM assets WHERE id = 'root'");
    EXPECT_EQ(detail(db, "v2").root_user_prompt, std::nullopt);
    // Archived assets and annotation references have a detail of their own.
    EXPECT_EQ(detail(db, "arch_alone").item.is_archived, true);
    EXPECT_EQ(detail(db, "ref").item.id, "ref");
}

TEST_F(AssetDetailTest, StageOverlayComesFromTheSidecarBesideTheFile) {
    auto db = open();
    insert_asset(db, {.id = "with"});
    write_sidecar("with", codec::json::parse(R"({"stage_overlay":{"locked_by_user":true,"updated_at":5}})"));
    insert_asset(db, {.id = "text_overlay"});
    write_sidecar("text_overlay", codec::json::parse(R"({"stage_overlay":"no"})"));
    insert_asset(db, {.id = "no_extra"});
    write_sidecar("no_extra", std::nullopt);
    insert_asset(db, {.id = "no_sidecar"});

    const auto d = detail(db, "with");
    // Stops the test when the overlay is absent, since the next line dereferences it.
    ASSERT_TRUE(d.stage_overlay);
    EXPECT_TRUE(d.stage_overlay->locked_by_user);
    EXPECT_NE(codec::compact(d).find(R"("stage_overlay":{"locked_by_user":true,"updated_at":5})"), std::string::npos);
    // An overlay of the wrong type, a sidecar without extra metadata and a missing sidecar all end
    // alike: the key is left out, not written as null.
    for (const char* id : {"text_overlay", "no_extra", "no_sidecar"})
        EXPECT_EQ(codec::compact(detail(db, id)).find("stage_overlay"), std::string::npos) << id;

    // A stored path that is already absolute is used as it is, and the overlay is read beside it.
    const fs::path elsewhere = tmp_ / "elsewhere" / "assets" / "with" / "with.png";
    fs::create_directories(elsewhere.parent_path());
    fs::copy_file(vault_ / "assets/with/meta.json", elsewhere.parent_path() / "meta.json");
    // This asset has no sidecar in the vault, so an overlay can come only from the copy made
    // above. That copy still carries the id "with", which shows that the folder decides the match,
    // not the id inside.
    SQLite::Statement st(db, "UPDATE assets SET file_rel_path = ?1 WHERE id = 'no_sidecar'");
    st.bind(1, elsewhere.string());
    st.exec();
    const auto moved = detail(db, "no_sidecar");
    EXPECT_EQ(moved.file_abs_path, elsewhere.string());
    EXPECT_TRUE(moved.stage_overlay);
}

}  // namespace
}  // namespace brevonix::db
