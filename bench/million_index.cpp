// The index of a library of a million assets beside one of 100,000, measured in the same run
// so the growth is visible: the rebuild from the sidecars (thumbnails present) and its peak
// memory, the open of the existing index, the overview, a lineage header page, an asset
// detail, the first gallery page with its count, a rare and a common free-text search, a
// colour search, a page half-way down (offset 500,000 of a million; 50,000 of 100,000), the
// first page in the title order and the first page of the favourites (both one asset per
// lineage, with their counts), and the idle resident memory of the program with the vault open.
//
//   BREVONIX_BENCH_DIR=/big/disk bench_million_index [--no-rebuild] [--shared-index] [--over-library]
//                                                     [--realistic] [--core path] [count ...]
//
// --realistic generates and measures the realistic shape of library (million_vault.h: several
// tags per asset, assets in one or two of 16 nested projects, a conversation per 12 assets)
// instead of the light one.
//
// The libraries (million_vault.h) are generated into BREVONIX_BENCH_DIR once and kept; a
// million assets take some 6 GB and two million inodes. Default counts: 100000 1000000.
// --no-rebuild keeps an index an earlier run rebuilt (the rebuild's figures are then left
// out). The rebuild starts from an index without assets on its only connection, as at the first
// open of a vault, and so writes with a rollback journal; --shared-index keeps a second
// connection open meanwhile, as when the rebuild is asked for from the menu, so it writes
// through the write-ahead log. --scan-only measures only the rebuild's first reading of the sidecars (time and peak
// memory of what it keeps to order the rows), without writing the index. --over-library rebuilds over
// the library an earlier run indexed, as the menu's rebuild does, instead of over an empty index. --core names the
// program whose idle memory is read (default build/bench/brevonix). BREVONIX_BENCH_RUNS sets the runs per query figure
// (default 9; the median is printed, with the first, cold run beside it).
//
// Budgets (a million assets): rebuild 2 min, peak 600 MB; open 20 ms; overview 150 ms; lineage
// header page 50 ms; asset detail 5 ms; first page with count 50 ms; rare word 50 ms; common
// word 300 ms; colour 300 ms; page at offset 500,000 100 ms; the first pages by title and of the
// favourites 50 ms each, as the first page; idle memory 150 MB.
// It exits non-zero when a figure of the largest library misses its budget.
#include <SQLiteCpp/SQLiteCpp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "app/preferences.h"
#include "app/startup.h"
#include "catalogue/taxonomy.h"
#include "commands/catalogue.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "core_launch.h"
#include "db/asset_detail.h"
#include "db/cache_dir.h"
#include "db/catalogue.h"
#include "db/connection_keeper.h"
#include "db/conversations.h"
#include "db/kept_totals.h"
#include "db/lineage_headers.h"
#include "db/lineage_summaries.h"
#include "db/open.h"
#include "million_vault.h"
#include "quiet_shell.h"
#include "search/asset_query.h"
#include "search/commands.h"
#include "search/first_screen.h"
#include "vault/layout.h"
#include "vault/rebuild.h"
#include "vault/rebuild_scan.h"
#include "child_measure.h"

using namespace brevonix;
using bench::in_child;
using bench::load_average;
namespace fs = std::filesystem;
namespace million = bench::million;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

enum Figure {
    kRebuildS,
    kRebuildPeakMb,
    kOpenMs,
    kOverviewMs,
    kCatalogueMs,
    kConversationsMs,
    kLineageMs,
    kDetailMs,
    kFirstPageMs,
    kRareMs,
    kCommonMs,
    kColourMs,
    kDeepPageMs,
    kTitlePageMs,
    kFavouritesMs,
    kTagRenameS,
    kOverviewCommandMs,
    kConversationsCommandMs,
    kCatalogueEditMs,
    kIdleMb,
    kFigures
};

struct Row {
    const char* name;
    double budget;
};

