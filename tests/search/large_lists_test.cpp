// Full-text and colour lists on an index large enough for their set-based and parallel forms:
// every page must equal what one plain statement over the plan's conditions gives.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <unordered_set>

#include "common/color.h"
#include "common/color_family.h"
#include "common/errors.h"
#include "common/json_codec.h"
#include "db/db_fixture.h"
#include "search/asset_query.h"
#include "search/favourite_picks.h"
#include "search/list_walk.h"
#include "search/text_matches.h"

namespace brevonix::db {
namespace {

constexpr std::int64_t kListNow = 1'700'000'000'000;

TEST(RowidSet, AnswersMembershipForDenseAndSparseRows) {
    struct Case {
        std::vector<std::int64_t> rows;
        std::vector<std::int64_t> absent;
    };
    const Case cases[] = {
        {{}, {0, 1, -1}},
        {{5, 6, 7, 70, 130}, {4, 8, 69, 71, 131}},                         // dense: a bitmap
        {{-3, 1'000'000'000'000}, {-4, 0, 999'999'999'999}},               // sparse: a search
        {{LLONG_MIN, -1, 0, LLONG_MAX}, {LLONG_MIN + 1, 1, LLONG_MAX - 1}},  // the widest span
    };
    for (const auto& c : cases) {
        const RowidSet set(c.rows);
        EXPECT_EQ(set.size(), c.rows.size());
        for (const auto r : c.rows) EXPECT_TRUE(set.contains(r)) << r;
        for (const auto r : c.absent) EXPECT_FALSE(set.contains(r)) << r;
    }
}

// 3,800 rows from rowid 1 and 200 more from rowid 22,000: a span wide enough for parallel
// full-text reads. Creation times are shuffled against the rowids; some rows are archived or
// annotations; prompts, a conversation title and a tag carry the words searched for.
class LargeLists : public testing::VaultTest {
protected:
    LargeLists() : db_(open()) {
        SQLite::Transaction tx(db_);
        db_.exec("INSERT INTO conversations (id, provider, external_conv_id, title, canonical_url, last_captured_at) "
                 "VALUES ('cnv_1', 'chatgpt', 'x', 'Harbour log', 'https://c', 0)");
        db_.exec("INSERT INTO tags (id, name) VALUES ('tag_1', 'lighthouse-keeper')");
        const char* insert =
            "WITH RECURSIVE n(i) AS (SELECT {0} UNION ALL SELECT i + 1 FROM n WHERE i < {1}) "
            "INSERT INTO assets (rowid, id, root_asset_id, conversation_id, origin_type, provider, user_prompt, title, "
            "file_rel_path, mime_type, sha256, file_size, source_created_at, ingested_at, updated_at, is_archived, "
            "asset_kind, media_type, rating, dominant_hex, palette_json) "
            "SELECT i + {2}, 'ast_' || i, 'ast_' || (i - i % 3), CASE WHEN i % 13 = 0 THEN 'cnv_1' END, 'ai_gen', "
            "'chatgpt', CASE WHEN i % 5 = 0 THEN 'quiet dune' ELSE 'lighthouse at ' || (i % 7) END, "
            "CASE WHEN i % 50 = 0 THEN 'Study ' || i END, 'p', 'image/png', 's', i % 400, (i * 7919) % 4001, i, 0, "
            "i % 97 = 0, CASE WHEN i % 89 = 0 THEN 'annotation_ref' ELSE 'primary' END, "
            "CASE WHEN i % 3 = 1 THEN 'video' ELSE 'image' END, i % 6, "
            "CASE i % 4 WHEN 0 THEN '#ff0000' WHEN 1 THEN '#ee1111' WHEN 2 THEN '#0000ff' END, "
            "CASE WHEN i % 6 = 0 THEN '[\"#00ff00\", \"#ff0505\"]' ELSE '[]' END FROM n";
        db_.exec(fmt::format(fmt::runtime(insert), 0, 3799, 1));
        db_.exec(fmt::format(fmt::runtime(insert), 3800, 3999, 22'000 - 3800));
        db_.exec("INSERT INTO asset_tags (asset_id, tag_id) SELECT id, 'tag_1' FROM assets WHERE rowid % 10 = 0");
        tx.commit();
    }

    AssetQueryPlan plan(const std::string& search, std::uint32_t offset, bool collapse = false) {
        AssetFilterQuery f;
        f.search = search;
        f.offset = offset;
        f.limit = 150;
        f.collapse_lineage = collapse;
        return plan_asset_query(db_, f, kListNow);
    }

    static std::vector<std::string> ids_of(const AssetListPage& page) {
        std::vector<std::string> out;
        for (const auto& item : page.items) out.push_back(item.id);
        return out;
    }

    std::string from(const AssetQueryPlan& p) const {
        return p.joins_conversations ? " FROM assets a LEFT JOIN conversations c ON c.id = a.conversation_id"
                                     : " FROM assets a";
    }

    void bind(SQLite::Statement& st, const AssetQueryPlan& p) {
        int index = 1;
        for (const auto& v : p.values) std::visit([&](const auto& x) { st.bind(index++, x); }, v);
    }

    // The plan's conditions as one statement, every match in order: total and page.
    std::pair<std::int64_t, std::vector<std::string>> expected_text_page(const AssetQueryPlan& p) {
        SQLite::Statement st(db_, fmt::format("SELECT a.id{} WHERE {} ORDER BY {}", from(p), p.where(), p.order_by));
        bind(st, p);
        std::vector<std::string> all;
        while (st.executeStep()) all.push_back(st.getColumn(0).getString());
        return {static_cast<std::int64_t>(all.size()), slice(all, p)};
    }

    // Colour ranking the long way: every match scored, a stable sort, the cut, then one member
    // per lineage.
    std::pair<std::int64_t, std::vector<std::string>> expected_colour_page(const AssetQueryPlan& p) {
        SQLite::Statement st(db_, fmt::format("SELECT a.id, a.root_asset_id, a.dominant_hex, a.palette_json{} WHERE {} "
                                              "ORDER BY {}",
                                              from(p), p.where(), p.order_by));
        bind(st, p);
        struct Row {
            std::string id, root;
            float score;
        };
        std::vector<Row> rows;
        while (st.executeStep()) {
            const auto dominant = st.getColumn(2).isNull() ? std::nullopt : std::optional(st.getColumn(2).getString());
            const auto palette = codec::parse<std::vector<std::string>>(st.getColumn(3).getString());
            rows.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(),
                            query_dsl::asset_color_distance2(*p.color_target, dominant, palette)});
        }
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.score < b.score; });
        const auto close = std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.score <= 0.14f; });
        rows.resize(close > 0 ? static_cast<std::size_t>(close) : std::min<std::size_t>(16, rows.size()));
        if (p.collapse_lineage) {
            std::unordered_set<std::string> seen;
            std::erase_if(rows, [&](const Row& r) { return !seen.insert(r.root).second; });
        }
        std::vector<std::string> all;
        for (const auto& r : rows) all.push_back(r.id);
        return {static_cast<std::int64_t>(all.size()), slice(all, p)};
    }

