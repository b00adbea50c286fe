/*
 * Checks how list_conversations groups assets under their conversations, by writing rows straight
 * into a vault database and comparing the returned items. The first test mixes live, archived,
 * annotation and project-linked assets to pin down what counts towards each field. The second
 * generates 250 conversations in SQL to check the limit of 200, the order and the counts under
 * different amounts of unrelated newer assets.
 */
#include "db/conversations.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db_fixture.h"

namespace brevonix::db {
namespace {

using testing::AssetRow;
using testing::insert_asset;

using Conversations = testing::VaultTest;

// Derives every text column from the id, so expected values can be written by hand. stored_last
// fills the conversation's own last_captured_at, which the list is expected to ignore in favour of
// its assets' times.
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
    // Assets m0 to m9 get times 100 to 109, so the index is also the age order. Each condition
    // below sets one special case: blank, padded and plain prompts, a missing thumbnail, two
    // assets in one project.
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
    // Older than every live asset and in another project: if archived rows counted, it would be
    // the first sample, add prj_b to project_ids and raise the count to 11.
    insert_asset(db, {.id = "m_old_archived", .project_id = "prj_b", .conversation_id = "cnv_main", .is_archived = 1,
                      .source_created_at = 1});
    testing::link_project(db, "m7", "prj_b");  // a link-table membership leaves it unassigned here

    add_conversation(db, "cnv_one");
    insert_asset(db, {.id = "o_live", .conversation_id = "cnv_one", .source_created_at = 50});
    // At time 5000 these would put cnv_one ahead of cnv_main if archived assets affected the
    // order.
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
    // Ten live assets less m4 and m5, the two with a project_id of their own.
    EXPECT_EQ(main.unassigned_count, 8);
    EXPECT_EQ(main.project_ids, std::vector<std::string>{"prj_a"});
    // The time of m9, 100 + 9, not the stored 999999.
    EXPECT_EQ(main.last_captured_at, 109);
    // Six of the ten are sampled, oldest first: m0 to m5.
    ASSERT_EQ(main.sample_thumbs.size(), 6u);
    EXPECT_EQ(main.sample_thumbs[0], "http://127.0.0.1:47831/v1/media/thumb/m0?k=K");
    // m3 has no thumbnail, so its sample points at the original instead.
    EXPECT_EQ(main.sample_thumbs[3], "http://127.0.0.1:47831/v1/media/original/m3?k=K");
    EXPECT_EQ(main.sample_thumbs[5], "http://127.0.0.1:47831/v1/media/thumb/m5?k=K");
    // The oldest prompt that is not blank: m0 holds only spaces, so m1 supplies it, with its
    // padding intact.
    EXPECT_EQ(main.sample_prompt, "  second prompt ");

    EXPECT_EQ(list[1].id, "cnv_one");
    EXPECT_EQ(list[1].asset_count, 1);
    EXPECT_EQ(list[1].last_captured_at, 50);
    EXPECT_EQ(list[1].sample_prompt, std::nullopt);
}

// The 200 conversations with the newest live assets, newest first, with their own counts: found
// by walking the newest assets, and also when newer assets outside any conversation are so many
// that the list is made in one pass over the library instead.
TEST_F(Conversations, ListsThe200MostRecentlyActive) {
    for (const int newer_without_conversation : {0, 300, 21'000}) {
        SCOPED_TRACE(newer_without_conversation);
        auto db = open();
        // Each round reopens the same vault, so the previous round's rows have to go first.
        db.exec("DELETE FROM assets; DELETE FROM conversations");
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
                "INSERT INTO conversations (id, provider, external_conv_id, canonical_url, last_captured_at) "
                "SELECT 'cnv_' || i, 'chatgpt', 'e' || i, 'u', 0 FROM n");
        // Conversation i holds i % 3 + 1 live assets, the newest at time 4i, and one archived
        // asset newer than every other.
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250), k(j) AS (VALUES (0), "
                "(1), (2)) INSERT INTO assets (id, root_asset_id, conversation_id, origin_type, provider, file_rel_path, "
                "mime_type, sha256, file_size, source_created_at, ingested_at, updated_at, project_id) "
                "SELECT 'a' || i || '_' || j, 'a' || i || '_' || j, 'cnv_' || i, 'ai_gen', 'chatgpt', 'p', 'image/png', "
                "'s', 1, i * 4 - j, i, i, NULL FROM n JOIN k ON j <= i % 3");
        // Archived times run against the live order: cnv_250 gets 100001 and cnv_1 gets 100250, so
        // counting them would reverse the list.
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
                "INSERT INTO assets (id, root_asset_id, conversation_id, origin_type, provider, file_rel_path, mime_type, "
                "sha256, file_size, source_created_at, ingested_at, updated_at, is_archived) "
                "SELECT 'old' || i, 'old' || i, 'cnv_' || (251 - i), 'ai_gen', 'chatgpt', 'p', 'image/png', 's', 1, "
                "100000 + i, i, i, 1 FROM n");
        // These times start at 2001, past the newest live conversation asset at 250 * 4 = 1000, so
        // a walk from the newest meets them first.
        db.exec(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                            "INSERT INTO assets (id, root_asset_id, origin_type, provider, file_rel_path, mime_type, "
                            "sha256, file_size, source_created_at, ingested_at, updated_at) "
                            "SELECT 'w' || i, 'w' || i, 'ai_gen', 'chatgpt', 'p', 'image/png', 's', 1, 2000 + i, i, i FROM n",
                            newer_without_conversation));
        const auto list = list_conversations(db, 1, "K");
        ASSERT_EQ(list.size(), 200u);
        for (std::size_t r = 0; r < list.size(); ++r) {
            // Rank 0 is cnv_250 and rank 199 is cnv_51; the 50 least recent fall outside the
            // limit. For cnv_250, 250 % 3 + 1 gives two live assets, at 1000 and 999.
            const int i = 250 - static_cast<int>(r);
            EXPECT_EQ(list[r].id, "cnv_" + std::to_string(i));
            EXPECT_EQ(list[r].last_captured_at, i * 4);
            EXPECT_EQ(list[r].asset_count, i % 3 + 1);
            EXPECT_EQ(list[r].unassigned_count, i % 3 + 1);
        }
    }
}

}  // namespace
}  // namespace brevonix::db
