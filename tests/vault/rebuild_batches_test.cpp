// The rebuild reads its rows again in ordered batches, much smaller than a large vault, and
// sets the index's secondary indexes and derived tables aside while it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/errors.h"
#include "db/cache_dir.h"
#include "db/kept_totals.h"
#include "db/schema.h"
#include "db/open.h"
#include "models/vault_manifest.h"
#include "vault/rebuild.h"
#include "vault/rebuild_batches.h"
#include "vault/vault_fixture.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;

// Everything of the schema, with the full-text table's stored settings.
constexpr const char* kSchema =
    "SELECT type || ' ' || name || ': ' || COALESCE(sql, '') FROM sqlite_master "
    "UNION ALL SELECT 'fts ' || k || '=' || v FROM assets_fts_config ORDER BY 1";

class RebuildBatches : public testing::VaultFixture {
protected:
    RebuildBatches() {
        (void)ensure_vault_initialized(vault_);
        models::update_vault_manifest(vault_, [](models::VaultManifestV1& m) {
            m.projects.push_back({.id = "prj_a", .name = "A", .created_at = 1});
            m.projects.push_back({.id = "prj_b", .name = "B", .created_at = 2});
        });
        (void)ensure_vault_initialized(vault_);
    }

    // Twenty assets written in an order unrelated to their creation times, three ids each
    // with a second sidecar (the later creation must win, wherever the two fall in the
    // batches), and a family of three.
    void write_library(bool copies = true) {
        for (int i = 0; i < 20; ++i) {
            const int created = (i * 7) % 20;  // a permutation of 0..19
            auto m = testing::image_meta("ast_" + std::to_string(i), 1000 + created * 100);
            m.organization.title = "first " + std::to_string(i);
            if (i % 4 != 3) m.extracted_text = "notes " + std::to_string(i);
            m.organization.tags = {"t" + std::to_string(i % 3)};
            m.organization.project_ids = {i % 2 ? "prj_a" : "prj_b"};
            m.source.external_conv_id = "conv-" + std::to_string(i % 4);
            if (i == 5 || i == 6) {
                m.root_asset_id = "ast_4";
                m.lineage_parents = {{i == 5 ? "ast_4" : "ast_5", "ai_iterate"}};
            }
            write_asset(m, testing::small_png(),
                        "assets/2024/0" + std::to_string(i % 3 + 1) + "/a" + std::to_string(i));
        }
        for (int i : {2, 9, 17}) {
            if (!copies) break;
            auto m = testing::image_meta("ast_" + std::to_string(i), i == 9 ? 500 : 5000 + i);
            m.organization.title = i == 9 ? "older copy" : "newer copy " + std::to_string(i);
            if (i != 17) m.extracted_text = "copied notes " + std::to_string(i);
            m.organization.tags = {"copy"};
            m.organization.project_ids = {"prj_a", "prj_b"};
            write_asset(m, testing::small_png(), "assets/2023/12/b" + std::to_string(i));
        }
    }

