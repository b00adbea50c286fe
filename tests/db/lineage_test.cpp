// Lineage families: the full chain list, the paged headers and the detail of one family.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "common/errors.h"

#include "db/lineage_chains.h"
#include "db/lineage_detail.h"
#include "db/lineage_headers.h"
#include "db/lineage_summaries.h"
#include "db_fixture.h"

namespace brevonix::db {
namespace {

using testing::AssetRow;
using testing::insert_asset;

// The order of the nodes is kept, so comparing with a literal list checks the sorting of a chain
// as well as its membership.
std::vector<std::string> ids_of(const std::vector<LineageNodeItem>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.id);
    return out;
}

// Each edge becomes one text such as "r>r_c:ai_reference", and the texts are sorted, so the
// comparisons do not depend on the order in which the edges were read.
std::vector<std::string> edge_texts(const std::vector<models::LineageEdgeItem>& edges) {
    std::vector<std::string> out;
    for (const auto& e : edges) out.push_back(e.parent_asset_id + ">" + e.child_asset_id + ":" + e.edge_type);
    std::sort(out.begin(), out.end());
    return out;
}

// Both rules are tried without a database: cover_index accepts a local type that has nothing but
// the is_cover flag, and chain_title takes three optional texts.
TEST(LineageRules, CoverAndTitle) {
    struct Node {
        bool is_cover;
    };
    // When several members carry the flag the last one wins (index 2, not 0), and with no flag the
    // last member stands in.
    EXPECT_EQ(cover_index(std::vector<Node>{{true}, {false}, {true}, {false}}), 2u);
    EXPECT_EQ(cover_index(std::vector<Node>{{false}, {false}, {false}}), 2u);

    // Sixty characters are more than a title may hold, so the prompt has to be cut to 48.
    const std::string sixty(60, 'p');
    struct Case {
        std::optional<std::string> cover, first, prompt;
        std::string title;
    };
    // The sources are tried in the order cover title, first title, prompt. Each is trimmed, and
    // one that is blank gives way to the next. The cut counts characters, not bytes: replacing
    // three x by one three-byte character leaves 58 characters in 60 bytes, and the expected title
    // is that character plus 47 x. The ideographic space U+3000 counts as blank too, which leads
    // to the fixed title.
    const Case cases[] = {
        {"  Cover title  ", "First", "prompt", "Cover title"},
        {" \t", "First", "prompt", "First"},
        {std::nullopt, "  ", "  the prompt ", "the prompt"},
        {std::nullopt, std::nullopt, sixty, std::string(48, 'p')},
        {std::nullopt, std::nullopt, std::string(60, 'x').replace(0, 3, "字"), "字" + std::string(47, 'x')},
        {" ", std::nullopt, "\u3000", "未命名创作脉络"},
    };
    for (const Case& c : cases) EXPECT_EQ(chain_title(c.cover, c.first, c.prompt), c.title);
}

using LineageChains = testing::VaultTest;

// Rows are inserted step by step, so that each exclusion (no family, an archived partner, an edge
// to another family) shows in what the list leaves out.
TEST_F(LineageChains, ListsFamiliesOfTwoOrMoreLiveMembers) {
    auto db = open();
    EXPECT_TRUE(list_lineage_chains(db, 1, "K").empty());
    insert_asset(db, {.id = "solo"});
    // The archived child does not count, so this family has one live member and stays out of the
    // list.
    insert_asset(db, {.id = "solo_child", .root = "solo", .is_archived = 1});
    EXPECT_TRUE(list_lineage_chains(db, 1, "K").empty());

    // Family r: root, an archived middle, a child and a video; the newest member was edited later.
    insert_asset(db, {.id = "r", .provider = "A", .title = "  Harbour series ", .source_created_at = 10});
    // An archived member disappears from the nodes, and the edge from it to r_v must disappear
    // with it.
    insert_asset(db, {.id = "r_mid", .root = "r", .provider = "A", .is_archived = 1, .source_created_at = 20});
    // The blank provider must not show up among the providers, and the blank media type is read
    // back as "image".
    insert_asset(db, {.id = "r_c", .root = "r", .provider = " ", .media_type = "   ", .is_cover = 1,
                      .source_created_at = 30});
    // Created at 40 but edited at 500: the later of the two times ranks the family, which puts r
    // ahead of the other one, whose newest time is 200.
    insert_asset(db, {.id = "r_v", .root = "r", .provider = "B", .media_type = "video",
                      .source_created_at = 40, .updated_at = 500});
    // The empty path still makes has_psd_source true, so a stored value is enough whatever its
    // content; the negative duration must come back as 0 in an unsigned field.
    db.exec("UPDATE assets SET title = '  Cover pick  ', source_project_rel_path = '', duration_ms = -5 "
            "WHERE id = 'r_c'");
    testing::add_edge(db, "r", "r_c", "ai_reference");
    testing::add_edge(db, "r_mid", "r_v");
    // Family o: two members, newer by creation but older than r's edit.
    insert_asset(db, {.id = "other", .source_created_at = 100});
    insert_asset(db, {.id = "o2", .root = "other", .source_created_at = 200});
    testing::add_edge(db, "r_c", "other");  // across families: listed in neither

    // The port and the key are passed in just to build the media URLs, as the check of thumb_url
    // below shows.
    const auto chains = list_lineage_chains(db, 47831, "K");
    ASSERT_EQ(chains.size(), 2u);
    const LineageChainSummary& r = chains[0];
    EXPECT_EQ(r.root_asset_id, "r");
    EXPECT_EQ(r.latest_updated_at, 500);
    // Nodes run from the oldest creation time to the newest: 10, 30, 40. The archived r_mid at 20
    // is skipped.
    EXPECT_EQ(ids_of(r.nodes), (std::vector<std::string>{"r", "r_c", "r_v"}));
    EXPECT_EQ(r.node_count, 3u);
    // Of the three edges that touch this family one is left: r_mid is archived, and "other"
    // belongs to another family.
    EXPECT_EQ(edge_texts(r.edges), std::vector<std::string>{"r>r_c:ai_reference"});
    EXPECT_EQ(r.edge_count, 1u);
    EXPECT_EQ(r.cover_asset_id, "r_c");
    // The title of the flagged cover is trimmed and goes before the title of the root, "  Harbour
    // series ".
    EXPECT_EQ(r.title, "Cover pick");
    EXPECT_EQ(r.modalities, (std::vector<std::string>{"image", "video"}));
    EXPECT_TRUE(r.is_cross_modal);
    EXPECT_EQ(r.providers, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(r.project_id, std::nullopt);
    const LineageNodeItem& c = r.nodes[1];
    EXPECT_EQ(c.media_type, "image");
    EXPECT_TRUE(c.has_psd_source);
    EXPECT_FALSE(r.nodes[0].has_psd_source);
    EXPECT_EQ(c.duration_ms, 0u);
    // The thumbnail URL uses the original route here, while the rows of add_pairs, which store a
    // thumbnail path, get the thumb route.
    EXPECT_EQ(c.thumb_url, "http://127.0.0.1:47831/v1/media/original/r_c?k=K");

    const LineageChainSummary& o = chains[1];
    EXPECT_EQ(o.root_asset_id, "other");
    EXPECT_EQ(o.cover_asset_id, "o2");  // no cover: the newest member
    EXPECT_FALSE(o.is_cross_modal);
    // The edge from r_c ends in this family but starts outside it, so it is left out on this side
    // as well.
    EXPECT_TRUE(o.edges.empty());
}

// Unlike the list, the detail also answers for a family of a single live member; it gives nothing
// for a blank id, an unknown one or the id of a child.
TEST_F(LineageChains, DetailAnswersOneFamilyByItsTrimmedRoot) {
    auto db = open();
    testing::add_project(db, "prj_1");
    // The root is archived, so its long prompt must not supply the title: the detail below falls
    // back to the fixed one.
    insert_asset(db, {.id = "root", .user_prompt = "a prompt that is certainly longer than forty-eight characters",
                      .is_archived = 1, .source_created_at = 1});
    insert_asset(db, {.id = "c1", .root = "root", .source_created_at = 5});
    insert_asset(db, {.id = "c2", .root = "root", .project_id = "prj_1", .source_created_at = 7});
    // A blank project id names no project row, so the foreign key check has to be off while it is
    // written.
    db.exec("PRAGMA foreign_keys = OFF");
    db.exec("UPDATE assets SET project_id = '  ' WHERE id = 'c1'");
    db.exec("PRAGMA foreign_keys = ON");
    testing::add_edge(db, "root", "c1");
    testing::add_edge(db, "c1", "c2", "ai_reference");
    insert_asset(db, {.id = "single", .source_created_at = -9});

    for (const char* id : {"   ", "nope", "c1", "root_of_nothing"})
        EXPECT_EQ(get_lineage_chain_detail(db, 1, "K", id), std::nullopt) << id;

    // The spaces around the id are trimmed before the lookup. The archived root still names the
    // family although it is not among its nodes.
    auto detail = get_lineage_chain_detail(db, 1, "K", "  root ");
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->root_asset_id, "root");
    EXPECT_EQ(ids_of(detail->nodes), (std::vector<std::string>{"c1", "c2"}));
    // The edge from the root to c1 goes because its parent end is archived.
    EXPECT_EQ(edge_texts(detail->edges), std::vector<std::string>{"c1>c2:ai_reference"});
    EXPECT_EQ(detail->project_id, "prj_1");  // the blank one of c1 is skipped
    EXPECT_EQ(detail->cover_asset_id, "c2");
    EXPECT_EQ(detail->title, "未命名创作脉络");
    EXPECT_EQ(detail->latest_updated_at, 7);

    auto one = get_lineage_chain_detail(db, 1, "K", "single");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->node_count, 1u);
    EXPECT_EQ(one->edge_count, 0u);
    EXPECT_EQ(one->cover_asset_id, "single");
    EXPECT_FALSE(one->is_cross_modal);
    EXPECT_EQ(one->latest_updated_at, 0);  // never below 0