    // A family list the long way: the rows in list order whose dominant colour or one of the
    // first three palette colours is of the family, then one member per lineage.
    std::pair<std::int64_t, std::vector<std::string>> expected_family_page(const AssetQueryPlan& p) {
        SQLite::Statement st(db_, fmt::format("SELECT a.id, a.root_asset_id, a.dominant_hex, a.palette_json{} WHERE {} "
                                              "ORDER BY {}",
                                              from(p), p.where(), p.order_by));
        bind(st, p);
        std::vector<std::string> all;
        std::unordered_set<std::string> seen;
        while (st.executeStep()) {
            auto of_family = [&](const std::string& hex) { return automation::classify_hex_color_family(hex) == *p.color_family; };
            bool match = !st.getColumn(2).isNull() && of_family(st.getColumn(2).getString());
            const auto palette = codec::parse<std::vector<std::string>>(st.getColumn(3).getString());
            for (std::size_t i = 0; i < palette.size() && i < 3; ++i) match = match || of_family(palette[i]);
            if (match && (!p.collapse_lineage || seen.insert(st.getColumn(1).getString()).second))
                all.push_back(st.getColumn(0).getString());
        }
        return {static_cast<std::int64_t>(all.size()), slice(all, p)};
    }

    // The pages of a colour (or, for `family`, a colour family) search, collapsed and not, at
    // the start and at `deep`, each equal to the long way's.
    void expect_colour_pages(const char* search, std::uint32_t deep, bool family) {
        for (bool collapse : {false, true}) {
            for (std::uint32_t offset : {0u, deep}) {
                const AssetQueryPlan p = plan(search, offset, collapse);
                ASSERT_TRUE(family ? p.color_family.has_value() : p.color_target.has_value()) << search;
                const auto [total, ids] = family ? expected_family_page(p) : expected_colour_page(p);
                const AssetListPage page = run_asset_query(db_, p, 47831, "key");
                EXPECT_EQ(page.total_matched, total) << search << " collapse " << collapse << " @" << offset;
                EXPECT_EQ(ids_of(page), ids) << search << " collapse " << collapse << " @" << offset;
            }
        }
    }