constexpr std::array<Row, kFigures> kRows = {{
    {"rebuild from sidecars, s", 120},
    {"rebuild peak memory, MB", 600},
    {"open existing index, ms", 20},
    {"overview, ms", 150},
    {"projects, tags, categories, ms", 50},
    {"conversations list, ms", 200},
    {"lineage header page, ms", 50},
    {"asset detail, ms", 5},
    {"first page with count, ms", 50},
    {"free text, rare word, ms", 50},
    {"free text, common word, ms", 300},
    {"colour search, ms", 300},
    {"page half-way down, ms", 100},
    {"first page by title, ms", 50},
    {"favourites by lineage, ms", 50},
    {"tag rename, most carried tag, s", 5},
    {"get_vault_overview command, ms", 50},
    {"cmd_list_conversations command, ms", 200},
    {"catalogue edit with its overview, ms", 100},
    {"idle core memory, MB", 150},
}};

struct Measured {
    double median[kFigures];
    double first[kFigures];
    std::int64_t totals[4];  // first page, rare, common, colour: total_matched
};

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// The index as it is before any asset row: each rebuild starts from it.
fs::path empty_index_copy(const million::Generated& g) { return g.home / "index-empty.db"; }

void save_empty_index(const million::Generated& g) {
    if (fs::exists(empty_index_copy(g))) return;
    {
        auto db = db::open_vault_db(g.vault);
        if (db.execAndGet("SELECT COUNT(*) FROM assets").getInt64() != 0) return;  // an earlier run's rebuild
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    fs::copy_file(db::db_file_path(g.vault), empty_index_copy(g), fs::copy_options::overwrite_existing);
}

void restore_empty_index(const million::Generated& g) {
    const fs::path file = db::db_file_path(g.vault);
    fs::remove(file.string() + "-wal");
    fs::remove(file.string() + "-shm");
    fs::copy_file(empty_index_copy(g), file, fs::copy_options::overwrite_existing);
}

struct RebuildResult {
    double seconds;
    vault::RebuildTimings phases;
    double checkpoint_seconds;
    std::uint64_t rows;
};

// BREVONIX_BENCH_ONLY=<part of a figure's name> times that figure alone (for a profiler).
bool figure_wanted(Figure figure) {
    const char* only = std::getenv("BREVONIX_BENCH_ONLY");
    return !only || !*only || std::string_view(kRows[figure].name).find(only) != std::string_view::npos;
}

// One figure: a cold first run, then the median of `runs`, each on a connection leased from
// the process's pool as the commands take them.
template <class Fn>
void time_query(const fs::path& vault, int runs, Measured& out, Figure figure, Fn&& fn) {
    if (!figure_wanted(figure)) return;
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        const auto start = Clock::now();
        {
            db::PooledDb lease = db::lease_vault_db(vault);
            fn(*lease);
        }
        const double ms = ms_since(start);
        if (i == 0) out.first[figure] = ms;
        else times.push_back(ms);
    }
    out.median[figure] = median_of(times);
}

