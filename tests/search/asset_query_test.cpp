/*
 * Checks how a filter and its search text become a query plan, and what that plan lists from a
 * real SQLite vault. plan_asset_query turns both inputs into SQL conditions with bound values, an
 * order, a page window and colour settings; run_asset_query then produces one page with its total.
 * Some tests compare the plan's text and values, others insert rows and compare the listed ids,
 * and one reads SQLite's own query plans. The derived fixtures add lineage chains, where a
 * collapsed list shows one member per chain, and colour data, where rows are ranked by distance or
 * filtered by family.
 */
#include "search/asset_query.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/errors.h"
#include "db/db_fixture.h"

namespace brevonix::db {
namespace {

// A fixed time handed to the planner, so that plans do not depend on the clock.
constexpr std::int64_t kNow = 1'700'000'000'000;
// The two conditions that open a plan for live assets. Tests count from them: a size of 2 means
// that the filter added nothing, and index 2 is the first added condition.
const std::string kStart0 = "a.is_archived = 0";
const std::string kStart1 = "COALESCE(a.asset_kind, 'primary') != 'annotation_ref'";

// Holds one open connection per test, and the helpers go from filter to plan to page to ids over
// it, so each test sees its own inserts at once.
class AssetQuery : public testing::VaultTest {
protected:
    AssetQuery() : db_(open()) {}