    // This archives the children too, and a family without a live member has no detail.
    db.exec("UPDATE assets SET is_archived = 1 WHERE root_asset_id = 'root'");
    EXPECT_EQ(get_lineage_chain_detail(db, 1, "K", "root"), std::nullopt);
}

// A family's detail reads its own members, not every live asset of the library in time order
// (a plan that took half a second on a million assets). Counted in SQLite's virtual machine
// steps, which follow the rows read.
TEST_F(LineageChains, DetailReadsOnlyItsFamilysRows) {
    // Three thousand families of one member, with creation times from 0 to 2999, stand for the
    // rest of the library.
    auto db = open();
    db.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
            "INSERT INTO assets (id, root_asset_id, origin_type, provider, file_rel_path, mime_type, sha256, file_size, "
            "source_created_at, ingested_at, updated_at, is_archived, asset_kind, media_type) "
            "SELECT 'a' || i, 'a' || i, 'ai_gen', 'chatgpt', 'p', 'image/png', 's', 1, i, i, 0, 0, 'primary', 'image' "
            "FROM n");
    // The times of this family lie at both ends of the library's (1, 5000 and 5001), so a walk in
    // time order would pass the other 3,000 rows before it had the whole family.
    insert_asset(db, {.id = "fam", .source_created_at = 5000});
    insert_asset(db, {.id = "fam_1", .root = "fam", .source_created_at = 5001});
    insert_asset(db, {.id = "fam_2", .root = "fam", .source_created_at = 1});
    std::optional<LineageChainSummary> detail;
    std::uint64_t steps = 0;
    {
        // The counter lives in a block of its own so that it covers the call and nothing else; the
        // count is taken out before the counter goes.
        const testing::StepCounter counter(db);
        detail = get_lineage_chain_detail(db, 1, "K", "fam");
        steps = counter.steps();
    }
    ASSERT_TRUE(detail);
    EXPECT_EQ(ids_of(detail->nodes), (std::vector<std::string>{"fam_2", "fam", "fam_1"}));
    // The bound sits below the cost of a full walk: 3,003 rows at just two instructions each would
    // already pass 6,000.
    EXPECT_LT(steps, 5000u) << "the detail stepped through some " << steps << " instructions";
}