// The two commands the interface calls on every change, through the dispatcher and the real
// command table as the window's page calls them (their answers encoded as the page receives
// them), on the library's own configuration.
void time_commands(const million::Generated& g, int runs, Measured& m) {
    SharedState state(app::prepare_core_state(g.home / "config", {}));
    if (!state.read([](const SharedCoreState& s) { return s.vault_root.has_value(); })) return;
    app::Runtime runtime(2, 4);
    bench::QuietShell shell;
    bench::NoDesktop desktop;
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::register_app_commands(table);
    db::register_search_commands(table);
    vault::register_catalogue_commands(table);
    app::Dispatcher dispatcher(table, core, runtime);
    auto time_command = [&](Figure figure, const char* name) {
        if (!figure_wanted(figure)) return;
        std::vector<double> times;
        for (int i = 0; i <= runs; ++i) {
            const auto start = Clock::now();
            const auto out = dispatcher.call(name, codec::json::object());
            const double ms = ms_since(start);
            if (!out.ok) {
                std::fprintf(stderr, "%s failed: %s\n", name, out.text.c_str());
                return;
            }
            if (i == 0) m.first[figure] = ms;
            else times.push_back(ms);
        }
        m.median[figure] = median_of(times);
    };
    time_command(kOverviewCommandMs, "get_vault_overview");
    time_command(kConversationsCommandMs, "cmd_list_conversations");

    // A category made and deleted again: each command answers the fresh overview.
    if (!figure_wanted(kCatalogueEditMs)) return;
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        const std::string name = "bench category " + std::to_string(::getpid()) + "-" + std::to_string(i);
        auto start = Clock::now();
        const auto made = dispatcher.call("cmd_create_category", codec::json{{"name", name}});
        double ms = ms_since(start);
        if (!made.ok) {
            std::fprintf(stderr, "cmd_create_category failed: %s\n", made.text.c_str());
            return;
        }
        std::string id;
        for (const auto& c : codec::json::parse(made.text).value("categories", codec::json::array()))
            if (c.value("name", "") == name) id = c.value("id", "");
        start = Clock::now();
        const auto gone = dispatcher.call("cmd_delete_category", codec::json{{"categoryId", id}});
        const double delete_ms = ms_since(start);
        if (!gone.ok) {
            std::fprintf(stderr, "cmd_delete_category failed: %s\n", gone.text.c_str());
            return;
        }
        if (i == 0) m.first[kCatalogueEditMs] = std::max(ms, delete_ms);
        else {
            times.push_back(ms);
            times.push_back(delete_ms);
        }
    }
    m.median[kCatalogueEditMs] = median_of(times);
}

// The tag whose assets number closest to 50,000 (in the realistic library every tag carries
// about 26,000) renamed, index rows and every sidecar, then renamed back so that the library
// stays as generated: the first is the figure's first run, the second its median.
void tag_rename(const fs::path& vault, Measured& m) {
    if (!figure_wanted(kTagRenameS)) return;
    auto db = db::open_vault_db(vault);
    SQLite::Statement pick(db, "SELECT t.name, COUNT(*) AS n FROM asset_tags at JOIN tags t ON t.id = at.tag_id "
                               "GROUP BY at.tag_id ORDER BY abs(COUNT(*) - 50000) LIMIT 1");
    if (!pick.executeStep()) return;
    const std::string name = pick.getColumn(0).getString();
    const long carried = pick.getColumn(1).getInt64();
    pick.reset();
    const std::string renamed = name + " (renamed)";
    auto once = [&](const std::string& from, const std::string& to) {
        const auto start = Clock::now();
        const auto changed = vault::rename_or_merge_tag(vault, db, from, to);
        const double s = ms_since(start) / 1000.0;
        std::printf("  tag \"%s\" -> \"%s\": %llu of %ld assets in %.2f s\n", from.c_str(), to.c_str(),
                    static_cast<unsigned long long>(changed), carried, s);
        return s;
    };
    m.first[kTagRenameS] = once(name, renamed);
    m.median[kTagRenameS] = once(renamed, name);
}

