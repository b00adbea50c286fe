// The paged asset query on the generated 100,000-asset index (generated_index.h), against the
// bare SQL the same page needs, measured in the same run on fresh connections (as the list
// commands use them; the open itself is left out of both), or with --reuse on one connection
// per side kept for all runs. The read-only connections that a full-text search reads on are
// kept between searches by the query itself (db/connection_keeper.h), as in the program:
// the first, unrecorded run opens them.
//   - the first page of the gallery with its count          target: median under 30 ms
//   - a free-text search of three or more characters         target: under 50 ms
//   - a page at offset 50,000                                target: under 150 ms
//   - colour ranking over the whole library                  target: under 300 ms
// and each at most 2 x its bare SQL: the statements the query runs (the count and the page's
// ids; for full text the matching rows and the walk in order; for colour ranking all rows and
// colours; then the page's rows and their tags and projects), one after the other, stepped
// with every column read but nothing mapped or ranked.
//
// Wall time decides; the CPU time of the measuring thread (and of the whole process, for work
// spread over threads) is printed beside it, since the machine may be shared.
//
//   bench_asset_search [--reuse] [iterations [scenario]]
//                                                   default: 15, every scenario; --reuse keeps
//                                                   one warm connection for each side instead
//   bench_asset_search --dump                       prints the totals and page ids of a set of
//                                                   queries, to compare two builds' results
#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/list_rows.h"
#include "generated_index.h"
#include "search/asset_query.h"

using namespace brevonix;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kFrom = " FROM assets a WHERE ";
constexpr std::string_view kLive = "a.is_archived = 0 AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref'";
constexpr std::string_view kNewest = " ORDER BY a.source_created_at DESC, a.ingested_at DESC, a.id DESC";
constexpr std::string_view kTextRows = "SELECT rowid FROM assets_fts WHERE assets_fts MATCH ?";
constexpr std::string_view kOtherRows =
    "SELECT rowid FROM assets WHERE conversation_id IN (SELECT id FROM conversations WHERE title LIKE ?1) UNION "
    "SELECT rowid FROM assets WHERE id IN (SELECT asset_id FROM asset_tags WHERE tag_id IN (SELECT id FROM tags "
    "WHERE name LIKE ?1))";

std::size_t g_sink = 0;

void bind_texts(SQLite::Statement& st, const std::vector<std::string>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) st.bind(static_cast<int>(i + 1), values[i]);
}

// Steps a statement and touches every column of every row; returns the first column of each.
std::vector<std::string> step_all(SQLite::Statement& st) {
    std::vector<std::string> first;
    while (st.executeStep()) {
        const int n = st.getColumnCount();
        for (int i = 0; i < n; ++i) g_sink += static_cast<std::size_t>(st.getColumn(i).getBytes());
        first.emplace_back(st.getColumn(0).getText());
    }
    return first;
}

void fetch_tags_and_projects(SQLite::Database& db, const std::vector<std::string>& ids) {
    for (std::size_t start = 0; start < ids.size(); start += 400) {
        const std::vector<std::string> chunk(ids.begin() + static_cast<long>(start),
                                             ids.begin() + static_cast<long>(std::min(ids.size(), start + 400)));
        std::string marks;
        for (std::size_t i = 0; i < chunk.size(); ++i) marks += i ? ", ?" : "?";
        SQLite::Statement tags(db, fmt::format("SELECT at.asset_id, t.name FROM asset_tags at JOIN tags t ON t.id = "
                                               "at.tag_id WHERE at.asset_id IN ({}) ORDER BY t.name ASC",
                                               marks));
        bind_texts(tags, chunk);
        step_all(tags);
        SQLite::Statement projects(
            db, fmt::format("SELECT asset_id, project_id FROM asset_projects WHERE asset_id IN ({}) ORDER BY project_id "
                            "ASC",
                            marks));
        bind_texts(projects, chunk);
        step_all(projects);
    }
}

std::string marks_for(std::size_t n) {
    std::string marks;
    for (std::size_t i = 0; i < n; ++i) marks += i ? ", ?" : "?";
    return marks;
}

// The page's rows with every list column, then their tags and projects.
void rows_of(SQLite::Database& db, const std::vector<std::string>& ids) {
    SQLite::Statement page(db, fmt::format("SELECT {} FROM assets a LEFT JOIN conversations c ON c.id = "
                                           "a.conversation_id WHERE a.id IN ({})",
                                           db::kAssetListColumns, marks_for(ids.size())));
    bind_texts(page, ids);
    fetch_tags_and_projects(db, step_all(page));
}

