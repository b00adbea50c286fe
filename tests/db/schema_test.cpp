// The index's own rules: constraints, cascades, defaults and the full-text triggers.
#include "db/schema.h"

#include <gtest/gtest.h>

#include "db/asset_texts.h"
#include "db_fixture.h"

namespace brevonix::db {
namespace {

using testing::AssetRow;
using testing::insert_asset;

using IndexSchema = testing::VaultTest;

TEST_F(IndexSchema, FullTextAndColourTablesFollowEveryWritePath) {
    auto db = open();
    insert_asset(db, AssetRow{.id = "ast_1", .user_prompt = "misty harbour", .title = "Boats"});
    insert_asset(db, AssetRow{.id = "ast_2", .user_prompt = "desert road", .extracted_text = "a long manual",
                              .dominant_hex = "#112233"});
    testing::expect_fts_consistent(db);
    testing::expect_colour_table_consistent(db);
    EXPECT_EQ(testing::fts_match(db, "harbour"), std::vector<std::string>{"ast_1"});
    EXPECT_EQ(testing::fts_match(db, "manual"), std::vector<std::string>{"ast_2"});

    // The text kept beside the row: added, changed, removed, and nothing for an unknown id.
    const auto texts = [&] {
        return db
            .execAndGet(
                "SELECT COALESCE(group_concat(a.id || '=' || t.extracted_text), '') FROM asset_texts t "
                "LEFT JOIN assets a ON a.rowid = t.asset_rowid")
            .getString();
    };
    set_extracted_text(db, "ast_1", "tidal charts");
    testing::expect_fts_consistent(db);
    EXPECT_EQ(testing::fts_match(db, "tidal"), std::vector<std::string>{"ast_1"});
    set_extracted_text(db, "ast_1", "river charts");
    testing::expect_fts_consistent(db);
    EXPECT_TRUE(testing::fts_match(db, "tidal").empty());
    EXPECT_EQ(testing::fts_match(db, "charts"), std::vector<std::string>{"ast_1"});
    set_extracted_text(db, "ast_1", std::nullopt);
    set_extracted_text(db, "ast_missing", "lost words");
    testing::expect_fts_consistent(db);
    EXPECT_TRUE(testing::fts_match(db, "charts").empty());
    EXPECT_EQ(texts(), "ast_2=a long manual");

    // An organisation edit leaves the text alone and the index consistent.
    db.exec("UPDATE assets SET rating = 5, is_favorite = 1 WHERE id = 'ast_1'");
    testing::expect_fts_consistent(db);
    EXPECT_EQ(testing::fts_match(db, "harbour"), std::vector<std::string>{"ast_1"});

    db.exec("UPDATE assets SET title = 'Lighthouse', notes = NULL WHERE id = 'ast_1'");
    testing::expect_fts_consistent(db);
    // Colour and lineage edits reach the colour table.
    db.exec("UPDATE assets SET dominant_hex = '#abcdef', palette_json = '[\"#abcdef\",\"#000000\"]' WHERE id = 'ast_1'");
    db.exec("UPDATE assets SET root_asset_id = 'ast_1', dominant_hex = NULL WHERE id = 'ast_2'");
    testing::expect_colour_table_consistent(db);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM asset_colours WHERE root_asset_id = 'ast_1'").getInt(), 2);
    EXPECT_EQ(testing::fts_match(db, "lighthouse"), std::vector<std::string>{"ast_1"});
    EXPECT_TRUE(testing::fts_match(db, "boats").empty());

    // REPLACE deletes the old row through the delete trigger before inserting the new one.
    db.exec("INSERT OR REPLACE INTO assets (id, root_asset_id, origin_type, provider, user_prompt, file_rel_path, "
            "mime_type, sha256, file_size, source_created_at, ingested_at, updated_at) "
            "VALUES ('ast_2', 'ast_2', 'ai_gen', 'chatgpt', 'forest path', 'p', 'image/png', 'x', 1, 1, 1, 1)");
    testing::expect_fts_consistent(db);
    testing::expect_colour_table_consistent(db);
    EXPECT_TRUE(testing::fts_match(db, "desert").empty());
    EXPECT_TRUE(testing::fts_match(db, "manual").empty());
    EXPECT_EQ(testing::fts_match(db, "forest"), std::vector<std::string>{"ast_2"});
    EXPECT_EQ(texts(), "");  // the replaced row's text went with it
    set_extracted_text(db, "ast_1", "keeper's log");
    EXPECT_EQ(texts(), "ast_1=keeper's log");

    db.exec("DELETE FROM assets WHERE id = 'ast_1'");
    testing::expect_fts_consistent(db);
    testing::expect_colour_table_consistent(db);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM asset_colours").getInt(), 1);
    EXPECT_TRUE(testing::fts_match(db, "lighthouse").empty());
    EXPECT_EQ(texts(), "");
}

TEST_F(IndexSchema, LineageFamiliesFollowEveryWritePath) {
    auto db = open();
    auto family = [&](const std::string& root) {
        SQLite::Statement st(db, "SELECT node_count FROM lineage_families WHERE root_asset_id = ?1");
        st.bind(1, root);
        return st.executeStep() ? st.getColumn(0).getInt() : 0;
    };
    testing::add_project(db, "prj_1");
    testing::add_project(db, "prj_2");
    insert_asset(db, AssetRow{.id = "r", .project_id = "prj_1", .source_created_at = 1});
    EXPECT_EQ(family("r"), 0);  // one live member is no family yet
    insert_asset(db, AssetRow{.id = "r_b", .root = "r", .media_type = "video", .source_created_at = 2});
    insert_asset(db, AssetRow{.id = "r_c", .root = "r", .asset_kind = "annotation_ref", .source_created_at = 3});
    insert_asset(db, AssetRow{.id = "s", .source_created_at = 4});
    insert_asset(db, AssetRow{.id = "s_b", .root = "s", .is_archived = 1, .source_created_at = 5});
    EXPECT_EQ(family("r"), 2);
    EXPECT_EQ(family("s"), 0);
    testing::expect_lineage_families_consistent(db);

    const char* writes[] = {
        "UPDATE assets SET is_archived = 0 WHERE id = 's_b'",
        "UPDATE assets SET asset_kind = 'primary' WHERE id = 'r_c'",
        "UPDATE assets SET media_type = '' , updated_at = 99 WHERE id = 'r_b'",
        "UPDATE assets SET rating = 4, is_favorite = 1 WHERE id = 'r'",
        "INSERT INTO asset_projects (asset_id, project_id) VALUES ('s_b', 'prj_2'), ('r_b', 'prj_2')",
        "UPDATE asset_projects SET project_id = 'prj_1' WHERE asset_id = 's_b'",
        "DELETE FROM asset_projects WHERE asset_id = 'r_b'",
        "UPDATE assets SET root_asset_id = 's' WHERE id = 'r_c'",
        "UPDATE assets SET provider = x'00' WHERE id = 'r_b'",
        "INSERT OR REPLACE INTO assets (id, root_asset_id, origin_type, provider, file_rel_path, mime_type, sha256, "
        "file_size, source_created_at, ingested_at, updated_at) "
        "VALUES ('r_b', 'r', 'ai_gen', 'gemini', 'p', 'image/png', 'x', 1, 7, 7, 7)",
        "DELETE FROM projects WHERE id = 'prj_1'",
        "DELETE FROM assets WHERE id = 's'",
        "UPDATE assets SET is_archived = 1 WHERE root_asset_id = 'r'",
    };
    for (const char* sql : writes) {
        db.exec(sql);
        SCOPED_TRACE(sql);
        testing::expect_lineage_families_consistent(db);
    }
    EXPECT_EQ(family("r"), 0);
    EXPECT_EQ(family("s"), 2);  // s_b and r_c
}

TEST_F(IndexSchema, ConstraintsCascadesAndDefaults) {
    auto db = open();
    testing::add_project(db, "prj_1");
    db.exec("INSERT INTO conversations (id, provider, external_conv_id, canonical_url, last_captured_at) "
            "VALUES ('cnv_1', 'chatgpt', 'c1', 'https://x', 1)");
    insert_asset(db, AssetRow{.id = "ast_1", .project_id = "prj_1", .conversation_id = "cnv_1"});
    insert_asset(db, AssetRow{.id = "ast_2"});
    db.exec("INSERT INTO tags (id, name) VALUES ('tag_1', 't')");
    db.exec("INSERT INTO asset_tags VALUES ('ast_1', 'tag_1')");
    testing::link_project(db, "ast_1", "prj_1");
    testing::add_edge(db, "ast_1", "ast_2");
    testing::add_edge(db, "ast_2", "ast_1", "ai_reference");
    db.exec("INSERT INTO remix_intents (id, target_provider, primary_asset_id, status, expires_at, created_at) "
            "VALUES ('int_1', 'gen', 'ast_1', 'pending', 1, 1)");

    // One file id per provider; any number of assets without one.
    db.exec("UPDATE assets SET external_file_id = 'f1' WHERE id = 'ast_1'");
    EXPECT_THROW(db.exec("UPDATE assets SET external_file_id = 'f1' WHERE id = 'ast_2'"), SQLite::Exception);

    db.exec("DELETE FROM conversations");
    EXPECT_TRUE(db.execAndGet("SELECT conversation_id FROM assets WHERE id = 'ast_1'").isNull());
    db.exec("DELETE FROM projects");
    EXPECT_TRUE(db.execAndGet("SELECT project_id FROM assets WHERE id = 'ast_1'").isNull());
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM asset_projects").getInt(), 0);

    db.exec("DELETE FROM assets WHERE id = 'ast_1'");
    for (const char* table : {"asset_edges", "asset_tags", "remix_intents"})
        EXPECT_EQ(db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt(), 0) << table;

    db.exec("INSERT INTO assets (id, root_asset_id, origin_type, provider, file_rel_path, mime_type, sha256, "
            "file_size, source_created_at, ingested_at, updated_at) "
            "VALUES ('ast_3', 'ast_3', 'ai_gen', 'x', 'p', 'm', 's', 1, 1, 1, 1)");
    SQLite::Statement row(db, "SELECT asset_kind, media_type, is_cover, annotations_json, workflow_status, "
                              "palette_json FROM assets WHERE id = 'ast_3'");
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(row.getColumn(0).getString(), "primary");
    EXPECT_EQ(row.getColumn(1).getString(), "image");
    EXPECT_EQ(row.getColumn(2).getInt(), 0);
    EXPECT_EQ(row.getColumn(3).getString(), "[]");
    EXPECT_EQ(row.getColumn(4).getString(), "draft");
    EXPECT_EQ(row.getColumn(5).getString(), "[]");
}

}  // namespace
}  // namespace brevonix::db