Measured measure_queries(const million::Generated& g, int count, int runs) {
    Measured m{};
    std::fill(std::begin(m.median), std::end(m.median), -1.0);
    std::fill(std::begin(m.first), std::end(m.first), -1.0);
    const fs::path& vault = g.vault;
    {
        // The first open in this process, then fresh opens of the same file.
        std::vector<double> opens;
        for (int i = 0; i <= runs; ++i) {
            const auto start = Clock::now();
            auto db = db::open_vault_db(vault);
            const double ms = ms_since(start);
            if (i == 0) m.first[kOpenMs] = ms;
            else opens.push_back(ms);
        }
        m.median[kOpenMs] = median_of(opens);
    }
    std::string detail_id;
    {
        auto db = db::open_vault_db(vault);
        // A member in the middle of a long family, with its edges both ways.
        detail_id = db.execAndGet("SELECT child_asset_id FROM asset_edges WHERE parent_asset_id IN (SELECT "
                                  "child_asset_id FROM asset_edges) ORDER BY child_asset_id DESC LIMIT 1")
                        .getString();
    }
    const std::uint16_t port = 47831;
    const std::string key = "key";
    time_query(vault, runs, m, kOverviewMs, [&](auto& db) { (void)db::read_overview(vault, db); });
    // What the overview command lists beside it, with the counts: the nested projects' subtree
    // counts were most of a realistic library's overview.
    time_query(vault, runs, m, kCatalogueMs, [&](auto& db) { (void)db::list_catalogue(db); });
    time_query(vault, runs, m, kConversationsMs, [&](auto& db) { (void)db::list_conversations(db, 1, "k"); });
    time_query(vault, runs, m, kLineageMs,
               [&](auto& db) { (void)db::list_lineage_chain_headers(db, port, key, {}); });
    time_query(vault, runs, m, kDetailMs, [&](auto& db) { (void)db::get_asset_detail(db, vault, detail_id, port, key); });
    const auto page = [&](Figure figure, db::AssetFilterQuery filter, std::int64_t* total) {
        time_query(vault, runs, m, figure, [&](auto& db) {
            const auto answer = db::query_assets_page(db, filter, port, key);
            if (total) *total = answer.total_matched;
        });
    };
    db::AssetFilterQuery first = db::first_page_filter();
    page(kFirstPageMs, first, &m.totals[0]);
    db::AssetFilterQuery rare = first;
    rare.search = million::kRareWord;
    page(kRareMs, rare, &m.totals[1]);
    db::AssetFilterQuery common = first;
    common.search = million::kCommonWord;
    page(kCommonMs, common, &m.totals[2]);
    db::AssetFilterQuery colour = first;
    colour.color_hex = "#3366cc";
    page(kColourMs, colour, &m.totals[3]);
    db::AssetFilterQuery deep = first;
    deep.offset = static_cast<std::uint32_t>(count / 2);
    page(kDeepPageMs, deep, nullptr);
    db::AssetFilterQuery by_title = first;
    by_title.sort_by = "title";
    page(kTitlePageMs, by_title, nullptr);
    db::AssetFilterQuery favourites = first;
    favourites.favorites_only = true;
    page(kFavouritesMs, favourites, nullptr);
    time_commands(g, runs, m);
    tag_rename(vault, m);
    return m;
}

// The new reads against the scans they replaced, on this library's index: the kept totals
// against a refill from the rows, and the collapsed gallery's count, first page and a page
// half-way down against the per-row representative condition. False (with the difference
// printed) when any answer differs.
bool answers_identical(const fs::path& vault, int count) {
    auto db = db::open_vault_db(vault);
    auto rows = [&](const char* sql) {
        std::vector<std::string> out;
        SQLite::Statement st(db, sql);
        while (st.executeStep()) out.push_back(st.getColumn(0).getString());
        return out;
    };
    const char* kTotals = "SELECT kind || '|' || quote(key) || '|' || n FROM kept_totals WHERE n != 0 ORDER BY 1";
    const char* kPicks = "SELECT root_asset_id || '|' || asset_id FROM lineage_picks ORDER BY 1";
    const auto kept = rows(kTotals);
    const auto picks = rows(kPicks);
    db.exec("BEGIN");
    db::refill_kept_totals(db);
    const bool totals_same = kept == rows(kTotals) && picks == rows(kPicks);
    db.exec("ROLLBACK");
    if (!totals_same) std::fprintf(stderr, "the kept totals differ from a refill\n");

    constexpr const char* kOldList =
        "SELECT a.id FROM assets a WHERE a.is_archived = 0 AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref' "
        "AND a.id = (SELECT latest.id FROM assets latest WHERE latest.root_asset_id = a.root_asset_id AND "
        "latest.is_archived = 0 AND COALESCE(latest.asset_kind, 'primary') != 'annotation_ref' ORDER BY "
        "latest.is_cover DESC, latest.source_created_at DESC, latest.ingested_at DESC LIMIT 1) ORDER BY "
        "a.source_created_at DESC, a.ingested_at DESC, a.id DESC";
    const auto old_list = rows(kOldList);
    bool pages_same = true;
    for (const std::uint32_t offset : {0u, static_cast<std::uint32_t>(count / 2)}) {
        db::AssetFilterQuery filter = db::first_page_filter();
        filter.offset = offset;
        const auto page = db::query_assets_page(db, filter, 1, "k");
        std::vector<std::string> got;
        for (const auto& item : page.items) got.push_back(item.id);
        const std::size_t first = std::min<std::size_t>(offset, old_list.size());
        const std::size_t last = std::min<std::size_t>(first + 200, old_list.size());
        const std::vector<std::string> want(old_list.begin() + static_cast<std::ptrdiff_t>(first),
                                            old_list.begin() + static_cast<std::ptrdiff_t>(last));
        if (page.total_matched != static_cast<std::int64_t>(old_list.size()) || got != want) {
            std::fprintf(stderr, "the collapsed page at offset %u differs: %lld matches against %zu\n", offset,
                         static_cast<long long>(page.total_matched), old_list.size());
            pages_same = false;
        }
    }
    return totals_same && pages_same;
}