    static std::vector<std::string> slice(const std::vector<std::string>& all, const AssetQueryPlan& p) {
        const std::size_t first = std::min<std::size_t>(p.offset, all.size());
        const std::size_t last = std::min<std::size_t>(first + p.limit, all.size());
        return {all.begin() + static_cast<std::ptrdiff_t>(first), all.begin() + static_cast<std::ptrdiff_t>(last)};
    }

    SQLite::Database db_;
};

TEST_F(LargeLists, FullTextPagesEqualOnePlainStatement) {
    // Common words (every row walked), rare ones (the matches put in order alone), words found
    // only through the conversation title or the tag, several terms, exclusions, filters and
    // other orders.
    const char* searches[] = {"lighthouse",       "dune",          "harbour",          "keeper",
                              "\"Study 3850\"",   "lighthouse at 3", "lighthouse dune", "lighthouse -at",
                              "lighthouse type:video", "lighthouse sort:title", "dune sort:oldest",
                              "lighthouse sort:rating", "nothing-like-this"};
    for (const char* search : searches) {
        for (std::uint32_t offset : {0u, 3000u}) {
            const AssetQueryPlan p = plan(search, offset);
            ASSERT_TRUE(p.full_text) << search;
            const auto [total, ids] = expected_text_page(p);
            const AssetListPage page = run_asset_query(db_, p, 47831, "key");
            EXPECT_EQ(page.total_matched, total) << search << " @" << offset;
            EXPECT_EQ(ids_of(page), ids) << search << " @" << offset;
            EXPECT_EQ(page.has_more, offset + ids.size() < static_cast<std::size_t>(total)) << search;
        }
    }
    // Every form of the list is reached: a word in most rows (parallel reads, the walk), one
    // in a fifth of them (parallel reads, then its matches alone in order) and rarer ones
    // (read on this connection alone).
    EXPECT_GT(expected_text_page(plan("lighthouse", 0)).first, 3000);
    const auto dune = expected_text_page(plan("dune", 0)).first;
    EXPECT_GT(dune, 700);
    EXPECT_LT(dune, 1000);
}

TEST_F(LargeLists, FullTextReadersKeptFromAnEarlierSearchSeeLaterCommits) {
    const AssetQueryPlan p = plan("lighthouse", 0);
    const auto before = run_asset_query(db_, p, 47831, "key");
    ASSERT_EQ(before.total_matched, expected_text_page(p).first);

    testing::insert_asset(db_, {.id = "ast_newest", .user_prompt = "a lighthouse", .source_created_at = 9'999'999});
    db_.exec("UPDATE assets SET user_prompt = 'quiet' WHERE rowid BETWEEN 1 AND 3000");
    db_.exec("DELETE FROM asset_tags");
    const auto [total, ids] = expected_text_page(p);
    const auto after = run_asset_query(db_, p, 47831, "key");
    EXPECT_EQ(after.total_matched, total);
    EXPECT_EQ(ids_of(after), ids);
    EXPECT_EQ(ids_of(after).front(), "ast_newest");
    EXPECT_LT(total, before.total_matched - 2000);
}