// The keys are compared as a list, so moving a field in the JSON fails here even when its name and
// value stay the same.
TEST_F(LineageChains, SummaryJsonKeepsItsKeyOrder) {
    auto db = open();
    insert_asset(db, {.id = "a"});
    insert_asset(db, {.id = "b", .root = "a"});
    testing::add_edge(db, "a", "b");
    const auto chains = list_lineage_chains(db, 1, "K");
    ASSERT_EQ(chains.size(), 1u);
    // The ordered JSON type keeps the order of insertion; a sorted object would hide a change in
    // the order of the keys.
    const codec::ojson v = codec::to_ordered(chains[0]);
    std::vector<std::string> keys, node_keys;
    for (const auto& [k, _] : v.items()) keys.push_back(k);
    for (const auto& [k, _] : v["nodes"][0].items()) node_keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"root_asset_id", "title", "project_id", "cover_asset_id", "node_count",
                                              "edge_count", "is_cross_modal", "modalities", "providers",
                                              "latest_updated_at", "nodes", "edges"}));
    EXPECT_EQ(node_keys, (std::vector<std::string>{"id", "media_type", "file_name", "title", "origin_type", "provider",
                                                   "user_prompt", "revised_prompt", "is_cover", "has_psd_source",
                                                   "source_created_at", "thumb_url", "original_url", "width", "height",
                                                   "duration_ms", "page_count"}));
    EXPECT_EQ(codec::compact(chains[0].edges),
              R"([{"parent_asset_id":"a","child_asset_id":"b","edge_type":"ai_iterate"}])");
}

