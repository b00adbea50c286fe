/*
 * Builds small vault databases and checks the report that compute_workspace_insights derives from
 * them. Most tests open the fixture's database, put in rows through the testing helpers, patch
 * single columns with set() and then compare the fields of report(). The clock is passed in as a
 * constant, so the time windows can be tested to the millisecond. The storage test calls the
 * function directly, because its result depends on the vault's path and the environment as well as
 * on the rows. Rows must be in place before report() runs, as the returned report is a plain
 * result that later edits do not reach.
 */
#include <gtest/gtest.h>

#include "catalogue/collections.h"
#include "commands/insights.h"
#include "common/errors.h"
#include "vault/vault_fixture.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;
using FixtureRow = testing::AssetRow;

// Every report is computed as of this moment, in milliseconds. Rows dated kInsightsNow minus a
// window length therefore sit exactly on that window's edge, however long the test takes.
constexpr std::int64_t kInsightsNow = 1'800'000'000'000;

class Insights : public testing::VaultFixture {
protected:
    // The base fixture is constructed first, so vault_ is already set here. The folder has to
    // exist before a test body opens a database for it.
    Insights() { fs::create_directories(vault_); }

    // The assignments are pasted into the SQL as they are, so text values bring their own single
    // quotes. An id that matches no row updates nothing and raises no error; a typo only shows up
    // later as a wrong count.
    static void set(SQLite::Database& db, const std::string& id, const std::string& assignments) {
        db.exec("UPDATE assets SET " + assignments + " WHERE id = '" + id + "'");
    }
    WorkspaceInsightsReport report(SQLite::Database& db) { return compute_workspace_insights(vault_, db, kInsightsNow); }
};

TEST_F(Insights, AnEmptyVaultReportsZerosEveryProjectAndTheFourStates) {
    auto db = open_db();
    // The project with the higher sort number goes in first, so the order of insertion cannot
    // produce the expected list.
    testing::add_project(db, "prj_b", std::nullopt, 2);
    testing::add_project(db, "prj_a", std::nullopt, 1);
    const auto r = report(db);
    EXPECT_EQ(r.generated_at, kInsightsNow);
    // A braced list in a range-for needs one common element type. The byte total is compared as an
    // unsigned number and so has its own check below.
    for (std::int64_t v : {r.total_assets, r.favorite_assets, r.cover_assets, r.high_rated_assets, r.unassigned_assets,
                           r.total_lineage_chains, r.total_iterations, r.cross_modal_edges, r.recent_7d_count,
                           r.recent_30d_count, r.template_count, r.total_words, r.total_duration_ms, r.total_slides,
                           r.total_pages})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(r.total_bytes, 0u);
    EXPECT_TRUE(r.by_media_type.empty());
    EXPECT_TRUE(r.by_provider.empty());
    ASSERT_EQ(r.by_project.size(), 2u);
    EXPECT_EQ(r.by_project[0].project_id, "prj_a");  // equal counts: sort order decides
    for (const auto& p : r.by_project) {
        EXPECT_EQ(p.total_assets, 0);
        // With no assets the ratio would be 0/0. A NaN never equals 0.0, so this also demands a
        // defined value for an empty project.
        EXPECT_EQ(p.completion_ratio, 0.0);
        EXPECT_EQ(p.total_bytes, 0u);
    }
    // The comparison is of whole maps: a state missing because no row has it fails, and so does an
    // additional key.
    const std::map<std::string, std::int64_t> four{{"draft", 0}, {"review", 0}, {"ready", 0}, {"published", 0}};
    EXPECT_EQ(r.workflow_counts, four);

    // The report's keys in their documented order.
    std::vector<std::string> keys;
    // Kept in a named variable because items() only refers to the object. Before C++23 a temporary
    // here would be destroyed before the loop reads it.
    const codec::ojson encoded = codec::to_ordered(r);
    for (const auto& [key, value] : encoded.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "generated_at", "total_assets", "total_bytes", "favorite_assets", "cover_assets",
                        "high_rated_assets", "unassigned_assets", "total_lineage_chains", "total_iterations",
                        "cross_modal_edges", "recent_7d_count", "recent_30d_count", "template_count", "total_words",
                        "total_duration_ms", "total_slides", "total_pages", "by_media_type", "by_provider",
                        "by_project", "workflow_counts", "vault_health"}));
}