TEST_F(LargeLists, RareWordsFindTitlesAcrossAWideConversationTable) {
    // Conversations spread over a wide rowid span are read in ranges beside the few full-text
    // rows; a title at either end, and one in the middle, must each be found.
    db_.exec("INSERT INTO conversations (rowid, id, provider, external_conv_id, title, canonical_url, last_captured_at) "
             "VALUES (20000, 'cnv_mid', 'chatgpt', 'y', 'Saltmarsh notes', 'https://m', 0), "
             "(40000, 'cnv_far', 'chatgpt', 'z', 'Saltmarsh and harbour', 'https://f', 0)");
    db_.exec("UPDATE assets SET conversation_id = 'cnv_mid' WHERE rowid IN (7, 3500)");
    db_.exec("UPDATE assets SET conversation_id = 'cnv_far' WHERE rowid = 22100");
    db_.exec("UPDATE assets SET user_prompt = 'a saltmarsh heron' WHERE rowid = 11");
    for (const char* search : {"saltmarsh", "harbour", "saltmarsh heron", "saltmarsh -heron"}) {
        const AssetQueryPlan p = plan(search, 0);
        const auto [total, ids] = expected_text_page(p);
        const AssetListPage page = run_asset_query(db_, p, 47831, "key");
        EXPECT_EQ(page.total_matched, total) << search;
        EXPECT_EQ(ids_of(page), ids) << search;
    }
    EXPECT_EQ(expected_text_page(plan("saltmarsh", 0)).first, 4);
}

TEST_F(LargeLists, FullTextInsideATransactionSeesItsOwnRows) {
    SQLite::Transaction tx(db_);
    testing::insert_asset(db_, {.id = "ast_new", .user_prompt = "zebra crossing", .source_created_at = 9'999'999});
    db_.exec("UPDATE assets SET user_prompt = 'zebra' WHERE id = 'ast_1'");
    const AssetListPage page = run_asset_query(db_, plan("zebra", 0), 47831, "key");
    EXPECT_EQ(ids_of(page), (std::vector<std::string>{"ast_new", "ast_1"}));
    EXPECT_EQ(page.total_matched, 2);
}

TEST_F(LargeLists, ColourPagesEqualAStableSortOfEveryMatch) {
    // Four colours only, so equal scores abound and their order decides; a colour far from
    // all of them leaves the sixteen nearest.
    const char* searches[] = {"color:#ff0000", "color:#ff0000 sort:rating", "color:#ff0000 type:video",
                              "color:#204060", "color:#ffffff"};
    for (const char* search : searches) expect_colour_pages(search, 1900, false);
}

TEST_F(LargeLists, ColourFamilyPagesEqualEveryMatchInListOrder) {
    for (const char* search : {"color:red", "color:blue type:video", "color:green sort:oldest", "color:yellow"})
        expect_colour_pages(search, 1200, true);
    EXPECT_GT(expected_family_page(plan("color:red", 0)).first, 1000);
    EXPECT_EQ(expected_family_page(plan("color:yellow", 0)).first, 0);
}