// The lineage families read in slices side by side against one read on one connection: the
// same families in the same order, each with the same kind and projects.
bool families_identical(const fs::path& vault) {
    auto db = db::open_vault_db(vault);
    const auto one = db::read_family_summaries(db);
    const auto sliced = db::read_family_summaries_in_slices(db, 0);
    if (!one || !sliced || one->families.size() != sliced->families.size()) {
        std::fprintf(stderr, "the families read in slices differ in number from one read\n");
        return false;
    }
    for (std::size_t i = 0; i < one->families.size(); ++i) {
        const auto& a = one->families[i];
        const auto& b = sliced->families[i];
        bool same = one->root(a) == sliced->root(b) && a.cross_modal == b.cross_modal &&
                    a.project_count == b.project_count;
        for (std::uint32_t p = 0; same && p < a.project_count; ++p)
            same = one->projects[one->project_refs[a.first_project + p]] ==
                   sliced->projects[sliced->project_refs[b.first_project + p]];
        if (!same) {
            std::fprintf(stderr, "the families read in slices differ from one read at %zu\n", i);
            return false;
        }
    }
    return true;
}

struct ScanResult {
    double seconds;
    std::uint64_t sidecars;
};

struct Library {
    int count;
    million::Generated generated;
    Measured measured;
};

}  // namespace