    // A sidecar for a new asset whose row the database refuses, written late in the order.
    void refuse_a_late_asset(SQLite::Database& db) {
        write_asset(testing::image_meta("ast_refused", 4000), testing::small_png(), "assets/2024/09/r");
        db.exec(
            "CREATE TEMP TRIGGER refuse BEFORE INSERT ON assets WHEN new.id = 'ast_refused' "
            "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    }

    std::string snapshot(SQLite::Database& db) {
        std::string all;
        for (const char* sql :
             {"SELECT id || ' ' || COALESCE(title, '') || ' ' || source_created_at || ' ' || "
              "COALESCE(thumb_rel_path, '') || ' ' || COALESCE((SELECT provider || '/' || external_conv_id FROM "
              "conversations c WHERE c.id = assets.conversation_id), '') FROM assets ORDER BY rowid",
              "SELECT t.name || '@' || at.asset_id FROM asset_tags at JOIN tags t ON t.id = at.tag_id ORDER BY 1",
              "SELECT project_id || '@' || asset_id FROM asset_projects ORDER BY 1",
              "SELECT parent_asset_id || '>' || child_asset_id FROM asset_edges ORDER BY 1",
              "SELECT root_asset_id || ':' || node_count FROM lineage_families ORDER BY 1",
              // the text beside each row; a replaced row's text goes with it
              "SELECT COALESCE(a.id, 'no row') || '=' || t.extracted_text FROM asset_texts t "
              "LEFT JOIN assets a ON a.rowid = t.asset_rowid ORDER BY 1",
              "SELECT a.id FROM assets_fts f JOIN assets a ON a.rowid = f.rowid WHERE assets_fts MATCH 'copy' "
              "ORDER BY 1"})
            for (const auto& v : column(db, sql)) all += v + "\n";
        return all;
    }
};

TEST_F(RebuildBatches, SmallBatchesWriteWhatOneBatchWrites) {
    write_library();
    auto db = open_db();
    const auto schema = column(db, kSchema);
    ASSERT_EQ(rebuild_index_from_disk(vault_, db), 23u);
    const std::string whole = snapshot(db);
    // Rows in creation order; of two sidecars with one id the later creation, with its links.
    const auto ids = column(db, "SELECT id FROM assets ORDER BY rowid");
    ASSERT_EQ(ids.size(), 20u);
    EXPECT_EQ(ids.front(), "ast_0");
    EXPECT_EQ(ids.back(), "ast_17");
    EXPECT_EQ(column(db, "SELECT title FROM assets WHERE id IN ('ast_2', 'ast_9', 'ast_17') ORDER BY id"),
              (std::vector<std::string>{"newer copy 17", "newer copy 2", "first 9"}));
    // The winner's text, or none when it has none; nothing left of the replaced rows.
    EXPECT_EQ(column(db,
                     "SELECT COALESCE(a.id, 'no row') || '=' || t.extracted_text FROM asset_texts t "
                     "LEFT JOIN assets a ON a.rowid = t.asset_rowid "
                     "WHERE a.id IS NULL OR a.id IN ('ast_2', 'ast_9', 'ast_17') ORDER BY 1"),
              (std::vector<std::string>{"ast_2=copied notes 2", "ast_9=notes 9"}));
    EXPECT_EQ(column(db,
                     "SELECT asset_id FROM asset_tags at JOIN tags t ON t.id = at.tag_id WHERE t.name = 'copy' "
                     "ORDER BY 1"),
              (std::vector<std::string>{"ast_17", "ast_2"}));
    EXPECT_EQ(column(db, "SELECT project_id FROM asset_projects WHERE asset_id = 'ast_9'"),
              std::vector<std::string>{"prj_a"});
    EXPECT_EQ(column(db, kSchema), schema);

    // The last three tokenise the full-text index on their threads; the last sorts the indexes'
    // keys on SQLite's helper threads, and the connection's settings come back after.
    const auto settings = column(db, "SELECT (SELECT threads FROM pragma_threads) || ' ' || "
                                     "(SELECT cache_size FROM pragma_cache_size)");
    const RebuildBatching cases[] = {{1, 1, 1},    {2, 1, 3},    {3, 2, 4},
                                     {7, 0, 2},    {3, 2, 4, 1}, {2, 0, 1, 1},
                                     {.rows_per_batch = 3, .threads = 2, .parallel_full_text_from = 1,
                                      .sort_on_helpers_from = 0}};
    for (const auto& batching : cases) {
        ASSERT_EQ(rebuild_index_from_disk(vault_, db, nullptr, nullptr, batching), 23u) << batching.rows_per_batch;
        EXPECT_EQ(snapshot(db), whole) << batching.rows_per_batch << " rows per batch";
        EXPECT_EQ(column(db, kSchema), schema);
        EXPECT_EQ(column(db, "SELECT (SELECT threads FROM pragma_threads) || ' ' || "
                             "(SELECT cache_size FROM pragma_cache_size)"),
                  settings);
        testing::expect_fts_consistent(db);
    }
}

// The full-text workers read the rows' text copied aside while the rows were written, unless a
// row was replaced after its copy: then they read the rows again, and both answer alike.
TEST_F(RebuildBatches, TheFullTextIsFilledFromTheRowsCopiedAsideUnlessOneWasReplaced) {
    write_library(false);
    auto db = open_db();
    ASSERT_EQ(rebuild_index_from_disk(vault_, db), 20u);
    const std::string plain = snapshot(db);
    const auto fts_rows = [&] { return column(db, "SELECT rowid || ' ' || sz FROM assets_fts_docsize ORDER BY 1"); };
    const auto sizes = fts_rows();
    for (const RebuildBatching& batching : {RebuildBatching{3, 2, 4, 1}, RebuildBatching{1, 1, 1, 1}}) {
        RebuildTimings t;
        ASSERT_EQ(rebuild_index_from_disk(vault_, db, &t, nullptr, batching), 20u);
        EXPECT_TRUE(t.full_text_spooled);
        EXPECT_EQ(snapshot(db), plain);
        EXPECT_EQ(fts_rows(), sizes);
        testing::expect_fts_consistent(db);
    }

    // A second sidecar of an asset written in a later batch replaces a row already copied.
    auto m = testing::image_meta("ast_3", 9000);
    m.organization.title = "newest copy";
    write_asset(m, testing::small_png(), "assets/2025/01/c3");
    RebuildTimings t;
    ASSERT_EQ(rebuild_index_from_disk(vault_, db, &t, nullptr, {1, 1, 1, 1}), 21u);
    EXPECT_FALSE(t.full_text_spooled);
    EXPECT_EQ(column(db,
                     "SELECT a.id FROM assets_fts f JOIN assets a ON a.rowid = f.rowid "
                     "WHERE assets_fts MATCH 'newest'"),
              std::vector<std::string>{"ast_3"});
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM assets_fts WHERE assets_fts MATCH 'first'"),
              std::vector<std::string>{"19"});
    testing::expect_fts_consistent(db);
}

// Every row of the summaries the rebuild fills after the rows, as SQLite quotes it; without the
// totals that came down to zero (the triggers keep those rows, a refill has none) unless
// `zeros`.
std::vector<std::string> summaries(SQLite::Database& db, bool zeros = true) {
    std::vector<std::string> out;
    for (const std::string& sql : std::vector<std::string>{
             "SELECT 'family ' || quote(root_asset_id) || '|' || node_count || '|' || quote(latest_at) || '|' || "
          "quote(first_created_at) || '|' || quote(first_ingested_at) || '|' || quote(media_types) || '|' || "
          "quote(project_ids) || '|' || readable FROM lineage_families ORDER BY root_asset_id",
          "SELECT 'pick ' || quote(root_asset_id) || '|' || quote(asset_id) || '|' || quote(source_created_at) || "
          "'|' || quote(ingested_at) FROM lineage_picks ORDER BY root_asset_id",
          // a rebuild gives conversation rows new ids
          "SELECT 'total ' || quote(kind) || '|' || quote(COALESCE((SELECT c.provider || '/' || c.external_conv_id "
          "FROM conversations c WHERE kind = 'conversation' AND c.id = key), key)) || '|' || quote(n) "
          "FROM kept_totals WHERE n != 0 OR " + std::string(zeros ? "1" : "0") + " ORDER BY 1"}) {
        SQLite::Statement st(db, sql);
        while (st.executeStep()) out.push_back(st.getColumn(0).getString());
    }
    return out;
}

// From a rebuild's size on, the family summary, picks and kept totals are worked out on a copy
// of the rows beside the index's connection and taken from there: the same rows as filling them
// from the index's own, over repeated ids, a collision on an external file, archived members,
// annotated copies, covers and links; and the triggers keep them in step afterwards.
TEST_F(RebuildBatches, TheSummariesWorkedOutBesideEqualThoseFilledFromTheRows) {
    write_library();
    const std::string category = models::read_vault_manifest(vault_).categories[0].id;
    auto add = [&](const std::string& id, std::int64_t created, const std::string& root,
                   const std::function<void(models::VaultAssetMetaV1&)>& edit) {
        auto m = testing::image_meta(id, created);
        m.root_asset_id = root;
        if (root != id) m.lineage_parents = {{root, "ai_iterate"}};
        edit(m);
        write_asset(m, testing::small_png(), "assets/2024/07/" + id);
    };
    add("ast_f0", 3000, "ast_f0", [&](auto& m) { m.organization.category_id = category; });
    add("ast_f1", 3100, "ast_f0", [](auto& m) {
        m.media_type = "video";
        m.organization.project_id = "prj_a";
        m.organization.is_favorite = true;
    });
    add("ast_f2", 3200, "ast_f0", [](auto& m) { m.organization.is_archived = true; });
    add("ast_f3", 3300, "ast_f0", [](auto& m) { m.asset_kind = "annotation_ref"; });
    add("ast_f4", 2900, "ast_f0", [](auto& m) {
        m.organization.is_cover = true;
        m.provider = "midjourney";
        m.organization.project_ids = {"prj_b", " prj_a ", "prj_gone"};
    });
    add("ast_g0", 3400, "ast_g0", [](auto& m) { m.source.external_file_id = "file-1"; });
    add("ast_g1", 3500, "ast_g0", [](auto& m) {
        m.source.external_file_id = "file-1";  // replaces the root, whose id it names as its own
        m.organization.tags = {"late"};
    });
    add("ast_g2", 3600, "ast_g0", [](auto& m) { m.organization.is_archived = true; });
    auto db = open_db();
    ASSERT_EQ(rebuild_index_from_disk(vault_, db), 31u);
    const auto filled = summaries(db);
    const auto schema = column(db, kSchema);
    ASSERT_GT(filled.size(), 20u);

    for (const RebuildBatching& batching :
         {RebuildBatching{.rows_per_batch = 1, .threads = 1, .mirror_summaries_from = 0},
          RebuildBatching{.rows_per_batch = 3, .threads = 4, .parallel_full_text_from = 1, .mirror_summaries_from = 0},
          RebuildBatching{.rows_per_batch = 2, .threads = 2, .sort_on_helpers_from = 0, .mirror_summaries_from = 0}}) {
        RebuildTimings t;
        ASSERT_EQ(rebuild_index_from_disk(vault_, db, &t, nullptr, batching), 31u);
        EXPECT_TRUE(t.summaries_mirrored) << batching.rows_per_batch;
        EXPECT_EQ(summaries(db), filled) << batching.rows_per_batch;
        EXPECT_EQ(column(db, kSchema), schema);
    }
    // No scratch database is left beside the index.
    for (const auto& entry : fs::directory_iterator(db::db_file_path(vault_).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find("summaries"), std::string::npos) << entry.path();

    // The triggers came back with them: later writes keep them equal to a refill.
    db.exec("UPDATE assets SET is_archived = 1 WHERE id = 'ast_f1'");
    db.exec("DELETE FROM asset_tags WHERE asset_id = 'ast_g1'");
    const auto kept = summaries(db, false);
    db.exec("SAVEPOINT refill");
    db.exec(db::schema::lineage_family_fill());
    db::refill_kept_totals(db);
    EXPECT_EQ(summaries(db, false), kept);
    db.exec("ROLLBACK TO refill");
    db.exec("RELEASE refill");
}

TEST_F(RebuildBatches, AFailureMidwayLeavesTheIndexSchemaAndConnectionAsTheyWere) {
    write_library();
    auto db = open_db();
    ASSERT_EQ(rebuild_index_from_disk(vault_, db), 23u);
    const std::string before = snapshot(db);
    const auto schema = column(db, kSchema);
    const auto cache = column(db, "PRAGMA cache_size");
    refuse_a_late_asset(db);
    try {
        (void)rebuild_index_from_disk(vault_, db, nullptr, nullptr, {2, 2, 3});
        ADD_FAILURE() << "the rebuild reported success";
    } catch (const AppError& e) {
        EXPECT_NE(std::string(e.what()).find("disk says no"), std::string::npos) << e.what();
    }
    EXPECT_EQ(snapshot(db), before);
    EXPECT_EQ(column(db, kSchema), schema);
    EXPECT_EQ(column(db, "PRAGMA cache_size"), cache);
    auto other = open_db();
    EXPECT_EQ(snapshot(other), before);
    // The same connection can rebuild at once when nothing refuses.
    db.exec("DROP TRIGGER temp.refuse");
    EXPECT_EQ(rebuild_index_from_disk(vault_, db, nullptr, nullptr, {2, 2, 3}), 24u);
}

TEST_F(RebuildBatches, AloneWithTheIndexTheRebuildWritesWithARollbackJournalAndPutsTheLogBack) {
    write_library();
    auto db = open_db();
    ASSERT_EQ(rebuild_index_from_disk(vault_, db), 23u);
    const std::string whole = snapshot(db);
    const auto schema = column(db, kSchema);
    const fs::path index = db::db_file_path(vault_);
    db::close_idle_connections();

    RebuildBatching alone{2, 2, 3};
    alone.sole_connection = true;
    RebuildTimings t;
    ASSERT_EQ(rebuild_index_from_disk(vault_, db, &t, nullptr, alone), 23u);
    EXPECT_TRUE(t.rollback_journal);
    EXPECT_EQ(snapshot(db), whole);
    EXPECT_EQ(column(db, kSchema), schema);
    EXPECT_EQ(column(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_FALSE(fs::exists(fs::path(index.string() + "-journal")));

    // A failure rolls the journal back and still puts the log back.
    refuse_a_late_asset(db);
    EXPECT_THROW((void)rebuild_index_from_disk(vault_, db, &t, nullptr, alone), AppError);
    EXPECT_TRUE(t.rollback_journal);
    EXPECT_EQ(snapshot(db), whole);
    EXPECT_EQ(column(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_FALSE(fs::exists(fs::path(index.string() + "-journal")));
    db.exec("DROP TRIGGER temp.refuse");

    // Another connection open (reading, even): the rebuild keeps the log, at once, and the
    // reader sees the old library until the commit.
    auto other = open_db();
    other.exec("BEGIN");
    EXPECT_EQ(column(other, "SELECT COUNT(*) FROM assets"), std::vector<std::string>{"20"});
    ASSERT_EQ(rebuild_index_from_disk(vault_, db, &t, nullptr, alone), 24u);
    EXPECT_FALSE(t.rollback_journal);
    EXPECT_EQ(column(other, "SELECT COUNT(*) FROM assets"), std::vector<std::string>{"20"});
    other.exec("ROLLBACK");
    EXPECT_EQ(column(other, "SELECT COUNT(*) FROM assets"), std::vector<std::string>{"21"});
    EXPECT_EQ(column(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

TEST_F(RebuildBatches, TheFirstOpenOfAVaultWithoutIndexRebuildsItAndKeepsTheLog) {
    write_library();
    db::close_idle_connections();
    const fs::path index = db::db_file_path(vault_);
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(index.string() + suffix);
    InitializedVault opened = ensure_vault_initialized(vault_);
    EXPECT_EQ(column(opened.db, "SELECT COUNT(*) FROM assets"), std::vector<std::string>{"20"});
    EXPECT_EQ(column(opened.db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_FALSE(fs::exists(fs::path(index.string() + "-journal")));
    testing::expect_fts_consistent(opened.db);
}

TEST(OrderedBatches, UsesEveryBatchInOrderWithABoundedNumberAhead) {
    for (const auto& [n, per, threads, ahead] :
         {std::tuple<std::size_t, std::size_t, unsigned, std::size_t>{0, 4, 3, 2},
          {1, 4, 3, 2},
          {103, 4, 5, 2},
          {64, 1, 8, 1},
          {50, 7, 2, 9}}) {
        std::atomic<int> in_flight{0};
        int most = 0;
        std::vector<std::size_t> seen;
        (void)run_ordered_batches<std::vector<std::size_t>>(
            n, per, threads, ahead,
            [&](std::size_t first, std::size_t last) {
                ++in_flight;
                std::vector<std::size_t> v;
                for (std::size_t i = first; i < last; ++i) v.push_back(i);
                return v;
            },
            [&](std::vector<std::size_t>&& batch) {
                most = std::max(most, in_flight.load());
                --in_flight;
                seen.insert(seen.end(), batch.begin(), batch.end());
            });
        std::vector<std::size_t> all(n);
        for (std::size_t i = 0; i < n; ++i) all[i] = i;
        EXPECT_EQ(seen, all) << n << " in batches of " << per;
        EXPECT_LE(most, static_cast<int>(ahead)) << n << " in batches of " << per;
    }
}

// The caller's thread is the index's one writer: the batches it used are let go elsewhere.
TEST(OrderedBatches, UsedBatchesAreDestroyedOnTheMakingThreads) {
    std::mutex mutex;
    std::vector<std::thread::id> destroyed_on;
    struct Piece {
        explicit Piece(std::function<void()> on_destroy) : on_destroy_(std::move(on_destroy)) {}
        ~Piece() { on_destroy_(); }
        std::function<void()> on_destroy_;
    };
    using Batch = std::vector<std::unique_ptr<Piece>>;
    const std::size_t batches = 200;
    const unsigned threads = 3;
    const std::size_t ahead = 2;
    std::size_t used = 0;
    (void)run_ordered_batches<Batch>(
        batches, 1, threads, ahead,
        [&](std::size_t, std::size_t) {
            Batch b;
            b.push_back(std::make_unique<Piece>([&] {
                std::lock_guard lock(mutex);
                destroyed_on.push_back(std::this_thread::get_id());
            }));
            return b;
        },
        [&](Batch&& b) { used += b.size(); });
    EXPECT_EQ(used, batches);
    ASSERT_EQ(destroyed_on.size(), batches);
    const auto on_caller = std::count(destroyed_on.begin(), destroyed_on.end(), std::this_thread::get_id());
    // Only those used after the last maker stopped are left to the caller.
    EXPECT_LE(on_caller, static_cast<std::ptrdiff_t>(ahead + threads));
}

TEST(OrderedBatches, AFailureOnEitherSideStopsTheOthersAndReachesTheCaller) {
    for (const bool maker_fails : {true, false}) {
        std::atomic<int> made{0};
        auto run = [&] {
            (void)run_ordered_batches<int>(
                1000, 1, 4, 3,
                [&](std::size_t first, std::size_t) {
                    ++made;
                    if (maker_fails && first == 10) throw std::runtime_error("cannot read");
                    return static_cast<int>(first);
                },
                [&](int b) {
                    if (!maker_fails && b == 10) throw std::runtime_error("cannot write");
                });
        };
        EXPECT_THROW(run(), std::runtime_error);
        EXPECT_LT(made.load(), 1000) << maker_fails;
    }
}

}  // namespace
}  // namespace brevonix::vault