TEST_F(LargeLists, ColourListsAfterChangesAndInsideATransaction) {
    // The colour table follows every write; a transaction's own rows are ranked too.
    db_.exec("UPDATE assets SET dominant_hex = '#fafafa', palette_json = '[]' WHERE rowid % 4 = 1");
    db_.exec("DELETE FROM assets WHERE rowid % 8 = 0");
    for (const char* search : {"color:#ff0000", "color:#ffffff", "color:red"}) {
        const AssetQueryPlan p = plan(search, 0, true);
        const auto expected = p.color_target ? expected_colour_page(p) : expected_family_page(p);
        const AssetListPage page = run_asset_query(db_, p, 47831, "key");
        EXPECT_EQ(page.total_matched, expected.first) << search;
        EXPECT_EQ(ids_of(page), expected.second) << search;
    }
    SQLite::Transaction tx(db_);
    testing::insert_asset(db_, {.id = "ast_new", .source_created_at = 9'999'999});
    db_.exec("UPDATE assets SET dominant_hex = '#ffffff', palette_json = '[]' WHERE id = 'ast_new'");
    const AssetQueryPlan p = plan("color:#ffffff", 0, true);
    const AssetListPage page = run_asset_query(db_, p, 47831, "key");
    EXPECT_EQ(ids_of(page), expected_colour_page(p).second);
    EXPECT_EQ(ids_of(page).front(), "ast_new");
}