int main(int argc, char** argv) {
    const char* dir = std::getenv("BREVONIX_BENCH_DIR");
    if (!dir || !*dir) {
        std::fprintf(stderr, "bench_million_index: set BREVONIX_BENCH_DIR to a folder with some 8 GB free; the "
                             "generated libraries are kept there between runs\n");
        return 2;
    }
    bool rebuild = true;
    bool scan_only = false;
    bool shared_index = false;
    bool over_library = false;
    std::string program = "build/bench/brevonix";
    million::Shape shape = million::Shape::Light;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-rebuild") rebuild = false;
        else if (arg == "--scan-only") scan_only = true;
        else if (arg == "--shared-index") shared_index = true;
        else if (arg == "--over-library")
            over_library = true;
        else if (arg == "--realistic") shape = million::Shape::Realistic;
        else if (arg == "--core" && i + 1 < argc) program = argv[++i];
        else counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty()) counts = {100'000, 1'000'000};
    int runs = 9;
    if (const char* r = std::getenv("BREVONIX_BENCH_RUNS")) runs = std::max(1, std::atoi(r));
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());

    std::vector<Library> libraries;
    for (int count : counts) {
        Library lib{count, million::library(fs::path(dir) / "million", count, threads, shape), {}};
        std::fill(std::begin(lib.measured.median), std::end(lib.measured.median), -1.0);
        std::fill(std::begin(lib.measured.first), std::end(lib.measured.first), -1.0);
        if (lib.generated.seconds > 0)
            std::printf("generated %d assets in %.1f s on %u threads (load %s)\n", count, lib.generated.seconds,
                        threads, load_average().c_str());
        else
            std::printf("reused the generated %d assets in %s\n", count, lib.generated.home.c_str());
        if (scan_only) {
            const std::string load_before = load_average();
            const auto [r, peak] = in_child<ScanResult>([&] {
                const auto start = Clock::now();
                const auto scan = vault::scan_vault_assets(lib.generated.vault, db::thumbs_dir(lib.generated.vault),
                                                           vault::sidecar_reading_threads());
                return ScanResult{ms_since(start) / 1000, scan.size()};
            });
            std::printf("read %llu sidecars of %d in %.1f s, peak %.0f MB (load %s before, %s after)\n",
                        static_cast<unsigned long long>(r.sidecars), count, r.seconds, peak, load_before.c_str(),
                        load_average().c_str());
            std::fflush(stdout);
            continue;
        }
        save_empty_index(lib.generated);
        const fs::path index = db::db_file_path(lib.generated.vault);
        ::setenv("BREVONIX_HOME", lib.generated.home.c_str(), 1);
        // In a child: this process opens the vault only in children, so the first open of a
        // restored empty index in the next child brings it up to the current schema.
        const bool has_rows = in_child<bool>([&] {
                                  auto db = db::open_vault_db(lib.generated.vault);
                                  return db.execAndGet("SELECT COUNT(*) FROM assets").getInt64() > 0;
                              }).first;
        if (rebuild || !has_rows) {
            if (!over_library || !has_rows) restore_empty_index(lib.generated);
            const std::string load_before = load_average();
            const auto [r, peak] = in_child<RebuildResult>([&] {
                auto db = db::open_vault_db(lib.generated.vault);
                std::optional<SQLite::Database> other;
                if (shared_index) other.emplace(db::open_vault_db(lib.generated.vault));
                vault::RebuildTimings t;
                const auto start = Clock::now();
                const std::uint64_t rows = vault::rebuild_index_from_disk(lib.generated.vault, db, &t, nullptr,
                                                                          {.sole_connection = true});
                const auto checkpoint = Clock::now();
                db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
                return RebuildResult{ms_since(start) / 1000, t, ms_since(checkpoint) / 1000, rows};
            });
            lib.measured.median[kRebuildS] = lib.measured.first[kRebuildS] = r.seconds;
            lib.measured.median[kRebuildPeakMb] = lib.measured.first[kRebuildPeakMb] = peak;
            const vault::RebuildTimings& p = r.phases;
            std::printf("rebuilt %llu rows of %d in %.1f s, %s (reading and ordering sidecars %.1f s, database %.1f s: "
                        "rows %.1f s of which waiting for the readers %.1f s, links %.1f s, edges %.1f s, indexes %.1f s, full "
                        "text %.1f s (%s; tokenised in %.1f s from the rows' end), families %.1f s (%s, waited for %.1f s), commit %.1f s; checkpoint %.1f s), peak %.0f MB, index %.0f MB "
                        "(load %s before, %s after; database CPU %.1f s)\n",
                        static_cast<unsigned long long>(r.rows), count, r.seconds,
                        p.rollback_journal ? "alone, rollback journal" : "shared, write-ahead log", p.collect_seconds,
                        p.database_seconds, p.rows_seconds, p.rows_waiting_seconds, p.links_seconds, p.edges_seconds,
                        p.indexes_seconds, p.full_text_seconds,
                        p.full_text_spooled ? "from the rows copied aside" : "rows read between the indexes",
                        p.full_text_tokenising_seconds, p.families_seconds,
                        p.summaries_mirrored ? "from the mirror" : "filled here", p.mirror_waiting_seconds,
                        p.commit_seconds,
                        r.checkpoint_seconds, peak, static_cast<double>(fs::file_size(index)) / 1e6,
                        load_before.c_str(), load_average().c_str(), p.database_cpu_seconds);
            if (r.rows != static_cast<std::uint64_t>(count)) {
                std::fprintf(stderr, "the rebuild indexed %llu of %d assets\n",
                             static_cast<unsigned long long>(r.rows), count);
                return 1;
            }
        }
        if (count <= 100'000) {
            const bool same = in_child<bool>([&] { return answers_identical(lib.generated.vault, count); }).first;
            std::printf("%d assets: answers %s\n", count, same ? "identical" : "DIFFER");
            if (!same) return 1;
        }
        {
            const bool same = in_child<bool>([&] { return families_identical(lib.generated.vault); }).first;
            std::printf("%d assets: lineage families read in slices %s\n", count, same ? "identical" : "DIFFER");
            if (!same) return 1;
        }
        // The queries in a process of their own: nothing of the rebuild is cached in it.
        const std::string load_before = load_average();
        const auto [m, peak] = in_child<Measured>([&] { return measure_queries(lib.generated, count, runs); });
        (void)peak;
        std::copy(std::begin(m.median) + kOpenMs, std::begin(m.median) + kIdleMb, std::begin(lib.measured.median) + kOpenMs);
        std::copy(std::begin(m.first) + kOpenMs, std::begin(m.first) + kIdleMb, std::begin(lib.measured.first) + kOpenMs);
        std::copy(std::begin(m.totals), std::end(m.totals), std::begin(lib.measured.totals));
        std::printf("queries of %d assets measured (load %s before, %s after); matches: first page %lld, rare %lld, "
                    "common %lld, colour %lld\n",
                    count, load_before.c_str(), load_average().c_str(), static_cast<long long>(m.totals[0]),
                    static_cast<long long>(m.totals[1]), static_cast<long long>(m.totals[2]),
                    static_cast<long long>(m.totals[3]));
        if (::access(program.c_str(), X_OK) == 0) {
            const bench::CoreRun run = bench::launch_core(program, lib.generated.home, 300, 5);
            lib.measured.median[kIdleMb] = lib.measured.first[kIdleMb] = static_cast<double>(run.rss_kb) / 1024.0;
            std::printf("the core answered health after %.0f ms (%s); resident 5 s later %.1f MB\n", run.ms,
                        run.status.c_str(), static_cast<double>(run.rss_kb) / 1024.0);
        } else {
            std::printf("%s is not an executable: idle memory not measured\n", program.c_str());
        }
        std::fflush(stdout);
        libraries.push_back(std::move(lib));
    }

    std::printf("\nmedian of %d runs (first, cold run in brackets); load %s\n%-28s", runs, load_average().c_str(),
                "figure");
    for (const auto& lib : libraries) std::printf(" %20d", lib.count);
    std::printf(" %9s  %s\n", "budget", "largest");
    bool all_met = true;
    for (int f = 0; f < kFigures; ++f) {
        std::printf("%-28s", kRows[static_cast<std::size_t>(f)].name);
        for (const auto& lib : libraries) {
            char cell[48];
            if (lib.measured.median[f] < 0) std::snprintf(cell, sizeof cell, "-");
            else if (lib.measured.first[f] != lib.measured.median[f])
                std::snprintf(cell, sizeof cell, "%.1f (%.1f)", lib.measured.median[f], lib.measured.first[f]);
            else std::snprintf(cell, sizeof cell, "%.1f", lib.measured.median[f]);
            std::printf(" %20s", cell);
        }
        const double largest = libraries.empty() ? -1 : libraries.back().measured.median[f];
        const bool met = largest >= 0 && largest < kRows[static_cast<std::size_t>(f)].budget;
        if (largest >= 0) all_met = all_met && met;
        std::printf(" %9.0f  %s\n", kRows[static_cast<std::size_t>(f)].budget,
                    largest < 0 ? "not measured" : met ? "met" : "MISSED");
    }
    return all_met ? 0 : 1;
}