TEST_F(Insights, SharesFinalisationAndProjectsCountLiveAssetsOnly) {
    auto db = open_db();
    testing::add_project(db, "prj_1", std::nullopt, 5);
    testing::add_project(db, "prj_2", std::nullopt, 1);
    testing::add_project(db, "prj_empty", std::nullopt, 0);
    // Ten live assets: four images (one with an empty media type), six videos. Provider "mj"
    // has five of them: two covers, one more rated 4, one more published, one plain draft.
    for (int i = 0; i < 10; ++i) {
        FixtureRow a{.id = "ast_" + std::to_string(i)};
        // Rows 0 to 2 say image, row 3 says nothing and rows 4 to 9 say video. The expected 4 to 6
        // split holds only if the empty type is counted as image.
        a.media_type = i < 3 ? "image" : i == 3 ? "" : "video";
        a.provider = i < 5 ? "mj" : "gemini";
        // Rows 0 and 1 go to prj_2, rows 2 to 4 to prj_1, and rows 5 to 9 carry no project of
        // their own.
        a.project_id = i < 2 ? std::optional<std::string>("prj_2") : i < 5 ? std::optional<std::string>("prj_1") : std::nullopt;
        // Ten bytes each make every byte total ten times its count, while the 1000-byte rows added
        // further down would stand out at once if they were included.
        a.file_size = 10;
        testing::insert_asset(db, a);
    }
    set(db, "ast_0", "is_cover = 1");
    set(db, "ast_1", "is_cover = 1, is_favorite = 1");
    set(db, "ast_2", "rating = 4");
    set(db, "ast_3", "workflow_status = 'published'");
    set(db, "ast_4", "rating = 3, workflow_status = 'review'");
    set(db, "ast_5", "workflow_status = 'ready'");
    set(db, "ast_6", "workflow_status = ''");
    set(db, "ast_7", "workflow_status = 'on_hold'");
    testing::link_project(db, "ast_9", "prj_empty");  // a further link: not this report's concern
    // Counted nowhere: an archived asset and an annotated reference copy, both covers.
    testing::insert_asset(db, {.id = "ast_archived", .project_id = "prj_1", .provider = "mj", .is_archived = 1,
                               .is_cover = 1, .file_size = 1000});
    testing::insert_asset(db, {.id = "ast_ref", .project_id = "prj_1", .provider = "mj", .asset_kind = "annotation_ref",
                               .is_cover = 1, .file_size = 1000});

    const auto r = report(db);
    EXPECT_EQ(r.total_assets, 10);
    EXPECT_EQ(r.total_bytes, 100u);
    EXPECT_EQ(r.cover_assets, 2);
    EXPECT_EQ(r.favorite_assets, 1);
    // The rating of 4 on ast_2 counts and the rating of 3 on ast_4 does not, which pins the
    // threshold between them.
    EXPECT_EQ(r.high_rated_assets, 1);
    // Five rows have no project_id, ast_5 to ast_9. The link takes ast_9 out and leaves four,
    // although prj_empty still reports no assets of its own.
    EXPECT_EQ(r.unassigned_assets, 4);  // ast_9 belongs to a project through its link

    ASSERT_EQ(r.by_media_type.size(), 2u);
    EXPECT_EQ(r.by_media_type[0].media_type, "video");
    EXPECT_EQ(r.by_media_type[0].count, 6);
    EXPECT_DOUBLE_EQ(r.by_media_type[0].share_ratio, 0.6);
    EXPECT_EQ(r.by_media_type[1].media_type, "image");
    EXPECT_EQ(r.by_media_type[1].count, 4);
    EXPECT_EQ(r.by_media_type[1].total_bytes, 40u);
    EXPECT_DOUBLE_EQ(r.by_media_type[1].share_ratio, 0.4);

    ASSERT_EQ(r.by_provider.size(), 2u);
    // Looks the row up by name, so that a change in the order fails only the next check and not
    // all the figures for this provider.
    const auto& mj = r.by_provider[0].provider == "mj" ? r.by_provider[0] : r.by_provider[1];
    EXPECT_EQ(r.by_provider[0].provider, "gemini");  // five each: by name
    EXPECT_EQ(mj.count, 5);
    EXPECT_EQ(mj.cover_count, 2);
    EXPECT_EQ(mj.high_rated_count, 1);
    // Four of five: ast_0 and ast_1 as covers, ast_2 by its rating, ast_3 as published. ast_4,
    // rated 3 and in review, is the one left out.
    EXPECT_DOUBLE_EQ(mj.finalization_rate, 0.8);
    EXPECT_DOUBLE_EQ(mj.share_ratio, 0.5);
    EXPECT_DOUBLE_EQ(r.by_provider[0].finalization_rate, 0.2);  // "ready" only

    ASSERT_EQ(r.by_project.size(), 3u);
    // Its sort order is 5 against 1 for prj_2, so the number of assets outranks the sort order,
    // which only settles ties.
    EXPECT_EQ(r.by_project[0].project_id, "prj_1");  // three assets
    EXPECT_EQ(r.by_project[0].total_assets, 3);
    // ast_2 and ast_3 are complete and ast_4 is not, by the same measure as the provider's
    // finalisation rate.
    EXPECT_DOUBLE_EQ(r.by_project[0].completion_ratio, 2.0 / 3.0);
    EXPECT_EQ(r.by_project[0].total_bytes, 30u);
    EXPECT_EQ(r.by_project[1].project_id, "prj_2");
    EXPECT_EQ(r.by_project[1].cover_assets, 2);
    EXPECT_EQ(r.by_project[1].favorite_assets, 1);
    EXPECT_DOUBLE_EQ(r.by_project[1].completion_ratio, 1.0);
    EXPECT_EQ(r.by_project[2].project_id, "prj_empty");
    EXPECT_EQ(r.by_project[2].total_assets, 0);

    // Five assets keep the column's default and one is empty: six drafts; a state of another
    // name is a key of its own.
    const std::map<std::string, std::int64_t> states{
        {"draft", 6}, {"review", 1}, {"ready", 1}, {"published", 1}, {"on_hold", 1}};
    // The drafts are ast_0, ast_1, ast_2, ast_8 and ast_9 plus the emptied ast_6. The five counts
    // add up to the ten live assets.
    EXPECT_EQ(r.workflow_counts, states);
}

