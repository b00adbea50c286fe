// The kept totals and lineage picks against plain scans of the rows: on a generated index of a
// few thousand assets, after every kind of write, the overview's counts and lists and the
// collapsed gallery's pages (count, first page, a deep page) must be what reading every row
// gives. The plain scans are the queries these reads replaced.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>

#include "common/errors.h"
#include "db/catalogue.h"
#include "db/db_fixture.h"
#include "db/kept_totals.h"
#include "search/asset_query.h"
#include "search/first_screen.h"

namespace brevonix::db {
namespace {

using testing::AssetRow;
using testing::insert_asset;

constexpr std::string_view kLive = "a.is_archived = 0 AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref'";

// The representative condition the collapsed list used before the picks were kept.
constexpr std::string_view kCoverCondition =
    " AND a.id = (SELECT latest.id FROM assets latest WHERE latest.root_asset_id = a.root_asset_id AND "
    "latest.is_archived = 0 AND COALESCE(latest.asset_kind, 'primary') != 'annotation_ref' "
    "ORDER BY latest.is_cover DESC, latest.source_created_at DESC, latest.ingested_at DESC LIMIT 1)";

std::map<std::string, std::int64_t> grouped(SQLite::Database& db, const std::string& sql) {
    std::map<std::string, std::int64_t> out;
    SQLite::Statement st(db, sql);
    while (st.executeStep()) out[st.getColumn(0).getString()] = st.getColumn(1).getInt64();
    return out;
}

std::vector<std::string> ids(SQLite::Database& db, const std::string& sql) {
    std::vector<std::string> out;
    SQLite::Statement st(db, sql);
    while (st.executeStep()) out.push_back(st.getColumn(0).getString());
    return out;
}

std::vector<std::string> page_ids(const AssetListPage& page) {
    std::vector<std::string> out;
    for (const auto& item : page.items) out.push_back(item.id);
    return out;
}

// Every read the totals serve, compared with the scan that answers it from the rows.
void expect_answers_match_rows(SQLite::Database& db) {
    const std::string live(kLive);
    const AssetTotals totals = count_assets(db);
    SQLite::Statement st(db, fmt::format("SELECT COALESCE(SUM(a.is_archived = 0), 0), "
                                         "COALESCE(SUM(a.is_archived = 0 AND a.is_favorite = 1), 0), "
                                         "COALESCE(SUM(a.is_archived = 1), 0), "
                                         "COUNT(DISTINCT CASE WHEN a.is_archived = 0 THEN a.conversation_id END), "
                                         "COALESCE(SUM(CASE WHEN a.is_archived = 0 THEN a.file_size ELSE 0 END), 0) "
                                         "FROM assets a WHERE COALESCE(a.asset_kind, 'primary') != 'annotation_ref'"));
    ASSERT_TRUE(st.executeStep());
    EXPECT_EQ(totals, (AssetTotals{st.getColumn(0).getInt64(), st.getColumn(1).getInt64(), st.getColumn(2).getInt64(),
                                   st.getColumn(3).getInt64(), st.getColumn(4).getInt64()}));
    EXPECT_EQ(count_unassigned_assets(db),
              db.execAndGet(fmt::format("SELECT COUNT(*) FROM assets a WHERE {} AND (a.project_id IS NULL OR "
                                        "a.project_id = '') AND NOT EXISTS (SELECT 1 FROM asset_projects ap WHERE "
                                        "ap.asset_id = a.id)",
                                        live))
                  .getInt64());
    EXPECT_EQ(count_lineage_chains(db),
              db.execAndGet(fmt::format("SELECT COUNT(*) FROM (SELECT 1 FROM assets a WHERE {} GROUP BY "
                                        "a.root_asset_id HAVING COUNT(*) >= 2)",
                                        live))
                  .getInt64());
    EXPECT_EQ(count_assets_by_provider(db),
              grouped(db, fmt::format("SELECT a.provider, COUNT(*) FROM assets a WHERE {} GROUP BY 1", live)));
    EXPECT_EQ(count_assets_by_media_type(db),
              grouped(db, fmt::format("SELECT COALESCE(NULLIF(a.media_type, ''), 'image'), COUNT(*) FROM assets a "
                                      "WHERE {} GROUP BY 1",
                                      live)));

    const CatalogueLists lists = list_catalogue(db);
    for (const auto& p : lists.projects) {
        // Its own and its sub-projects' assets at any depth, each once.
        const std::int64_t expected =
            db.execAndGet(fmt::format("WITH RECURSIVE sub(id) AS (SELECT '{1}' UNION SELECT p.id FROM projects p JOIN "
                                      "sub ON p.parent_id = sub.id) "
                                      "SELECT COUNT(*) FROM (SELECT a.id FROM assets a WHERE {0} AND a.project_id IN "
                                      "(SELECT id FROM sub) UNION SELECT a.id FROM asset_projects ap JOIN assets a ON "
                                      "a.id = ap.asset_id WHERE {0} AND ap.project_id IN (SELECT id FROM sub))",
                                      live, p.id))
                .getInt64();
        EXPECT_EQ(p.asset_count, expected) << p.id;
    }
    std::map<std::string, std::int64_t> categories;
    for (const auto& c : lists.categories)
        if (c.asset_count) categories[c.id] = c.asset_count;
    EXPECT_EQ(categories, grouped(db, fmt::format("SELECT a.category_id, COUNT(*) FROM assets a WHERE {} AND "
                                                  "a.category_id IS NOT NULL GROUP BY 1",
                                                  live)));
    std::map<std::string, std::int64_t> tags;
    for (const auto& t : lists.tags) tags[t.id] = t.asset_count;
    EXPECT_EQ(tags, grouped(db, fmt::format("SELECT at.tag_id, COUNT(*) FROM asset_tags at JOIN assets a ON a.id = "
                                            "at.asset_id WHERE {} GROUP BY 1",
                                            live)));
    for (std::size_t i = 1; i < lists.tags.size(); ++i)
        EXPECT_GE(lists.tags[i - 1].asset_count, lists.tags[i].asset_count);

    // The collapsed gallery: its count, its first page and a page half-way down.
    const std::string from_rows = fmt::format("SELECT a.id FROM assets a WHERE {}{} ORDER BY a.source_created_at "
                                              "DESC, a.ingested_at DESC, a.id DESC",
                                              live, kCoverCondition);
    const std::vector<std::string> all = ids(db, from_rows);
    for (const std::uint32_t offset : {0u, static_cast<std::uint32_t>(all.size() / 2)}) {
        AssetFilterQuery filter = first_page_filter();
        filter.offset = offset;
        filter.limit = 50;
        const AssetListPage page = query_assets_page(db, filter, 1, "k");
        EXPECT_EQ(page.total_matched, static_cast<std::int64_t>(all.size()));
        const auto first = all.begin() + std::min<std::size_t>(offset, all.size());
        EXPECT_EQ(page_ids(page), std::vector<std::string>(first, first + std::min<std::ptrdiff_t>(50, all.end() - first)))
            << "offset " << offset;
    }
    // Flat lists of every live asset, of the favourites and of the archive count their rows.
    struct Flat {
        const char* name;
        std::function<void(AssetFilterQuery&)> set;
        const char* rows;
    };
    for (const Flat& c : {Flat{"live", [](AssetFilterQuery&) {}, "a.is_archived = 0"},
                          Flat{"favourites", [](AssetFilterQuery& f) { f.favorites_only = true; },
                               "a.is_archived = 0 AND a.is_favorite = 1"},
                          Flat{"archive", [](AssetFilterQuery& f) { f.archived_only = true; }, "a.is_archived = 1"}}) {
        AssetFilterQuery filter;
        filter.collapse_lineage = false;
        filter.limit = 1;
        c.set(filter);
        EXPECT_EQ(query_assets_page(db, filter, 1, "k").total_matched,
                  db.execAndGet(fmt::format("SELECT COUNT(*) FROM assets a WHERE {} AND COALESCE(a.asset_kind, "
                                            "'primary') != 'annotation_ref'",
                                            c.rows))
                      .getInt64())
            << c.name;
    }
    // The same rows in other orders count alike.
    for (const char* sort : {"oldest", "title"}) {
        AssetFilterQuery filter = first_page_filter();
        filter.sort_by = sort;
        filter.limit = 1;
        EXPECT_EQ(query_assets_page(db, filter, 1, "k").total_matched, static_cast<std::int64_t>(all.size())) << sort;
    }
}

// The totals the triggers keep equal those a refill computes from the rows.
void expect_kept_equal_refilled(SQLite::Database& db) {
    auto rows = [&] {
        return ids(db, "SELECT kind || '|' || quote(key) || '|' || n FROM kept_totals WHERE n != 0 ORDER BY 1");
    };
    auto picks = [&] {
        return ids(db, "SELECT quote(root_asset_id) || '|' || asset_id || '|' || quote(source_created_at) || '|' || "
                       "quote(ingested_at) FROM lineage_picks ORDER BY 1");
    };
    const auto kept = rows();
    const auto kept_picks = picks();
    db.exec("SAVEPOINT refill");
    refill_kept_totals(db);
    EXPECT_EQ(kept, rows());
    EXPECT_EQ(kept_picks, picks());
    db.exec("ROLLBACK TO refill");
    db.exec("RELEASE refill");
}

class KeptTotals : public testing::VaultTest {
protected:
    // A few thousand assets: families, covers, equal creation times, archived and annotation
    // copies, projects (nested three deep: prj_5 in prj_4 in prj_0), links, tags, categories and
    // conversations.
    void generate(SQLite::Database& db, int count) {
        for (int p = 0; p < 5; ++p)
            testing::add_project(db, fmt::format("prj_{}", p), p == 4 ? std::optional<std::string>("prj_0")
                                                                       : std::nullopt);
        testing::add_project(db, "prj_5", std::string("prj_4"));
        for (int c = 0; c < 3; ++c)
            db.exec(fmt::format("INSERT INTO categories (id, name) VALUES ('cat_{0}', 'Category {0}')", c));
        for (int t = 0; t < 12; ++t) db.exec(fmt::format("INSERT INTO tags (id, name) VALUES ('tag_{0}', 't{0}')", t));
        for (int c = 0; c < 40; ++c)
            db.exec(fmt::format("INSERT INTO conversations (id, provider, external_conv_id, canonical_url, "
                                "last_captured_at) VALUES ('cnv_{0}', 'chatgpt', 'c{0}', 'https://x', 1)",
                                c));
        const testing::ReusedStatements reuse(db);
        const char* providers[] = {"chatgpt", "gemini", "local"};
        const char* media[] = {"image", "video", "", "document"};
        std::string root;
        for (int i = 0; i < count; ++i) {
            AssetRow a;
            a.id = fmt::format("ast_{:05}", i);
            if (root.empty() || rng_() % 3 != 0) root = a.id;  // a third continue the family before them
            a.root = root;
            if (rng_() % 4 == 0) a.project_id = fmt::format("prj_{}", rng_() % 5);
            if (rng_() % 2 == 0) a.conversation_id = fmt::format("cnv_{}", rng_() % 40);
            a.provider = providers[rng_() % 3];
            a.media_type = media[rng_() % 4];
            a.asset_kind = rng_() % 20 == 0 ? "annotation_ref" : "primary";
            a.is_archived = rng_() % 15 == 0;
            a.is_favorite = rng_() % 6 == 0;
            a.is_cover = rng_() % 25 == 0;
            a.file_size = static_cast<std::int64_t>(rng_() % 10'000);
            a.source_created_at = 1000 + static_cast<std::int64_t>(i / 3);  // equal times settled by id
            insert_asset(db, a);
            if (rng_() % 3 == 0) {
                ReusableStatement set(db, "UPDATE assets SET category_id = ?1 WHERE id = ?2");
                set->bind(1, fmt::format("cat_{}", rng_() % 3));
                set->bind(2, a.id);
                set->exec();
            }
            for (unsigned t = rng_() % 3; t > 0; --t) {
                ReusableStatement add(db, "INSERT OR IGNORE INTO asset_tags VALUES (?1, ?2)");
                add->bind(1, a.id);
                add->bind(2, fmt::format("tag_{}", rng_() % 12));
                add->exec();
            }
            if (rng_() % 8 == 0) testing::link_project(db, a.id, fmt::format("prj_{}", rng_() % 5));
        }
    }
    // What the other orders sort by, with ties, missing values, empty and mixed-case titles;
    // with distinct_times every asset gets a time of its own, so that no two tie in any order.
    void vary_sort_keys(SQLite::Database& db, int count, bool distinct_times) {
        SQLite::Statement set(db, "UPDATE assets SET rating = ?1, updated_at = ?2, width = ?3, height = ?4, title = ?5, "
                                  "file_name = ?6, source_created_at = COALESCE(?8, source_created_at) WHERE id = ?7");
        const char* titles[] = {"Harbour", "harbour", "", "Zephyr", "alpha"};
        for (int i = 0; i < count; ++i) {
            set.reset();
            set.bind(1, static_cast<int>(rng_() % 6));
            set.bind(2, static_cast<std::int64_t>(rng_() % 50));
            if (rng_() % 5) set.bind(3, static_cast<int>(rng_() % 4 * 512)); else set.bind(3);
            if (rng_() % 5) set.bind(4, static_cast<int>(rng_() % 3 * 512)); else set.bind(4);
            if (const unsigned t = rng_() % 7; t < 5) set.bind(5, titles[t]); else set.bind(5);
            if (rng_() % 2) set.bind(6, fmt::format("F{:03}.png", rng_() % 40)); else set.bind(6);
            set.bind(7, fmt::format("ast_{:05}", i));
            if (distinct_times) set.bind(8, static_cast<std::int64_t>(1000 + i * 7919 % count)); else set.bind(8);
            set.exec();
        }
    }
    SQLite::Database open_generated(int count) {
        auto db = open();
        SQLite::Transaction tx(db);
        generate(db, count);
        tx.commit();
        return db;
    }
    // A generated index whose assets vary in every key the gallery sorts by.
    SQLite::Database open_with_sort_keys(int count, bool distinct_times) {
        auto db = open_generated(count);
        SQLite::Transaction tx(db);
        vary_sort_keys(db, count, distinct_times);
        tx.commit();
        return db;
    }
    std::string some_asset(int count) { return fmt::format("ast_{:05}", rng_() % count); }

    std::mt19937 rng_{45};
};

TEST_F(KeptTotals, OpeningAnIndexWithoutThemFillsThem) {
    {
        auto db = open();
        // An index written before the totals existed: no tables, no triggers.
        for (const char* name : kKeptTotalRowTriggers) db.exec(fmt::format("DROP TRIGGER {}", name));
        db.exec("DROP TABLE kept_totals; DROP TABLE lineage_picks");
        generate(db, 300);
    }
    // A vault whose cache folder name is new to this process reaches the same file, so its
    // first open sets the index up again, as the next start of the program would.
    const std::filesystem::path cache = local_cache_dir(vault_);
    const std::filesystem::path again = tmp_ / "again";
    std::filesystem::create_directories(again);
    testing::write_file(again / "vault.json", R"({"vault_id":"vlt_again"})");
    std::filesystem::create_directory_symlink(cache, cache.parent_path() / "vlt_again");
    auto db = open_vault_db(again);
    EXPECT_GT(kept_total(db, "live").value_or(0), 200);
    expect_kept_equal_refilled(db);
    expect_answers_match_rows(db);
}

TEST_F(KeptTotals, FollowEveryWritePath) {
    constexpr int kCount = 3000;
    auto db = open_generated(kCount);
    expect_kept_equal_refilled(db);
    expect_answers_match_rows(db);

    // Each round a batch of writes of one kind, then both comparisons.
    const std::vector<std::function<std::string()>> writes = {
        [&] { return fmt::format("UPDATE assets SET is_archived = 1 - is_archived WHERE id = '{}'", some_asset(kCount)); },
        [&] { return fmt::format("DELETE FROM assets WHERE id = '{}'", some_asset(kCount)); },
        [&] {
            return fmt::format("INSERT OR IGNORE INTO asset_tags VALUES ('{}', 'tag_{}')", some_asset(kCount), rng_() % 12);
        },
        [&] { return fmt::format("DELETE FROM asset_tags WHERE asset_id = '{}'", some_asset(kCount)); },
        [&] {
            return fmt::format("UPDATE assets SET project_id = {} WHERE id = '{}'",
                               rng_() % 2 ? fmt::format("'prj_{}'", rng_() % 5) : "NULL", some_asset(kCount));
        },
        [&] {
            return fmt::format("INSERT OR IGNORE INTO asset_projects VALUES ('{}', 'prj_{}')", some_asset(kCount),
                               rng_() % 5);
        },
        [&] { return fmt::format("DELETE FROM asset_projects WHERE asset_id = '{}'", some_asset(kCount)); },
        [&] {
            return fmt::format("UPDATE asset_projects SET asset_id = '{}' WHERE rowid = (SELECT MIN(rowid) FROM "
                               "asset_projects)",
                               some_asset(kCount));
        },
        [&] { return fmt::format("UPDATE assets SET is_cover = 1 - is_cover WHERE id = '{}'", some_asset(kCount)); },
        [&] {
            return fmt::format("UPDATE assets SET root_asset_id = '{}', source_created_at = {} WHERE id = '{}'",
                               some_asset(kCount), 900 + rng_() % 1200, some_asset(kCount));
        },
        [&] {
            return fmt::format("UPDATE assets SET asset_kind = '{}', provider = 'web', media_type = NULL, "
                               "is_favorite = 1, file_size = 7, conversation_id = NULL, category_id = 'cat_1' "
                               "WHERE id = '{}'",
                               rng_() % 2 ? "annotation_ref" : "primary", some_asset(kCount));
        },
        [&] {
            const std::string id = some_asset(kCount);
            return fmt::format("INSERT OR REPLACE INTO assets (id, root_asset_id, origin_type, provider, file_rel_path, "
                               "mime_type, sha256, file_size, source_created_at, ingested_at, updated_at) VALUES ('{0}', "
                               "'{0}', 'ai_gen', 'gemini', 'p', 'image/png', 'x', 1, 2000, 2000, 2000)",
                               id);
        },
        [&] { return fmt::format("UPDATE tags SET id = 'tag_x{}' WHERE id = 'tag_{}'", rng_(), rng_() % 12); },
        [&] { return fmt::format("DELETE FROM tags WHERE id = 'tag_{}'", rng_() % 12); },
        [&] { return fmt::format("DELETE FROM categories WHERE id = 'cat_{}'", rng_() % 3); },
        [&] { return fmt::format("DELETE FROM conversations WHERE id = 'cnv_{}'", rng_() % 40); },
        [&] { return fmt::format("DELETE FROM projects WHERE id = 'prj_{}'", 1 + rng_() % 4); },
        // The tree moves: a project under another (a cycle too), out to the top, a new one
        // under an old one, and links into the deepest.
        [&] {
            return fmt::format("UPDATE projects SET parent_id = {} WHERE id = 'prj_{}'",
                               rng_() % 3 ? fmt::format("'prj_{}'", rng_() % 6) : "NULL", rng_() % 6);
        },
        [&] {
            const unsigned n = static_cast<unsigned>(rng_() % 1000);
            return fmt::format("INSERT OR IGNORE INTO projects (id, name, sort_order, created_at, parent_id) VALUES "
                               "('prj_n{0}', 'n{0}', 0, 1, 'prj_{1}')",
                               n, rng_() % 6);
        },
        [&] {
            return fmt::format("INSERT OR IGNORE INTO asset_projects VALUES ('{}', 'prj_{}')", some_asset(kCount),
                               4 + rng_() % 2);
        },
        [&] { return fmt::format("UPDATE assets SET project_id = 'prj_5' WHERE id = '{}'", some_asset(kCount)); },
        // A project deleted before comes back, perhaps still named as a parent by another.
        [&] {
            return fmt::format("INSERT OR IGNORE INTO projects (id, name, sort_order, created_at) VALUES ('prj_{0}', "
                               "'back {0}', 0, 1)",
                               1 + rng_() % 4);
        },
    };
    for (std::size_t w = 0; w < writes.size(); ++w) {
        std::string last;
        for (int n = 0; n < 25; ++n) {
            last = writes[w]();
            try {
                db.exec(last);
            } catch (const SQLite::Exception&) {
                // A write its constraints refuse changes nothing.
            }
        }
        SCOPED_TRACE(last);
        expect_kept_equal_refilled(db);
        expect_answers_match_rows(db);
    }
}


// Lists filtered by a project (with its sub-project), a conversation, a tag or a media kind, in
// the archive and out of it: the rows the filter's own condition admits, in list order. They start from the
// filter's rows: a page over a few rows of a larger library steps through few instructions.
TEST_F(KeptTotals, FilteredListsAreTheirRowsAndReadOnlyThem) {
    constexpr int kCount = 3000;
    auto db = open_generated(kCount);
    struct Case {
        std::string name;
        std::function<void(AssetFilterQuery&)> set;
        std::string rows;  // the filter as a row condition
    };
    const std::string project_0 =
        "(a.project_id IN ('prj_0', 'prj_4') OR EXISTS (SELECT 1 FROM asset_projects ap WHERE ap.asset_id = a.id AND "
        "ap.project_id IN ('prj_0', 'prj_4')))";
    const std::vector<Case> cases = {
        {"project", [](AssetFilterQuery& f) { f.project_id = "prj_0"; }, project_0},
        {"leaf project", [](AssetFilterQuery& f) { f.project_id = "prj_2"; },
         "(a.project_id = 'prj_2' OR EXISTS (SELECT 1 FROM asset_projects ap WHERE ap.asset_id = a.id AND "
         "ap.project_id = 'prj_2'))"},
        {"conversation", [](AssetFilterQuery& f) { f.conversation_id = "cnv_7"; }, "a.conversation_id = 'cnv_7'"},
        {"tag", [](AssetFilterQuery& f) { f.tag = "t3"; },
         "EXISTS (SELECT 1 FROM asset_tags at JOIN tags t ON t.id = at.tag_id WHERE at.asset_id = a.id AND t.name = "
         "'t3')"},
        {"video", [](AssetFilterQuery& f) { f.media_type = "video"; },
         "COALESCE(NULLIF(a.media_type, ''), 'image') = 'video'"},
        {"image", [](AssetFilterQuery& f) { f.media_type = "image"; },
         "COALESCE(NULLIF(a.media_type, ''), 'image') = 'image'"},
        {"tag and project", [](AssetFilterQuery& f) { f.tag = "t5"; f.project_id = "prj_0"; },
         project_0 + " AND EXISTS (SELECT 1 FROM asset_tags at JOIN tags t ON t.id = at.tag_id WHERE at.asset_id = "
                     "a.id AND t.name = 't5')"},
    };
    for (const auto& c : cases) {
        for (const bool archived : {false, true}) {
            const std::vector<std::string> all =
                ids(db, fmt::format("SELECT a.id FROM assets a WHERE a.is_archived = {} AND COALESCE(a.asset_kind, "
                                    "'primary') != 'annotation_ref' AND {} ORDER BY a.source_created_at DESC, "
                                    "a.ingested_at DESC, a.id DESC",
                                    archived ? 1 : 0, c.rows));
            if (!archived) {
                ASSERT_FALSE(all.empty()) << c.name;
            }
            AssetFilterQuery f;
            c.set(f);
            f.archived_only = archived;
            f.limit = 500;
            const AssetListPage page = query_assets_page(db, f, 1, "k");
            EXPECT_EQ(page.total_matched, static_cast<std::int64_t>(all.size())) << c.name << " archived " << archived;
            EXPECT_EQ(page_ids(page), std::vector<std::string>(all.begin(), all.begin() + std::min<std::size_t>(500, all.size())))
                << c.name << " archived " << archived;
        }
    }

    AssetFilterQuery f;
    f.conversation_id = "cnv_7";
    std::uint64_t steps = 0;
    AssetListPage page;
    {
        const testing::StepCounter counter(db);
        page = query_assets_page(db, f, 1, "k");
        steps = counter.steps();
    }
    EXPECT_GT(page.total_matched, 0);
    // Some 40 rows of the conversation among 3,000 assets: about 6,000 instructions; a walk of
    // every live asset tested against the filter took 49,000.
    EXPECT_LT(steps, 20'000u) << "the page stepped through some " << steps << " instructions";
}
TEST_F(KeptTotals, EveryOrderReadsItsPageFromTheFront) {
    auto db = open_with_sort_keys(3000, false);
    const std::string live(kLive);
    for (const char* sort : {"largest", "modified", "rating", "resolution", "title"}) {
        for (const bool collapse : {false, true}) {
            AssetFilterQuery f;
            f.sort_by = sort;
            f.collapse_lineage = collapse;
            f.limit = 60;
            const AssetQueryPlan plan = plan_asset_query(db, f, 0);
            // The order sorted without any index; equal keys in the order of the rows, as an
            // index keeps them.
            const std::vector<std::string> all =
                ids(db, fmt::format("SELECT a.id FROM assets a NOT INDEXED WHERE {}{} ORDER BY {}, a.rowid", live,
                                    collapse ? kCoverCondition : "", plan.order_by));
            for (const std::uint32_t offset : {0u, static_cast<std::uint32_t>(all.size() / 2)}) {
                f.offset = offset;
                std::uint64_t steps = 0;
                AssetListPage page;
                {
                    const testing::StepCounter counter(db);
                    page = query_assets_page(db, f, 1, "k");
                    steps = counter.steps();
                }
                EXPECT_EQ(page.total_matched, static_cast<std::int64_t>(all.size())) << sort << " " << collapse;
                const auto first = all.begin() + offset;
                EXPECT_EQ(page_ids(page), std::vector<std::string>(first, first + std::min<std::ptrdiff_t>(60, all.end() - first)))
                    << sort << " collapsed " << collapse << " offset " << offset;
                // The first page reads a few hundred rows of its index (8,000 to 11,000
                // instructions); sorting every live asset took 44,000 to 98,000.
                if (offset == 0) {
                    EXPECT_LT(steps, 30'000u) << sort << " collapsed " << collapse << ": " << steps;
                }
            }
        }
    }
}

// The live favourites one per chain, in every order: each chain's best favourite (the cover,
// then the highest rated, then the newest), counted and paged, read from the favourites' own
// index without touching the assets' rows.
TEST_F(KeptTotals, FavouritesOnePerChainReadTheirOwnIndex) {
    auto db = open_with_sort_keys(1500, true);
    // Half the assets favourites and one in seven a cover: chains with several favourites,
    // where the cover, the rating and the time each decide.
    db.exec("UPDATE assets SET is_favorite = (rowid % 2 = 0), is_cover = (rowid % 7 = 0)");
    for (const char* sort : {"newest", "oldest", "largest", "modified", "rating", "resolution", "title"}) {
        AssetFilterQuery f;
        f.sort_by = sort;
        f.favorites_only = true;
        f.collapse_lineage = true;
        f.limit = 20;
        const AssetQueryPlan plan = plan_asset_query(db, f, 0);
        const std::string kept = "COALESCE({0}.asset_kind, 'primary') != 'annotation_ref' AND {0}.is_favorite = 1";
        const std::vector<std::string> all = ids(
            db, fmt::format("SELECT a.id FROM assets a NOT INDEXED WHERE a.is_archived = 0 AND {0} AND a.id = "
                            "(SELECT b.id FROM assets b WHERE b.root_asset_id = a.root_asset_id AND "
                            "b.is_archived = 0 AND {1} ORDER BY b.is_cover DESC, b.rating DESC, "
                            "b.source_created_at DESC LIMIT 1) ORDER BY {2}",
                            fmt::format(fmt::runtime(kept), "a"), fmt::format(fmt::runtime(kept), "b"),
                            plan.order_by));
        ASSERT_GT(all.size(), 20u) << sort;
        for (const std::uint32_t offset : {0u, static_cast<std::uint32_t>(all.size() / 2)}) {
            f.offset = offset;
            AssetListPage page;
            std::vector<std::string> statements;
            {
                const testing::StatementLog log(db);
                page = query_assets_page(db, f, 1, "k");
                statements = log.statements();
            }
            EXPECT_EQ(page.total_matched, static_cast<std::int64_t>(all.size())) << sort;
            const auto first = all.begin() + offset;
            EXPECT_EQ(page_ids(page), std::vector<std::string>(first, first + std::min<std::ptrdiff_t>(20, all.end() - first)))
                << sort << " offset " << offset;
            // Whatever reads the favourites walks their index alone, in its order.
            int choosing = 0;
            for (const auto& sql : statements) {
                if (sql.find("a.is_favorite = 1") == std::string::npos) continue;
                ++choosing;
                SQLite::Statement explain(db, "EXPLAIN QUERY PLAN " + sql);
                for (int i = 1; i <= explain.getBindParameterCount(); ++i) explain.bind(i, 0);
                int covered = 0;
                while (explain.executeStep()) {
                    const std::string step = explain.getColumn(3).getString();
                    const bool reads_assets = step.starts_with("SEARCH a ") || step.starts_with("SCAN a USING");
                    const bool from_index = step.find("COVERING INDEX idx_assets_favorite_picks") != std::string::npos;
                    EXPECT_TRUE(!reads_assets || from_index) << step << "\n" << sql;
                    // The index gives each chain's rows in the order its best one is chosen.
                    EXPECT_EQ(step.find("RIGHT PART"), std::string::npos) << step << "\n" << sql;
                    covered += from_index;
                }
                EXPECT_EQ(covered, 1) << sql;
            }
            EXPECT_GE(choosing, 1) << sort;
        }
    }
    // A favourite whose time is text fails the list, naming the column, as any listed row would.
    const std::string late = db.execAndGet("SELECT asset_id FROM lineage_picks ORDER BY asset_id LIMIT 1").getString();
    db.exec(fmt::format("UPDATE assets SET is_favorite = 1, is_cover = 1, rating = 5, source_created_at = 'late' WHERE id = '{}'", late));
    AssetFilterQuery f;
    f.favorites_only = true;
    f.collapse_lineage = true;
    try {
        (void)query_assets_page(db, f, 1, "k");
        ADD_FAILURE() << "listed a favourite whose time is text";
    } catch (const AppError& e) {
        EXPECT_NE(std::string(e.what()).find("source_created_at"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace brevonix::db