TEST(LeadingColumn, IsAPlainColumnWithItsDirection) {
    struct Case {
        std::string_view order;
        std::optional<std::string> name;
        bool descending = false;
    };
    const Case cases[] = {
        {"a.source_created_at DESC, a.ingested_at DESC, a.id DESC", "a.source_created_at", true},
        {"a.file_size ASC", "a.file_size", false},
        {" a.updated_at DESC , a.id DESC", "a.updated_at", true},
        {"LOWER(COALESCE(NULLIF(a.title, ''), a.id)) ASC, a.source_created_at DESC", std::nullopt},
        {"(COALESCE(a.width, 0) * COALESCE(a.height, 0)) DESC", std::nullopt},
        {"RANDOM()", std::nullopt},
        {"c.title DESC", std::nullopt},
        {"a.rating", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto lead = leading_column(c.order);
        ASSERT_EQ(lead.has_value(), c.name.has_value()) << c.order;
        if (!lead) continue;
        EXPECT_EQ(lead->name, *c.name);
        EXPECT_EQ(lead->descending, c.descending) << c.order;
    }
}

// Slices of the leading column's values, one after the other, are the list: with ties,
// values of every storage class and the direction either way.
TEST_F(LargeLists, SlicedWalksEqualThePlainWalk) {
    db_.exec("UPDATE assets SET source_created_at = 1234 WHERE rowid % 23 = 0");
    db_.exec("UPDATE assets SET source_created_at = 'later' WHERE rowid % 101 = 0");
    db_.exec("UPDATE assets SET source_created_at = x'00' WHERE rowid % 103 = 0");
    db_.exec("UPDATE assets SET source_created_at = 2000.5 WHERE rowid % 107 = 0");
    const auto [first, last] = rowid_bounds(db_, RowidTable::Assets);
    struct Case {
        std::string_view where, order;
        bool sliced;
    };
    const Case cases[] = {
        {"a.is_archived = 0", "a.source_created_at DESC, a.ingested_at DESC, a.id DESC", true},
        {"a.is_archived = 0", "a.source_created_at ASC, a.id ASC", true},
        {"a.is_archived = 0 AND a.media_type = ?", "a.file_size DESC, a.source_created_at DESC, a.id DESC", true},
        {"a.is_archived = 0", "a.rating DESC, a.id DESC", false},  // six values: too coarse to cut
        {"a.is_archived = 0", "LOWER(a.id) ASC", false},
    };
    for (const auto& c : cases) {
        const bool bound = c.where.find('?') != std::string_view::npos;
        auto bind = [&](SQLite::Statement& st, int at) {
            if (bound) st.bind(at, "image");
        };
        SQLite::Statement st(db_, fmt::format("SELECT a.rowid FROM assets a WHERE {} ORDER BY {}", c.where, c.order));
        bind(st, 1);
        std::vector<std::int64_t> plain;
        while (st.executeStep()) plain.push_back(st.getColumn(0).getInt64());

        const auto slices = walk_in_slices(db_, ListOrder{"", std::string(c.where), bind, c.order}, first, last);
        ASSERT_EQ(slices.has_value(), c.sliced) << c.order;
        if (!slices) continue;
        std::vector<std::int64_t> joined;
        std::size_t filled = 0;
        for (const auto& slice : *slices) {
            joined.insert(joined.end(), slice.begin(), slice.end());
            filled += !slice.empty();
        }
        EXPECT_GE(filled, 2u) << c.order;
        EXPECT_EQ(joined, plain) << c.order;
    }
    SQLite::Transaction tx(db_);
    const ListOrder order{"", "1", [](SQLite::Statement&, int) {}, "a.file_size DESC"};
    EXPECT_FALSE(walk_in_slices(db_, order, first, last));
}

// The favourites' picks walked in slices of the lineage roots are the picks of the one walk:
// covers, ratings and times deciding inside a chain, archived rows and annotations left out.
// A root that is not text fails the one walk, and the slices step aside for it.
TEST_F(LargeLists, FavouritePicksInSlicesAreThoseOfTheOneWalk) {
    db_.exec("UPDATE assets SET is_favorite = (rowid % 4 != 1), is_cover = (rowid % 11 = 0)");
    const std::string where =
        "a.is_archived = 0 AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref' AND a.is_favorite = 1";
    using Picked = std::tuple<std::string, std::int64_t, std::int64_t>;
    auto picked = [](const FavouritePicks& p) {
        std::vector<Picked> out;
        for (const auto& pick : p.picks) out.emplace_back(std::string(p.id(pick)), pick.created, pick.ingested);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<Picked> one = picked(read_favourite_picks(db_, where));
    // Each chain's best favourite, as the list chooses it.
    std::vector<Picked> expected;
    SQLite::Statement st(db_, fmt::format("SELECT a.id, a.source_created_at, a.ingested_at FROM assets a NOT INDEXED "
                                          "WHERE {0} AND a.id = (SELECT b.id FROM assets b WHERE b.root_asset_id = "
                                          "a.root_asset_id AND {1} ORDER BY b.is_cover DESC, b.rating DESC, "
                                          "b.source_created_at DESC, b.ingested_at DESC, b.asset_kind, b.id LIMIT 1)",
                                          where,
                                          "b.is_archived = 0 AND COALESCE(b.asset_kind, 'primary') != "
                                          "'annotation_ref' AND b.is_favorite = 1"));
    while (st.executeStep())
        expected.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getInt64(), st.getColumn(2).getInt64());
    std::sort(expected.begin(), expected.end());
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_EQ(one, expected);

    const auto sliced = read_favourite_picks_in_slices(db_, where, 0, UINT64_MAX);
    ASSERT_TRUE(sliced);
    EXPECT_EQ(picked(*sliced), expected);
    EXPECT_EQ(sliced->total, expected.size());
    // Each slice keeping only its newest: every pick still counted, and the newest of all kept.
    const auto newest = read_favourite_picks_in_slices(db_, where, 0, 30);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->total, expected.size());
    EXPECT_LT(newest->picks.size(), expected.size());
    auto first_30 = [](const FavouritePicks& p) {
        std::vector<FavouritePicks::Pick> picks = p.picks;
        std::sort(picks.begin(), picks.end(), [&](const auto& a, const auto& b) { return p.newer(a, b); });
        std::vector<std::string> out;
        for (std::size_t i = 0; i < 30 && i < picks.size(); ++i) out.emplace_back(p.id(picks[i]));
        return out;
    };
    EXPECT_EQ(first_30(*newest), first_30(read_favourite_picks(db_, where)));
    EXPECT_FALSE(read_favourite_picks_in_slices(db_, where, 1'000'000, 30));  // too few favourites to cut
    {
        SQLite::Transaction tx(db_);
        EXPECT_FALSE(read_favourite_picks_in_slices(db_, where, 0, 30));
    }

    db_.exec("UPDATE assets SET root_asset_id = x'17' WHERE rowid = 22100");
    EXPECT_FALSE(read_favourite_picks_in_slices(db_, where, 0, 30));
    EXPECT_THROW((void)read_favourite_picks(db_, where), AppError);
}

}  // namespace
}  // namespace brevonix::db