// Chains for the header tests: `count` two-member chains c<i> with members c<i> and c<i>_b,
// the newest chain first by latest time.
void add_pairs(SQLite::Database& db, int count) {
    // The recursion gives 1 before it tests the bound, so count has to be at least 1. Member times
    // are i * 10 and i * 10 + 1: chain c310 has 3100 and 3101, which makes c310_b its newest
    // member and rules out ties between chains.
    SQLite::Statement st(db,
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                         "INSERT INTO assets (id, root_asset_id, origin_type, provider, file_rel_path, mime_type, "
                         "sha256, file_size, source_created_at, ingested_at, updated_at, thumb_rel_path) "
                         "SELECT 'c' || i || s.suffix, 'c' || i, 'ai_gen', 'chatgpt', 'p', 'image/png', 'x', 1, "
                         "i * 10 + s.k, i * 10 + s.k, 0, 't' FROM n, (SELECT '' AS suffix, 0 AS k UNION ALL "
                         "SELECT '_b', 1) s");
    st.bind(1, count);
    st.exec();
}

// The project, the search and the kind stay unset, so a query made here is shaped by its page
// alone.
LineageChainHeadersQuery q(std::optional<std::uint64_t> limit = {}, std::optional<std::uint64_t> offset = {}) {
    LineageChainHeadersQuery query;
    query.limit = limit;
    query.offset = offset;
    return query;
}

using LineageHeaders = testing::VaultTest;

// An empty library must give an empty page with zero totals, not an error.
TEST_F(LineageHeaders, PagingLimitsAndOffsets) {
    auto db = open();
    const auto empty = list_lineage_chain_headers(db, 1, "K", q(5));
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.total_all, 0u);
    EXPECT_FALSE(empty.has_more);

    add_pairs(db, 310);
    struct Case {
        std::optional<std::uint64_t> limit, offset;
        std::size_t items;
        bool has_more;
    };
    // No limit means 60, 0 is raised to 1 and 1000 is cut to 300. A page from 250 with 60 items
    // ends exactly at 310, so nothing more follows. The largest offset checks the arithmetic:
    // adding the limit of 5 to it in 64 bits would wrap round to 4 and look like a page near the
    // start.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 60, true}, {0, std::nullopt, 1, true}, {1000, std::nullopt, 300, true},
        {1000, 300, 10, false},                 {60, 250, 60, false},       {std::nullopt, 400, 0, false},
        {5, UINT64_MAX, 0, false},
    };
    for (const Case& c : cases) {
        const auto page = list_lineage_chain_headers(db, 1, "K", q(c.limit, c.offset));
        EXPECT_EQ(page.items.size(), c.items);
        EXPECT_EQ(page.has_more, c.has_more);
        // The totals describe the whole match, so they stay at 310 even for a page past the end.
        EXPECT_EQ(page.total_matched, 310u);
        EXPECT_EQ(page.total_all, 310u);
    }
    const auto first = list_lineage_chain_headers(db, 1, "K", q(2));
    EXPECT_EQ(first.items[0].root_asset_id, "c310");
    EXPECT_EQ(first.items[1].root_asset_id, "c309");
    EXPECT_EQ(first.items[0].cover_asset_id, "c310_b");
    // The previews run from the newest member to the oldest, the reverse of the node order in the
    // full chains.
    EXPECT_EQ(first.items[0].preview_thumbs,
              (std::vector<std::string>{"http://127.0.0.1:1/v1/media/thumb/c310_b?k=K",
                                        "http://127.0.0.1:1/v1/media/thumb/c310?k=K"}));
}