// A count, the page's ids in order, and the page.
void bare_page(SQLite::Database& db, std::uint32_t offset) {
    SQLite::Statement count(db, fmt::format("SELECT COUNT(*){}{}", kFrom, kLive));
    count.executeStep();
    g_sink += static_cast<std::size_t>(count.getColumn(0).getInt64());
    SQLite::Statement list(db, fmt::format("SELECT a.id{}{}{} LIMIT 200 OFFSET {}", kFrom, kLive, kNewest, offset));
    rows_of(db, step_all(list));
}

// The rows the term finds through the full-text table, conversation titles and tags; then
// either every live row in order (a common term) or the found rows alone put in order (a rare
// one); the page's ids and its rows. One statement after the other, on one connection.
void bare_search(SQLite::Database& db, const std::string& term, bool common) {
    SQLite::Statement text(db, std::string(kTextRows));
    text.bind(1, "\"" + term + "\"");
    std::vector<std::string> found = step_all(text);
    SQLite::Statement others(db, std::string(kOtherRows));
    others.bind(1, "%" + term + "%");
    for (auto& r : step_all(others)) found.push_back(std::move(r));
    std::vector<std::string> rowids;
    if (common) {
        SQLite::Statement walk(db, fmt::format("SELECT a.rowid{}{}{}", kFrom, kLive, kNewest));
        rowids = step_all(walk);
    } else {
        std::string list = "[";
        for (std::size_t i = 0; i < found.size(); ++i) list += (i ? "," : "") + found[i];
        SQLite::Statement direct(db, fmt::format("SELECT a.rowid FROM json_each(?) AS m CROSS JOIN assets a WHERE "
                                                 "a.rowid = m.value AND {}{}",
                                                 kLive, kNewest));
        direct.bind(1, list + "]");
        rowids = step_all(direct);
    }
    rowids.resize(std::min<std::size_t>(rowids.size(), 200));
    SQLite::Statement ids(db, fmt::format("SELECT id FROM assets WHERE rowid IN ({})", marks_for(rowids.size())));
    bind_texts(ids, rowids);
    rows_of(db, step_all(ids));
}

// The rows and colours of every match in order (from the narrow colour table), the ids of one
// page, and its rows.
void bare_colour(SQLite::Database& db) {
    SQLite::Statement all(db, fmt::format("SELECT a.rowid, k.root_asset_id, k.dominant_hex, k.palette_json FROM assets "
                                          "a LEFT JOIN asset_colours k ON k.asset_rowid = a.rowid WHERE {}{}",
                                          kLive, kNewest));
    std::vector<std::string> rowids = step_all(all);
    rowids.resize(std::min<std::size_t>(rowids.size(), 200));
    SQLite::Statement ids(db, fmt::format("SELECT id FROM assets WHERE rowid IN ({})", marks_for(rowids.size())));
    bind_texts(ids, rowids);
    rows_of(db, step_all(ids));
}

double median_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double cpu_ms(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Timings {
    std::vector<double> wall, thread_cpu, process_cpu;
};

struct Scenario {
    const char* name;
    double target_ms;
    std::function<void(SQLite::Database&)> query;
    std::function<void(SQLite::Database&)> bare;
};

}  // namespace