TEST_F(Insights, LineageEdgesWindowsAndMediaTotals) {
    auto db = open_db();
    // A chain of three live members, a single asset, a video with a frame taken from it.
    testing::insert_asset(db, {.id = "ast_root", .source_created_at = kInsightsNow - kInsightsWeekMs});
    // One millisecond beyond the week: outside the seven days but still inside the thirty.
    testing::insert_asset(db, {.id = "ast_child", .root = "ast_root", .source_created_at = kInsightsNow - kInsightsWeekMs - 1});
    testing::insert_asset(db, {.id = "ast_grand", .root = "ast_root", .source_created_at = kInsightsNow - kInsightsMonthMs});
    // A date of 0 keeps this row, and the others dated so, out of both windows; only the three
    // rows above can be recent.
    testing::insert_asset(db, {.id = "ast_video", .media_type = "video", .source_created_at = 0});
    testing::insert_asset(db, {.id = "ast_frame", .root = "ast_video", .source_created_at = 0});
    testing::insert_asset(db, {.id = "ast_clip", .root = "ast_root", .media_type = "video", .source_created_at = 0});
    // This row and ast_gone are dated now, so either would raise the recent counts if reference
    // copies or archived assets were let in.
    testing::insert_asset(db, {.id = "ast_note", .asset_kind = "annotation_ref", .source_created_at = kInsightsNow});
    testing::insert_asset(db, {.id = "ast_gone", .media_type = "video", .is_archived = 1, .source_created_at = kInsightsNow});
    testing::add_edge(db, "ast_root", "ast_child");                        // image to image: no
    testing::add_edge(db, "ast_child", "ast_grand", "cross_modal_derive"); // by its type: yes
    testing::add_edge(db, "ast_video", "ast_frame", "video_frame_extract");// once, though both reasons hold
    testing::add_edge(db, "ast_grand", "ast_clip");                        // image to video: yes
    testing::add_edge(db, "ast_note", "ast_clip");                         // a reference copy takes part
    testing::add_edge(db, "ast_root", "ast_gone");                         // an archived end: no
    set(db, "ast_clip", "duration_ms = 1500, word_count = 7");
    set(db, "ast_root", "word_count = 3");
    set(db, "ast_video", "duration_ms = 500");
    testing::insert_asset(db, {.id = "ast_deck", .media_type = "presentation", .source_created_at = 0});
    testing::insert_asset(db, {.id = "ast_doc", .media_type = "document", .source_created_at = 0});
    set(db, "ast_deck", "page_count = 12");
    set(db, "ast_doc", "page_count = 30");
    set(db, "ast_grand", "page_count = 99");  // an image's pages count nowhere

    const auto r = report(db);
    EXPECT_EQ(r.total_assets, 8);
    EXPECT_EQ(r.total_lineage_chains, 4);  // ast_root, ast_video, ast_deck, ast_doc
    // Live assets less chains, 8 - 4: ast_child, ast_grand, ast_clip and ast_frame each continue a
    // chain begun by another asset.
    EXPECT_EQ(r.total_iterations, 4);
    EXPECT_EQ(r.cross_modal_edges, 4);
    EXPECT_EQ(r.recent_7d_count, 1);   // exactly seven days old counts
    EXPECT_EQ(r.recent_30d_count, 3);  // so does exactly thirty
    EXPECT_EQ(r.total_words, 10);
    // 1500 from ast_clip and 500 from ast_video; the words above are 7 + 3 in the same way, summed
    // across media types.
    EXPECT_EQ(r.total_duration_ms, 2000);
    EXPECT_EQ(r.total_slides, 12);
    EXPECT_EQ(r.total_pages, 30);
}