// The projects form a tree: A holds B and S, and B holds C. A chain counts for the projects of its
// members and for the ancestors of those.
TEST_F(LineageHeaders, ProjectCountsFiltersSearchAndKinds) {
    auto db = open();
    testing::add_project(db, "A");
    testing::add_project(db, "B", "A");
    testing::add_project(db, "C", "B");
    testing::add_project(db, "S", "A");
    add_pairs(db, 10);
    // These three chains get one image and one video member each, which makes them the cross-modal
    // ones.
    db.exec("UPDATE assets SET media_type = 'video' WHERE id IN ('c1_b', 'c2_b', 'c3_b')");
    // Two members of c4 sit at different levels of the same branch, so A is reached twice from
    // this chain but must count it once.
    db.exec("UPDATE assets SET project_id = 'C' WHERE id = 'c4'");
    db.exec("UPDATE assets SET project_id = 'B' WHERE id = 'c4_b'");
    testing::link_project(db, "c5_b", "S");  // linked only through the link table
    db.exec("PRAGMA foreign_keys = OFF");
    db.exec("UPDATE assets SET project_id = '   ' WHERE id = 'c6'");
    db.exec("PRAGMA foreign_keys = ON");
    db.exec("UPDATE assets SET title = 'Golden Harbour' WHERE id = 'c7'");
    db.exec("UPDATE assets SET user_prompt = 'misty lighthouse at dawn' WHERE id = 'c8_b'");
    db.exec("UPDATE assets SET provider = 'Kavrino' WHERE id = 'c9'");
    // Edges: one inside c1, one from an archived member of c1, one across families.
    insert_asset(db, {.id = "c1_arch", .root = "c1", .is_archived = 1});
    // Only this first edge may count for c1, as both of its ends are live members of that family.
    testing::add_edge(db, "c1", "c1_b");
    testing::add_edge(db, "c1_arch", "c1_b");
    testing::add_edge(db, "c1", "c2_b");

    const auto all = list_lineage_chain_headers(db, 1, "K", {});
    EXPECT_EQ(all.total_all, 10u);
    // A has c4 (through B and C) and c5 (through S), hence 2; the other three are reached by one
    // chain each.
    EXPECT_EQ(all.project_counts, (std::map<std::string, std::uint64_t>{{"A", 2}, {"B", 1}, {"C", 1}, {"S", 1}}));
    // Ten chains less c4 and c5; c6 stays among the unassigned because its project id is blank.
    EXPECT_EQ(all.unassigned_count, 8u);
    EXPECT_EQ(all.cross_modal_count, 3u);
    EXPECT_EQ(all.single_modal_count, 7u);
    std::map<std::string, LineageChainHeader> by_root;
    for (const auto& h : all.items) by_root[h.root_asset_id] = h;
    EXPECT_EQ(by_root["c1"].edge_count, 1u);
    EXPECT_EQ(by_root["c4"].project_ids, (std::vector<std::string>{"B", "C"}));
    // The chain's single project is that of the older member c4, while project_ids lists both in
    // sorted order.
    EXPECT_EQ(by_root["c4"].project_id, "C");
    EXPECT_EQ(by_root["c5"].project_id, "S");
    EXPECT_TRUE(by_root["c6"].project_ids.empty());
    EXPECT_EQ(by_root["c1"].cover_media_type, "video");
    EXPECT_EQ(by_root["c1"].modalities, (std::vector<std::string>{"image", "video"}));

    // The roots are sorted here, so the filter checks compare which chains match and not how they
    // are ranked.
    auto roots = [&](LineageChainHeadersQuery query) {
        std::vector<std::string> out;
        for (const auto& h : list_lineage_chain_headers(db, 1, "K", query).items) out.push_back(h.root_asset_id);
        std::sort(out.begin(), out.end());
        return out;
    };
    LineageChainHeadersQuery query;
    // Filtering by a project takes in its descendants: c4 and c5 match A although neither is
    // linked to A itself.
    query.project_id = "A";
    EXPECT_EQ(roots(query), (std::vector<std::string>{"c4", "c5"}));
    query.project_id = "C";
    EXPECT_EQ(roots(query), std::vector<std::string>{"c4"});
    query.project_id = "S";
    EXPECT_EQ(roots(query), std::vector<std::string>{"c5"});
    query.project_id = "__unassigned__";
    EXPECT_EQ(roots(query).size(), all.unassigned_count);
    // An empty project id filters nothing, unlike the word for unassigned chains above.
    query.project_id = "";
    EXPECT_EQ(roots(query).size(), 10u);

    // The project filter is cleared first, or it would narrow the searches that follow.
    query = {};
    // The search ignores case and outer spaces, and it looks in the title, the prompt and the
    // provider. A match in one member, such as c8_b, brings up its chain.
    for (const auto& [search, root] : std::vector<std::pair<std::string, std::string>>{
             {"  HARBOUR ", "c7"}, {"LightHouse", "c8"}, {"kavrino", "c9"}}) {
        query.search = search;
        EXPECT_EQ(roots(query), std::vector<std::string>{root}) << search;
    }
    // The kind of medium is searched as well: no title or prompt set here contains this word.
    query.search = "VIDEO";
    EXPECT_EQ(roots(query), (std::vector<std::string>{"c1", "c2", "c3"}));

    query = {};
    query.filter_kind = "cross_modal";
    auto page = list_lineage_chain_headers(db, 1, "K", query);
    EXPECT_EQ(page.total_matched, 3u);
    // The two counts by kind stay at 3 and 7 under a kind filter; total_matched alone follows it.
    EXPECT_EQ(page.cross_modal_count, 3u);
    EXPECT_EQ(page.single_modal_count, 7u);
    query.filter_kind = "single_modal";
    EXPECT_EQ(list_lineage_chain_headers(db, 1, "K", query).total_matched, 7u);
    // The kind is compared with its case, and a value that is not known filters nothing, so all
    // ten chains match.
    query.filter_kind = "CROSS_MODAL";
    EXPECT_EQ(list_lineage_chain_headers(db, 1, "K", query).total_matched, 10u);
}

