#include "db/conversations.h"

#include <gtest/gtest.h>

#include "db_fixture.h"

namespace brevonix::db {
namespace {

using testing::AssetRow;
using testing::insert_asset;

using Conversations = testing::VaultTest;

void add_conversation(SQLite::Database& db, const std::string& id, std::int64_t stored_last = 1) {
    SQLite::Statement st(db, "INSERT INTO conversations (id, provider, external_conv_id, title, canonical_url, "
                             "last_captured_at) VALUES (?1, 'chatgpt', 'ext_' || ?1, 'Title ' || ?1, 'https://c/' || ?1, ?2)");
    st.bind(1, id);
    st.bind(2, stored_last);
    st.exec();
}

TEST_F(Conversations, GroupsLiveAssetsWithCountsProjectsAndOldestSamples) {
    auto db = open();
    testing::add_project(db, "prj_a");
    testing::add_project(db, "prj_b");
    add_conversation(db, "cnv_main", 999999);
    for (int i = 0; i < 10; ++i) {
        AssetRow a{.id = "m" + std::to_string(i), .conversation_id = "cnv_main", .source_created_at = 100 + i};
        if (i == 0) a.user_prompt = "   ";
        if (i == 1) a.user_prompt = "  second prompt ";
        if (i == 2) a.user_prompt = "third prompt";
        if (i != 3) a.thumb_rel_path = "thumbs/" + a.id + ".webp";
        if (i == 4) a.project_id = "prj_a";
        if (i == 5) a.project_id = "prj_a";
        insert_asset(db, a);
    }
    insert_asset(db, {.id = "m_old_archived", .project_id = "prj_b", .conversation_id = "cnv_main", .is_archived = 1,
                      .source_created_at = 1});
    testing::link_project(db, "m7", "prj_b");  // a link-table membership leaves it unassigned here

    add_conversation(db, "cnv_one");
    insert_asset(db, {.id = "o_live", .conversation_id = "cnv_one", .source_created_at = 50});
    for (int i = 0; i < 3; ++i)
        insert_asset(db, {.id = "o_arch" + std::to_string(i), .conversation_id = "cnv_one", .is_archived = 1,
                          .source_created_at = 5000});
    add_conversation(db, "cnv_archived");
    insert_asset(db, {.id = "x", .conversation_id = "cnv_archived", .is_archived = 1, .source_created_at = 9000});
    add_conversation(db, "cnv_refs");
    insert_asset(db, {.id = "y", .conversation_id = "cnv_refs", .asset_kind = "annotation_ref", .source_created_at = 9000});
    add_conversation(db, "cnv_empty");

    const auto list = list_conversations(db, 47831, "K");
    ASSERT_EQ(list.size(), 2u);
    const ConversationGroupItem& main = list[0];
    EXPECT_EQ(main.id, "cnv_main");
    EXPECT_EQ(main.title, "Title cnv_main");
    EXPECT_EQ(main.external_conv_id, "ext_cnv_main");
    EXPECT_EQ(main.canonical_url, "https://c/cnv_main");
    EXPECT_EQ(main.asset_count, 10);
    EXPECT_EQ(main.unassigned_count, 8);
    EXPECT_EQ(main.project_ids, std::vector<std::string>{"prj_a"});
    EXPECT_EQ(main.last_captured_at, 109);
    ASSERT_EQ(main.sample_thumbs.size(), 6u);
    EXPECT_EQ(main.sample_thumbs[0], "http://127.0.0.1:47831/v1/media/thumb/m0?k=K");
    EXPECT_EQ(main.sample_thumbs[3], "http://127.0.0.1:47831/v1/media/original/m3?k=K");
    EXPECT_EQ(main.sample_thumbs[5], "http://127.0.0.1:47831/v1/media/thumb/m5?k=K");
    EXPECT_EQ(main.sample_prompt, "  second prompt ");

    EXPECT_EQ(list[1].id, "cnv_one");
    EXPECT_EQ(list[1].asset_count, 1);
    EXPECT_EQ(list[1].last_captured_at, 50);
    EXPECT_EQ(list[1].sample_prompt, std::nullopt);
}

TEST_F(Conversations, ListsThe200MostRecentlyActive) {
    auto db = open();
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
            "INSERT INTO conversations (id, provider, external_conv_id, canonical_url, last_captured_at) "
            "SELECT 'cnv_' || i, 'chatgpt', 'e' || i, 'u', 0 FROM n");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
            "INSERT INTO assets (id, root_asset_id, conversation_id, origin_type, provider, file_rel_path, mime_type, "
            "sha256, file_size, source_created_at, ingested_at, updated_at) "
            "SELECT 'a' || i, 'a' || i, 'cnv_' || i, 'ai_gen', 'chatgpt', 'p', 'image/png', 's', 1, i, i, i FROM n");
    const auto list = list_conversations(db, 1, "K");
    ASSERT_EQ(list.size(), 200u);
    EXPECT_EQ(list.front().id, "cnv_250");
    EXPECT_EQ(list.back().id, "cnv_51");
}

}  // namespace
}  // namespace brevonix::db