TEST_F(Insights, TemplatesAreCounted) {
    (void)ensure_vault_initialized(vault_);
    // One record is stored twice with only the id changed, so equal titles and contents must still
    // count as two templates.
    models::PromptTemplateRecord tpl;
    tpl.id = "tpl_1";
    tpl.title = "Poster";
    tpl.content = "a poster";
    (void)upsert_prompt_template(vault_, tpl);
    tpl.id = "tpl_2";
    (void)upsert_prompt_template(vault_, tpl);
    auto db = open_db();
    EXPECT_EQ(report(db).template_count, 2);
}

TEST_F(Insights, StorageHealthNamesCloudFoldersInAnyCaseAndAnIndexInsideTheVault) {
    for (const char* folder : {"Dropbox", "DROPBOX", "dropBox"}) {
        // The folder's name stands in the middle of the path, so looking only at the last
        // component would miss it.
        const fs::path cloud_vault = tmp_ / "home-of-someone" / folder / "Vault";
        fs::create_directories(cloud_vault);
        auto db = db::open_vault_db(cloud_vault);
        const auto health = compute_workspace_insights(cloud_vault, db, kInsightsNow).vault_health;
        EXPECT_TRUE(health.is_cloud_or_nas) << folder;
        // rfind with position 0 can match only at the start, which makes this a prefix test and
        // leaves the rest of the hint free.
        EXPECT_EQ(health.storage_hint.rfind("检测到云盘 / NAS 同步路径", 0), 0u) << folder;
        // The index is apart from the vault even though the vault is in a synced folder: the two
        // flags are decided independently.
        EXPECT_TRUE(health.is_cache_isolated);
        EXPECT_EQ(health.vault_path, cloud_vault.string());
    }
    {
        auto db = open_db();
        const auto health = report(db).vault_health;
        EXPECT_FALSE(health.is_cloud_or_nas);
        EXPECT_EQ(health.storage_hint.rfind("本地高速金库", 0), 0u);
    }
    // Without any cache home the index lives in the vault's own ".local-cache".
    testing::ScopedEnv no_home("BREVONIX_HOME", std::nullopt);
    // These are named locals so that the variables stay cleared until the test ends; an unnamed
    // object would be gone at its semicolon.
    testing::ScopedEnv no_xdg("XDG_CACHE_HOME", std::nullopt);
    testing::ScopedEnv no_user_home("HOME", std::nullopt);
    const fs::path local = tmp_ / "local";
    fs::create_directories(local);
    // Confirms that the index path really fell back into the vault; without that the flag checked
    // below would say nothing about this case.
    ASSERT_EQ(db::db_file_path(local).parent_path(), local / ".local-cache");
    auto db = db::open_vault_db(local);
    EXPECT_FALSE(compute_workspace_insights(local, db, kInsightsNow).vault_health.is_cache_isolated);
}

TEST_F(Insights, AGroupedQueryThatCannotRunFailsTheReport) {
    auto db = open_db();
    // The database opens normally and loses the table afterwards, so the failure arises while the
    // report is being computed.
    db.exec("DROP TABLE projects");
    try {
        (void)report(db);
        // FAIL leaves the test body at once. An exception other than AppError passes the handler
        // below and is recorded by GoogleTest as a failure too.
        FAIL() << "no error";
    } catch (const AppError& e) {
        // The message must name the missing table, so an error that hides the cause from the user
        // does not pass.
        EXPECT_NE(std::string(e.what()).find("projects"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace brevonix::vault