TEST_F(LineageHeaders, AncestorWalkStopsAtCyclesAndLongChains) {
    auto db = open();
    testing::add_project(db, "P0");
    // Each project has the one before it as its parent, so P20 lies twenty levels below P0, deeper
    // than the walk goes.
    for (int i = 1; i <= 20; ++i) testing::add_project(db, "P" + std::to_string(i), "P" + std::to_string(i - 1));
    // X and Y are each other's parent; a walk without a stop would go round for ever.
    testing::add_project(db, "X", "Y");
    testing::add_project(db, "Y", "X");
    add_pairs(db, 2);
    db.exec("UPDATE assets SET project_id = 'P20' WHERE id = 'c1'");
    db.exec("UPDATE assets SET project_id = 'X' WHERE id = 'c2'");
    const auto page = list_lineage_chain_headers(db, 1, "K", {});
    EXPECT_EQ(page.project_counts.count("P4"), 1u);  // P20 and 16 levels above it
    EXPECT_EQ(page.project_counts.count("P3"), 0u);
    // The cycle adds each of the two projects once, although only X is set on an asset.
    EXPECT_EQ(page.project_counts.at("X"), 1u);
    EXPECT_EQ(page.project_counts.at("Y"), 1u);
}

// Pages without a search come from the family summary; a search that every chain passes
// (every provider is "chatgpt") reads all members instead. Both must answer alike, ties in
// the newest time included, before and after writes that move members between families.
TEST_F(LineageHeaders, SummaryAnswersAsTheFullRead) {
    auto db = open();
    testing::add_project(db, "A");
    testing::add_project(db, "B", "A");
    testing::add_project(db, "C");
    const testing::ReusedStatements reuse(db);
    // With a fixed seed the library is the same on every run, so a mismatch can be repeated.
    std::mt19937 rng(7);
    // Blank kinds of several forms are mixed in because both reads have to classify them alike.
    const std::vector<std::optional<std::string>> media = {"image", "video", "", " ", "\t", "audio"};
    const std::vector<std::optional<std::string>> projects = {std::nullopt, std::nullopt, "A", "B", "C"};
    int n = 0;
    for (int f = 0; f < 60; ++f) {
        const std::string root = "f" + std::to_string(f);
        // Sizes run from 1 to 5, so some families are too small to be a chain and must be left out
        // by both reads.
        const int size = 1 + static_cast<int>(rng() % 5);
        for (int m = 0; m < size; ++m, ++n) {
            const std::string id = m == 0 ? root : root + "_" + std::to_string(m);
            insert_asset(db, {.id = id,
                              .root = root,
                              .project_id = projects[rng() % projects.size()],
                              .title = rng() % 3 == 0 ? std::optional<std::string>("Study " + id) : std::nullopt,
                              .thumb_rel_path = rng() % 4 ? std::optional<std::string>("t") : std::nullopt,
                              .media_type = media[rng() % media.size()],
                              .asset_kind = rng() % 10 == 0 ? "annotation_ref" : "primary",
                              .is_archived = rng() % 8 == 0 ? 1 : 0,
                              .is_cover = rng() % 6 == 0 ? 1 : 0,
                              .source_created_at = n,
                              .updated_at = rng() % 3 == 0 ? 5000 : 0});
            // The index starts at 2 to skip the two empty entries of the list; value() would throw
            // on those.
            if (rng() % 7 == 0) testing::link_project(db, id, projects[2 + rng() % 3].value());
            if (m > 0 && rng() % 2) testing::add_edge(db, root, id);
        }
    }

    // The first query stays as it is, with no filter and the default page; the last one starts
    // beyond the end.
    std::vector<LineageChainHeadersQuery> queries(6);
    queries[1].project_id = "A";
    queries[2].project_id = "__unassigned__";
    queries[3].filter_kind = "cross_modal";
    queries[4].limit = 7;
    queries[4].offset = 5;
    queries[5].offset = 1000;
    // The query is copied in the loop because the search is added to the copy. Comparing the JSON
    // texts covers the totals, the order of the items and all their fields at once.
    auto expect_same = [&] {
        for (auto query : queries) {
            const auto summary = codec::compact(list_lineage_chain_headers(db, 1, "K", query));
            query.search = "chatgpt";
            EXPECT_EQ(summary, codec::compact(list_lineage_chain_headers(db, 1, "K", query)));
        }
    };
    // Without this check two empty lists would agree and the test would show nothing.
    ASSERT_GT(list_lineage_chain_headers(db, 1, "K", {}).total_all, 20u);
    expect_same();

    // These writes change the summary from several sides: members move into f1, some rows are
    // archived while others come back, and links, a project and single members are deleted.
    db.exec("UPDATE assets SET root_asset_id = 'f1' WHERE root_asset_id IN ('f2', 'f3')");
    db.exec("UPDATE assets SET is_archived = 1 - is_archived WHERE rowid % 5 = 0");
    db.exec("DELETE FROM asset_projects WHERE rowid % 2 = 0");
    db.exec("DELETE FROM projects WHERE id = 'B'");
    // Whether f5_1 and f6_2 exist depends on the sizes drawn; an id without a row deletes nothing.
    db.exec("DELETE FROM assets WHERE id IN ('f4', 'f5_1', 'f6_2')");
    expect_same();
}