// Every list form the timed scenarios and their variants reach: plain, full text, colour and
// family ranking, collapsed, other orders and deep pages.
int dump_results() {
    bench::Library& lib = bench::library();
    auto db = db::open_vault_db(lib.vault);
    const char* searches[] = {"",
                              "lighthouse",
                              "\"Study 4242\"",
                              "lighthouse -neon",
                              "lighthouse harbour",
                              "lig",
                              "城市夜景",
                              "ho",
                              "Conversation 12",
                              "neon-1",
                              "lighthouse type:video",
                              "lighthouse sort:rating",
                              "lighthouse sort:title",
                              "lighthouse sort:oldest",
                              "lighthouse #neon-13",
                              "color:#3366cc",
                              "color:#3366cc sort:rating",
                              "color:#3366cc type:document",
                              "color:#010203",
                              "color:red",
                              "color:blue lighthouse",
                              "color:#3366cc lighthouse"};
    for (const char* search : searches) {
        for (bool collapse : {false, true}) {
            for (std::uint32_t offset : {0u, 200u, 50'000u}) {
                db::AssetFilterQuery f;
                if (*search) f.search = search;
                f.collapse_lineage = collapse;
                f.offset = offset;
                const db::AssetListPage page = db::query_assets_page(db, f, 47831, "key");
                std::printf("%s | collapse %d | offset %u | total %lld | more %d |", search, collapse ? 1 : 0, offset,
                            static_cast<long long>(page.total_matched), page.has_more ? 1 : 0);
                for (const auto& item : page.items) std::printf(" %s", item.id.c_str());
                std::printf("\n");
            }
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--dump") return dump_results();
    const bool reuse = argc > 1 && std::string(argv[1]) == "--reuse";
    if (reuse) {
        --argc;
        ++argv;
    }
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    bench::Library& lib = bench::library();

    auto page_of = [](db::AssetFilterQuery f) {
        return [f](SQLite::Database& db) {
            g_sink += db::query_assets_page(db, f, 47831, "key").items.size();
        };
    };
    db::AssetFilterQuery first, text, rare, deep, colour;
    text.search = "lighthouse";  // a prompt word: most of the library matches
    rare.search = "\"Study 4242\"";  // a title: one asset matches
    deep.offset = 50'000;
    colour.color_hex = "#3366cc";
    const std::vector<Scenario> scenarios = {
        {"first page with count", 30, page_of(first), [&](auto& db) { bare_page(db, 0); }},
        {"free text, common", 50, page_of(text), [&](auto& db) { bare_search(db, "lighthouse", true); }},
        {"free text, rare", 50, page_of(rare), [&](auto& db) { bare_search(db, "Study 4242", false); }},
        {"page at offset 50,000", 150, page_of(deep), [&](auto& db) { bare_page(db, 50'000); }},
        {"colour ranking, all", 300, page_of(colour), [&](auto& db) { bare_colour(db); }},
    };

    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) < 0) load[0] = load[1] = load[2] = -1;
    std::printf("load average %.2f %.2f %.2f; medians of %d runs on %s connections; CPU = this thread, (all "
                "threads)\n",
                load[0], load[1], load[2], iterations, reuse ? "reused" : "fresh");
    std::printf("%-24s %9s %17s %9s %9s %7s  %s\n", "scenario", "query ms", "query CPU ms", "bare ms", "bare CPU",
                "ratio", "targets");
    const std::string only = argc > 2 ? argv[2] : "";
    bool all_met = true;
    for (const auto& s : scenarios) {
        if (!only.empty() && std::string(s.name).find(only) == std::string::npos) continue;
        Timings query, bare;
        // With --reuse, the query and the bare SQL each keep one connection for all their runs.
        std::optional<SQLite::Database> kept_query, kept_bare;
        if (reuse) {
            kept_query.emplace(db::open_vault_db(lib.vault));
            kept_bare.emplace(db::open_vault_db(lib.vault));
        }
        auto timed = [&](const std::function<void(SQLite::Database&)>& fn, Timings& out) {
            std::optional<SQLite::Database> fresh;
            if (!reuse) fresh.emplace(db::open_vault_db(lib.vault));
            SQLite::Database& db = reuse ? (&out == &query ? *kept_query : *kept_bare) : *fresh;
            const double thread0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID), process0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
            const auto start = Clock::now();
            fn(db);
            out.wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            out.thread_cpu.push_back(cpu_ms(CLOCK_THREAD_CPUTIME_ID) - thread0);
            out.process_cpu.push_back(cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - process0);
        };
        timed(s.query, query);  // warm the file cache (and a reused connection) once, unrecorded
        timed(s.bare, bare);
        query = {};
        bare = {};
        for (int i = 0; i < iterations; ++i) {  // alternating which goes first
            if (i % 2) timed(s.bare, bare);
            timed(s.query, query);
            if (i % 2 == 0) timed(s.bare, bare);
        }
        const double q = median_ms(query.wall), b = median_ms(bare.wall), ratio = q / b;
        const bool met = q < s.target_ms && ratio <= 2.0;
        all_met = all_met && met;
        std::printf("%-24s %9.2f %7.2f (%7.2f) %9.2f %9.2f %6.2fx  < %.0f ms, <= 2x: %s\n", s.name, q,
                    median_ms(query.thread_cpu), median_ms(query.process_cpu), b, median_ms(bare.thread_cpu), ratio,
                    s.target_ms, met ? "met" : "MISSED");
    }
    std::fprintf(stderr, "(%zu)\n", g_sink % 10);
    return all_met ? 0 : 1;
}