    AssetQueryPlan plan(AssetFilterQuery f) { return plan_asset_query(db_, f, kNow); }
    AssetQueryPlan plan(const std::string& search) {
        AssetFilterQuery f;
        f.search = search;
        return plan(f);
    }
    AssetListPage page(AssetFilterQuery f) { return run_asset_query(db_, plan(f), 47831, "key"); }
    std::vector<std::string> ids(AssetFilterQuery f) {
        std::vector<std::string> out;
        for (const auto& item : page(std::move(f)).items) out.push_back(item.id);
        return out;
    }
    // Both arguments are pasted into the SQL as they are, so callers pass literals with their own
    // quotes, such as "rating = 'high'".
    void set(const std::string& id, const std::string& assignments) {
        db_.exec(fmt::format("UPDATE assets SET {} WHERE id = '{}'", assignments, id));
    }
    // The tag row is shared by name and may exist already, hence OR IGNORE; the link is a plain
    // INSERT, so tagging an asset twice with one name is not expected.
    void tag(const std::string& id, const std::string& name) {
        db_.exec(fmt::format("INSERT OR IGNORE INTO tags (id, name) VALUES ('tag_{0}', '{0}')", name));
        db_.exec(fmt::format("INSERT INTO asset_tags (asset_id, tag_id) VALUES ('{}', 'tag_{}')", id, name));
    }
    // `count` live images, newest first by number.
    void many(int count, const std::string& prefix = "ast_") {
        // One transaction around the inserts spares a commit per row.
        SQLite::Transaction tx(db_);
        const testing::ReusedStatements reuse(db_);
        for (int i = 0; i < count; ++i)
            testing::insert_asset(db_, {.id = fmt::format("{}{:04}", prefix, i), .source_created_at = 10'000 - i});
        tx.commit();
    }

    SQLite::Database db_;
};

std::vector<SqlValue> texts(std::initializer_list<const char*> v) {
    std::vector<SqlValue> out;
    for (const char* s : v) out.emplace_back(std::string(s));
    return out;
}

TEST_F(AssetQuery, EmptyFilterListsLiveAssetsNewestFirst) {
    const AssetQueryPlan p = plan(AssetFilterQuery{});
    EXPECT_EQ(p.conditions, (std::vector<std::string>{kStart0, kStart1}));
    EXPECT_TRUE(p.values.empty());
    EXPECT_FALSE(p.attribute_filtered);
    EXPECT_EQ(p.order_by, "a.source_created_at DESC, a.ingested_at DESC, a.id DESC");
    EXPECT_EQ(p.limit, 200u);
    EXPECT_EQ(p.offset, 0u);
    EXPECT_FALSE(p.color_target || p.color_family);
}

TEST_F(AssetQuery, SearchBecomesConditionsInRuleOrderWithBoundValues) {
    // The written order does not matter: "cat" comes first in the text, yet its condition and its
    // three values follow those for type and rating. The values must keep the order of the
    // conditions, since the placeholders are positional.
    const AssetQueryPlan p = plan("cat type:image rating:4+");
    ASSERT_EQ(p.conditions.size(), 5u);
    EXPECT_EQ(p.conditions[2], "COALESCE(NULLIF(a.media_type, ''), 'image') = ?");
    EXPECT_EQ(p.conditions[3], "a.rating >= ?");
    EXPECT_EQ(p.conditions[4].rfind("a.rowid IN (SELECT rowid FROM assets_fts WHERE assets_fts MATCH ?", 0), 0u);
    EXPECT_EQ(p.values, (std::vector<SqlValue>{std::string("image"), std::int64_t{4}, std::string("\"cat\""),
                                               std::string("%cat%"), std::string("%cat%")}));
    EXPECT_TRUE(p.attribute_filtered);
    // User text never becomes SQL text.
    const AssetQueryPlan hostile = plan("x'); DROP TABLE assets; -- #a'b source:mj");
    for (const auto& c : hostile.conditions) EXPECT_EQ(c.find("DROP"), std::string::npos) << c;
}

TEST_F(AssetQuery, FreeTextSwitchesFromLikeToFullTextAtThreeCharacters) {
    // Length is counted in characters, not bytes: two Chinese characters take 6 bytes in UTF-8 and
    // still use LIKE, with 10 patterns. From three characters on, one full-text phrase and two
    // LIKE patterns are bound.
    const std::pair<const char*, std::size_t> cases[] = {{"ab", 10}, {"猫狗", 10}, {"abc", 3}, {"猫狗鱼", 3}};
    for (const auto& [term, values] : cases) EXPECT_EQ(plan(term).values.size(), values) << term;
    // An excluded term stays with LIKE at any length shown here: seven patterns and no full-text
    // phrase for six letters.
    EXPECT_EQ(plan("-abcdef").values, std::vector<SqlValue>(7, std::string("%abcdef%")));
}

TEST_F(AssetQuery, LimitAndOffset) {
    // A missing limit becomes 200 and a given one is held between 1 and 2000, so 0 gives 1 and
    // 5000 gives 2000. The offset passes through unchanged.
    const std::tuple<std::optional<std::uint32_t>, std::uint32_t> cases[] = {
        {std::nullopt, 200}, {0, 1}, {1999, 1999}, {2000, 2000}, {5000, 2000}};
    for (const auto& [limit, expected] : cases) {
        AssetFilterQuery f;
        f.limit = limit;
        f.offset = 70'000;
        EXPECT_EQ(plan(f).limit, expected);
        EXPECT_EQ(plan(f).offset, 70'000u);
    }
}

TEST_F(AssetQuery, CollapseIsSuppressedByFreeTermsArchiveAndConversationOnly) {
    struct Case {
        const char* search;
        bool archived;
        const char* conversation;
        bool collapse;
    };
    // Collapsing is asked for in each case. A wanted word turns it off, while an excluded word or
    // a typed filter such as type:video leaves it on.
    const Case cases[] = {
        {"", false, "", true},          {"cat", false, "", false}, {"-cat", false, "", true},
        {"type:video", false, "", true}, {"", true, "", false},     {"", false, "cnv_1", false},
    };
    for (const auto& c : cases) {
        AssetFilterQuery f;
        f.search = c.search;
        f.collapse_lineage = true;
        f.archived_only = c.archived;
        f.conversation_id = c.conversation;
        EXPECT_EQ(plan(f).collapse_lineage, c.collapse) << c.search << c.archived << c.conversation;
    }
}

TEST_F(AssetQuery, FilterAndSearchValuesCombine) {
    AssetFilterQuery f;
    f.provider = "midjourney";
    // "mj" resolves to the provider the filter already names, and the duplicate folds into a
    // single equality.
    f.search = "source:mj";
    EXPECT_EQ(plan(f).conditions.back(), "a.provider = ?");
    // Wanted providers from both sources join into one IN list, while an excluded one gets a
    // condition of its own after it.
    f.search = "source:gpt -source:sora";
    const auto p = plan(f);
    EXPECT_EQ(p.conditions[2], "a.provider IN (?, ?)");
    EXPECT_EQ(p.conditions[3], "a.provider != ?");
    EXPECT_EQ(p.values, texts({"midjourney", "chatgpt", "sora"}));

    AssetFilterQuery rating;
    // A minimum of 0 adds no condition. With 3 here and at most 2 in the search, both bounds are
    // kept, the filter's first, though no rating meets both.
    rating.min_rating = 0;
    EXPECT_EQ(plan(rating).conditions.size(), 2u);
    rating.min_rating = 3;
    rating.search = "rating:<=2";
    EXPECT_EQ(plan(rating).values, (std::vector<SqlValue>{std::int64_t{3}, std::int64_t{2}}));

    AssetFilterQuery untagged;
    // This field has three states: false asks for tagged assets only, and is not the same as
    // leaving it unset, which adds no condition.
    untagged.untagged_only = false;
    EXPECT_EQ(plan(untagged).conditions.back(), "EXISTS (SELECT 1 FROM asset_tags at WHERE at.asset_id = a.id)");

    AssetFilterQuery media;
    // An "all" in capitals, a blank and an unknown word each leave the list unfiltered rather than
    // empty.
    for (const char* word : {"ALL", " ", "nonsense"}) {
        media.media_type = word;
        EXPECT_EQ(plan(media).conditions.size(), 2u) << word;
    }
    // The word is trimmed and its Chinese name mapped to the stored "video" before it is bound.
    media.media_type = " 视频 ";
    EXPECT_EQ(plan(media).values, texts({"video"}));

    AssetFilterQuery sort;
    // Sort names in this field are matched with their case, so "Title" falls back to the default
    // order.
    sort.sort_by = "Title";
    EXPECT_EQ(plan(sort).order_by, "a.source_created_at DESC, a.ingested_at DESC, a.id DESC");
    sort.search = "sort:标题";
    EXPECT_EQ(plan(sort).order_by.rfind("LOWER(COALESCE(NULLIF(a.title, '')", 0), 0u);
}

TEST_F(AssetQuery, RatioBindsItsValueAndTolerance) {
    const auto wide = plan("ratio:16:9").values;
    EXPECT_NEAR(std::get<double>(wide[0]), 16.0 / 9.0, 1e-6);
    // The tolerance is 8.5% of the ratio with a floor of 0.06: 16:9 gives about 0.151, while 1:10
    // would give 0.0085 and is raised to the floor.
    EXPECT_NEAR(std::get<double>(wide[1]), 16.0 / 9.0 * 0.085, 1e-6);
    const auto narrow = plan("ratio:1:10").values;
    EXPECT_NEAR(std::get<double>(narrow[0]), 0.1, 1e-6);
    EXPECT_EQ(std::get<double>(narrow[1]), 0.06);
}

TEST_F(AssetQuery, ColourTargetPrefersAValidHexOverAFamily) {
    AssetFilterQuery f;
    // An unreadable hex does not block the family beside it. Once the search supplies a readable
    // one, the target wins and the family is dropped, so a plan never carries both here.
    f.color_hex = "not a colour";
    f.color_family = "blue";
    EXPECT_EQ(plan(f).color_family, "blue");
    EXPECT_FALSE(plan(f).color_target);
    f.search = "color:#ff0000";
    EXPECT_TRUE(plan(f).color_target);
    EXPECT_FALSE(plan(f).color_family);
    f = {};
    f.color_family = "all";
    EXPECT_FALSE(plan(f).color_family);
}

TEST_F(AssetQuery, ProjectFilterCoversSubProjectsOfAnySize) {
    testing::add_project(db_, "prj_top");
    testing::add_project(db_, "prj_a", "prj_top");
    testing::add_project(db_, "prj_b", "prj_top");
    // One asset belongs through its own project_id and the other through a link; both ways must
    // reach projects below the one asked for.
    testing::insert_asset(db_, {.id = "ast_in_child", .project_id = "prj_b"});
    testing::insert_asset(db_, {.id = "ast_linked"});
    testing::link_project(db_, "ast_linked", "prj_a");
    testing::insert_asset(db_, {.id = "ast_elsewhere"});
    AssetFilterQuery f;
    f.project_id = "prj_top";
    EXPECT_EQ(plan(f).values, texts({"prj_top", "prj_a", "prj_b", "prj_top", "prj_a", "prj_b"}));
    // Equal times: the id decides, descending.
    EXPECT_EQ(ids(f), (std::vector<std::string>{"ast_linked", "ast_in_child"}));

    // A tree with more projects than SQLite takes bound values still lists.
    db_.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 16999) "
             "INSERT INTO projects (id, name, sort_order, created_at, parent_id) "
             "SELECT 'prj_big' || i, 'big', 0, 1, 'prj_a' FROM n");
    // The tree now has 17,003 projects. Binding each id twice, as above, would take 34,006 values,
    // over SQLite's default limit of 32,766. The times are equal, so "ast_deep" comes last by
    // descending id.
    testing::insert_asset(db_, {.id = "ast_deep", .project_id = "prj_big16999"});
    EXPECT_EQ(ids(f), (std::vector<std::string>{"ast_linked", "ast_in_child", "ast_deep"}));

    // This reserved id selects assets with neither a project of their own nor a link: "ast_linked"
    // has only a link and is still left out.
    f.project_id = "__unassigned__";
    EXPECT_EQ(ids(f), (std::vector<std::string>{"ast_elsewhere"}));
}

TEST_F(AssetQuery, PagesThroughAllMatchesWithTheTotalKept) {
    many(450);
    AssetFilterQuery f;
    // Each row is an offset, the expected page size and whether more follow. The total must stay
    // 450 even at offset 1000, where no row is left to carry it.
    const std::tuple<std::uint32_t, std::size_t, bool> pages[] = {{0, 200, true}, {200, 200, true}, {400, 50, false},
                                                                 {1000, 0, false}};
    std::vector<std::string> seen;
    for (const auto& [offset, size, more] : pages) {
        f.offset = offset;
        const AssetListPage p = page(f);
        EXPECT_EQ(p.items.size(), size) << offset;
        EXPECT_EQ(p.total_matched, 450) << offset;
        EXPECT_EQ(p.has_more, more) << offset;
        for (const auto& item : p.items) seen.push_back(item.id);
    }
    ASSERT_EQ(seen.size(), 450u);
    EXPECT_EQ(seen.front(), "ast_0000");
    EXPECT_EQ(seen.back(), "ast_0449");
    // many() makes number 0 the newest and pads the numbers to four digits, so newest first is
    // also ascending by id across the page borders.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// The gallery's first screen, flat and one row per chain: its count and its page of ids read
// indexes alone, and the page's rows look their chain and batch up by key. At tens of thousands
// of assets, a wide row read per listed asset, or a walk of every live asset per item, was most
// of the time of the first page.
TEST_F(AssetQuery, DefaultListsReadIndexesByKey) {
    many(3);
    set("ast_0001", "batch_id = 'b1'");
    for (const bool collapse : {true, false}) {
        AssetFilterQuery f;
        f.collapse_lineage = collapse;
        std::vector<std::string> statements;
        {
            // The log lives only in this block, so the EXPLAIN statements below are not recorded
            // among the ones they examine.
            const testing::StatementLog log(db_);
            EXPECT_EQ(page(f).items.size(), 3u);
            statements = log.statements();
        }
        int choosing = 0;
        for (const auto& sql : statements) {
            // The count and the page's ids choose the rows; the rest read the chosen ones.
            const bool chooses = sql.starts_with("SELECT COUNT(") || sql.find("LIMIT ?") != std::string::npos;
            choosing += chooses;
            // EXPLAIN QUERY PLAN describes the statement without running it, so zeros will do for
            // the parameters. Column 3 of its rows is the text of the step.
            SQLite::Statement plan(db_, "EXPLAIN QUERY PLAN " + sql);
            for (int i = 1; i <= plan.getBindParameterCount(); ++i) plan.bind(i, 0);
            while (plan.executeStep()) {
                const std::string step = plan.getColumn(3).getString();
                if (chooses) {
                    // SEARCH and SCAN steps read a table or an index. COVERING INDEX means that
                    // the index alone answers, without a visit to the table row; a TEMP B-TREE
                    // step would mean a separate sort.
                    if (step.starts_with("SEARCH") || step.starts_with("SCAN")) {
                        EXPECT_NE(step.find("COVERING INDEX"), std::string::npos) << step << "\n" << sql;
                    }
                    EXPECT_EQ(step.find("TEMP B-TREE"), std::string::npos) << step << "\n" << sql;
                } else {
                    // By a key of the chosen rows: never a walk of the table or of every live asset.
                    EXPECT_FALSE(step.starts_with("SCAN")) << step << "\n" << sql;
                    if (step.starts_with("SEARCH")) {
                        // A search on is_archived alone looks like a keyed read but still visits
                        // every live asset.
                        EXPECT_FALSE(step.ends_with("(is_archived=?)")) << step << "\n" << sql;
                    }
                }
            }
        }
        // Both read their count from a kept total (of lineage picks, of live assets).
        EXPECT_EQ(choosing, 1) << "collapse " << collapse;
    }
}

TEST_F(AssetQuery, FreeTextFindsPromptsConversationTitlesAndTags) {
    db_.exec("INSERT INTO conversations (id, provider, external_conv_id, title, canonical_url, last_captured_at) "
             "VALUES ('cnv_1', 'chatgpt', 'x', 'Harbour study', 'https://c', 0)");
    testing::insert_asset(db_, {.id = "ast_prompt", .user_prompt = "a misty Lighthouse at dawn"});
    testing::insert_asset(db_, {.id = "ast_conv", .conversation_id = "cnv_1"});
    testing::insert_asset(db_, {.id = "ast_tag"});
    tag("ast_tag", "lighthouse-keeper");
    testing::insert_asset(db_, {.id = "ast_other", .user_prompt = "city at night"});
    auto search = [&](const std::string& text) {
        AssetFilterQuery f;
        f.search = text;
        auto out = ids(f);
        // The assets share one creation time, so sorting by id keeps the list's own order out of
        // these comparisons.
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(search("lighthouse"), (std::vector<std::string>{"ast_prompt", "ast_tag"}));
    EXPECT_EQ(search("harbour"), (std::vector<std::string>{"ast_conv"}));
    // Two letters go through LIKE, which finds "at" in "at dawn" and "at night".
    EXPECT_EQ(search("at"), (std::vector<std::string>{"ast_other", "ast_prompt"}));
    EXPECT_EQ(search("-lighthouse -harbour"), (std::vector<std::string>{"ast_other"}));
    // The quotes make one phrase, matched without regard to case; the tag holds "lighthouse" but
    // not the phrase, so its asset is left out.
    EXPECT_EQ(search("\"misty lighthouse\""), (std::vector<std::string>{"ast_prompt"}));
}

// Two chains for telling cover, root and matching member apart: the cover of r differs from its
// root in project, media type and time, so each test can see which member was chosen.
class CollapsedLists : public AssetQuery {
protected:
    // Chain r: root image in prj_1 (older), cover video in prj_2; chain s: one image in prj_1.
    CollapsedLists() {
        testing::add_project(db_, "prj_1");
        testing::add_project(db_, "prj_2");
        testing::insert_asset(db_, {.id = "r_img", .project_id = "prj_1", .source_created_at = 100});
        testing::insert_asset(db_, {.id = "r_vid",
                                    .root = "r_img",
                                    .project_id = "prj_2",
                                    .media_type = "video",
                                    .is_cover = 1,
                                    .source_created_at = 50});
        testing::insert_asset(db_, {.id = "s_img", .project_id = "prj_1", .source_created_at = 10});
    }
};

TEST_F(CollapsedLists, PlacementFiltersListAChainOnlyThroughItsCover) {
    AssetFilterQuery f;
    f.collapse_lineage = true;
    const AssetListPage all = page(f);
    ASSERT_EQ(all.items.size(), 2u);
    EXPECT_EQ(all.items[0].id, "r_vid");
    EXPECT_EQ(all.items[0].version_count, 2);
    EXPECT_EQ(all.total_matched, 2);
    // The root of r is in prj_1 but its cover is in prj_2, so the whole chain drops out, from the
    // total as well, instead of being shown by its root.
    f.project_id = "prj_1";
    EXPECT_EQ(ids(f), (std::vector<std::string>{"s_img"}));
    EXPECT_EQ(page(f).total_matched, 1);
}

TEST_F(CollapsedLists, AttributeFiltersShowEachChainsBestMatchingMember) {
    AssetFilterQuery f;
    f.collapse_lineage = true;
    // The cover of r is a video, so its image stands in for the chain. version_count stays 2
    // because it counts the whole chain, not just the matching members.
    f.search = "type:image";
    const AssetListPage p = page(f);
    EXPECT_EQ(p.total_matched, 2);
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.items[0].id, "r_img");
    EXPECT_EQ(p.items[0].version_count, 2);
    EXPECT_EQ(p.items[1].id, "s_img");
    f.search = "sort:oldest type:image";
    EXPECT_EQ(ids(f), (std::vector<std::string>{"s_img", "r_img"}));
}

class ColourRanking : public AssetQuery {
protected:
    void coloured(const std::string& id, const std::string& dominant, const std::string& palette,
                  std::int64_t created, const std::optional<std::string>& root = {}) {
        testing::insert_asset(db_, {.id = id, .root = root, .source_created_at = created});
        set(id, fmt::format("dominant_hex = '{}', palette_json = '{}'", dominant, palette));
    }
    // Goes through the color_hex field, so search text plays no part in the ranking tests.
    AssetListPage colour(const std::string& hex, bool collapse = false, std::uint32_t limit = 200) {
        AssetFilterQuery f;
        f.color_hex = hex;
        f.collapse_lineage = collapse;
        f.limit = limit;
        return page(f);
    }
};

TEST_F(ColourRanking, NearColoursComeFirstAndFarOnesAreCut) {
    coloured("blue", "#0000ff", "[]", 500);
    coloured("near", "#ee1010", "[]", 400);
    coloured("exact_palette", "#00ff00", R"(["#ff0000"])", 300);
    coloured("exact", "#ff0000", "[]", 200);
    // A palette entry equal to the target scores zero, just like an equal dominant colour, so
    // "exact_palette" ties with "exact" and leads by its later time. "blue" is the newest, yet it
    // is cut and not counted.
    const AssetListPage p = colour("#FF0000");
    std::vector<std::string> got;
    for (const auto& item : p.items) got.push_back(item.id);
    // Equal scores keep the newest-first order of the statement.
    EXPECT_EQ(got, (std::vector<std::string>{"exact_palette", "exact", "near"}));
    EXPECT_EQ(p.total_matched, 3);
    const AssetListPage second = colour("#ff0000", false, 1);
    EXPECT_EQ(second.items.size(), 1u);
    EXPECT_TRUE(second.has_more);
}

TEST_F(ColourRanking, WithoutAnyNearColourTheSixteenNearestRemain) {
    // None of the 22 assets is near red, so the cut-off would empty the list; instead 16 remain
    // and the total says 16. "blank" has no readable colour, and its broken palette must not fail
    // the query.
    for (int i = 0; i < 20; ++i) coloured(fmt::format("c{:02}", i), "#0000ff", "[]", 1000 - i);
    coloured("green", "#00ff00", "[]", 1);
    coloured("blank", "", "not json", 2);
    const AssetListPage p = colour("#ff0000");
    EXPECT_EQ(p.total_matched, 16);
    EXPECT_EQ(p.items.size(), 16u);
    EXPECT_FALSE(p.has_more);
}

TEST_F(ColourRanking, CollapseKeepsEachChainsNearestMember) {
    // The root is newer but blue, and the child almost equals the target, so the child must
    // represent the chain. Choosing before measuring would show the root or lose the chain.
    coloured("root", "#0000ff", "[]", 300);
    coloured("child", "#fe0000", "[]", 200, "root");
    coloured("solo", "#f00505", "[]", 100);
    const AssetListPage p = colour("#ff0000", true);
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.items[0].id, "child");
    EXPECT_EQ(p.items[1].id, "solo");
}

TEST_F(ColourRanking, FamilyLooksAtTheDominantColourAndThreePaletteEntries) {
    coloured("dominant", "#dd2222", "[]", 500);
    // Red as the second palette entry counts and as the fourth does not. The cut-off JSON of
    // "broken" yields no entries, although its text begins with red.
    coloured("second", "#2222dd", R"(["#2222dd", "#dd2222"])", 400);
    coloured("fourth", "#2222dd", R"(["#2222dd","#2222dd","#2222dd","#dd2222"])", 300);
    coloured("broken", "#2222dd", R"(["#dd2222",)", 200);
    AssetFilterQuery f;
    f.search = "color:红";
    EXPECT_EQ(ids(f), (std::vector<std::string>{"dominant", "second"}));
    EXPECT_EQ(page(f).total_matched, 2);
    f.search.reset();
    // The search word is translated to the stored family, but this field is taken literally: "Red"
    // with a capital matches nothing instead of being ignored.
    f.color_family = "Red";
    EXPECT_TRUE(ids(f).empty());
}

TEST_F(AssetQuery, AFailedCountIsAnErrorNotAnEmptyTotal) {
    many(3);
    // Planned before the handler is installed, so the interruption falls on run_asset_query and
    // not on the planner's own reads.
    const AssetQueryPlan p = plan(AssetFilterQuery{});
    // Interrupt the first statement that runs (the count) and let the next one through.
    int calls = 0;
    // SQLite calls the handler while a statement runs, and a non-zero return interrupts it. Only
    // the first call returns 1, so code that ignored the failed count would go on to list rows
    // with a wrong total.
    sqlite3_progress_handler(
        db_.getHandle(), 1, [](void* n) { return ++*static_cast<int*>(n) == 1 ? 1 : 0; }, &calls);
    EXPECT_THROW(run_asset_query(db_, p, 47831, "key"), AppError);
    // Removed before the retry and before calls goes out of scope, as SQLite keeps the pointer.
    sqlite3_progress_handler(db_.getHandle(), 0, nullptr, nullptr);
    EXPECT_EQ(run_asset_query(db_, p, 47831, "key").total_matched, 3);
}

TEST_F(AssetQuery, ABadColumnFailsTheWholeList) {
    many(2);
    set("ast_0001", "rating = 'high'");
    // Caught by hand rather than with EXPECT_THROW because the message must name the bad column.
    // One unreadable row fails the page instead of being skipped.
    try {
        (void)page(AssetFilterQuery{});
        FAIL() << "listed a row whose rating is text";
    } catch (const AppError& e) {
        EXPECT_NE(std::string(e.what()).find("rating"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace brevonix::db