// One bad value has to fail the whole list with an AppError instead of quietly dropping its chain;
// once it is mended, the list counts three chains again.
TEST_F(LineageHeaders, AnUnreadableMemberStillFailsTheList) {
    auto db = open();
    add_pairs(db, 3);
    db.exec("UPDATE assets SET provider = x'01' WHERE id = 'c2_b'");
    EXPECT_THROW(list_lineage_chain_headers(db, 1, "K", {}), AppError);
    // SQLite keeps text that does not look like a number as text even in an INTEGER column, so
    // this value is stored as written.
    db.exec("UPDATE assets SET provider = 'chatgpt', updated_at = 'late' WHERE id = 'c2_b'");
    EXPECT_THROW(list_lineage_chain_headers(db, 1, "K", {}), AppError);
    db.exec("UPDATE assets SET updated_at = 0 WHERE id = 'c2_b'");
    EXPECT_EQ(list_lineage_chain_headers(db, 1, "K", {}).total_all, 3u);
}

// The families read in slices of their newest time, side by side, are the families read in
// one walk: in order across ties at the slices' bounds, with families whose time is text (first)
// or missing (last), and project numbers made one over the slices.
TEST_F(LineageHeaders, FamiliesReadInSlicesEqualOneRead) {
    // The rows go straight into the summary table, which allows times and lists that would be
    // awkward to reach through assets.
    auto db = open();
    std::mt19937 rng(11);
    // Each entry is its length, a colon and its text, so "5:image5:video" holds two entries and
    // "3:  C" one with two leading spaces.
    const char* media[] = {"5:image", "5:image5:video", "5:image1: ", "", "5:audio5:audio"};
    const char* projects[] = {"", "1:A", "1:B1:A", "3:  C", "1:D"};
    SQLite::Statement add(db, "INSERT INTO lineage_families VALUES (?, 2, ?, ?, 0, ?, ?, 1)");
    for (int f = 0; f < 400; ++f) {
        // A reset keeps the old bindings, so each parameter is bound again on each turn, the
        // missing time included; otherwise it would inherit the time of the row before.
        add.reset();
        add.bind(1, "f" + std::to_string(f));
        if (f % 97 == 0) add.bind(2);
        else if (f == 5) add.bind(2, "late");
        else add.bind(2, static_cast<std::int64_t>(rng() % 30));  // many ties
        add.bind(3, static_cast<std::int64_t>(rng() % 5));
        add.bind(4, media[rng() % 5]);
        add.bind(5, projects[rng() % 5]);
        add.exec();
    }
    // The names are copied out because project numbers count within one summary; two reads may
    // number the same project differently and still agree.
    struct Family {
        std::string root;
        bool cross_modal;
        std::vector<std::string> projects;
        bool operator==(const Family&) const = default;
    };
    auto families_of = [](const FamilySummaries& s) {
        std::vector<Family> out;
        for (const auto& f : s.families) {
            Family family{std::string(s.root(f)), f.cross_modal, {}};
            // A family owns a run of project_refs that starts at first_project, and each entry of
            // the run is an index into the list of names.
            for (std::uint32_t i = 0; i < f.project_count; ++i)
                family.projects.push_back(s.projects[s.project_refs[f.first_project + i]]);
            out.push_back(std::move(family));
        }
        return out;
    };
    const auto one = read_family_summaries(db);
    // The second argument is the number of families from which cutting is worth while: 0 lets
    // these 400 be cut, and 401 further down is just above them.
    const auto sliced = read_family_summaries_in_slices(db, 0);
    ASSERT_TRUE(one && sliced);
    ASSERT_EQ(one->families.size(), 400u);
    // SQLite ranks text above numbers and NULL below both, so in descending order the text time
    // leads and the missing ones close the list.
    EXPECT_EQ(std::string(one->root(one->families.front())), "f5");
    std::set<std::string> last;  // the families without a time
    // Multiples of 97 below 400 give five families without a time, which fill the last five
    // places; a set leaves their order open.
    for (std::size_t i = 395; i < 400; ++i) last.insert(std::string(one->root(one->families[i])));
    EXPECT_EQ(last, (std::set<std::string>{"f0", "f97", "f194", "f291", "f388"}));
    EXPECT_TRUE(families_of(*one) == families_of(*sliced));

    EXPECT_FALSE(read_family_summaries_in_slices(db, 401));  // too few to cut
    {
        SQLite::Transaction tx(db);  // the caller's snapshot is read on its connection alone
        EXPECT_FALSE(read_family_summaries_in_slices(db, 0));
    }
    // A single unreadable family makes both reads answer nothing, rather than a list with a gap.
    db.exec("UPDATE lineage_families SET readable = 0 WHERE root_asset_id = 'f200'");
    EXPECT_FALSE(read_family_summaries(db));
    EXPECT_FALSE(read_family_summaries_in_slices(db, 0));
}

// A null key reads like an absent one and unknown keys are passed over. The values are kept as
// given: the trimming of the search and the raising of a zero limit happen in the query, not here.
TEST(LineageHeadersQuery, ReadsOptionalKeysStrictly) {
    const auto query = codec::parse<LineageChainHeadersQuery>(
        R"({"project_id":null,"search":" x ","limit":0,"unknown":1})");
    EXPECT_EQ(query.project_id, std::nullopt);
    EXPECT_EQ(query.search, " x ");
    EXPECT_EQ(query.limit, 0u);
    // A repeated key is refused instead of letting one of the two win, and a negative number does
    // not fit the unsigned offset.
    EXPECT_THROW(codec::parse<LineageChainHeadersQuery>(R"({"limit":1,"limit":2})"), codec::DecodeError);
    EXPECT_THROW(codec::parse<LineageChainHeadersQuery>(R"({"offset":-1})"), codec::DecodeError);
}

}  // namespace
}  // namespace brevonix::db
