// What every command pays on the generated 100,000-asset index (generated_index.h): the open
// of an existing index, the catalogue counts of the overview, a page of lineage headers and
// an asset detail, each on a fresh connection and on a connection leased from the pool as the
// commands take them.
#include <benchmark/benchmark.h>

#include "db/asset_detail.h"
#include "db/cache_dir.h"
#include "db/catalogue.h"
#include "db/conversations.h"
#include "db/lineage_chains.h"
#include "db/lineage_headers.h"
#include "db/open.h"
#include "generated_index.h"

using namespace brevonix;
using bench::Library;
using bench::library;
namespace fs = std::filesystem;

namespace {

void BM_OpenExistingIndex(benchmark::State& state) {
    Library& lib = library();
    { auto warm = db::open_vault_db(lib.vault); }
    const bool leased = state.range(0) != 0;
    state.SetLabel(leased ? "leased" : "fresh");
    for (auto _ : state) {
        if (leased) {
            db::PooledDb lease = db::lease_vault_db(lib.vault);
            benchmark::DoNotOptimize(lease->getHandle());
        } else {
            auto db = db::open_vault_db(lib.vault);
            benchmark::DoNotOptimize(db.getHandle());
        }
    }
}

// The first open of the existing file in a process: every step of the set-up finds its
// work done, and both backfills walk the rows they select. Each iteration reaches the same
// file through a new cache folder name (a symbolic link), which this process has not seen.
void BM_FirstOpenInProcess(benchmark::State& state) {
    Library& lib = library();
    const fs::path cache = db::local_cache_dir(lib.vault);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string key = "vlt_first" + std::to_string(lib.first_opens++);
        const fs::path vault = lib.root / key;
        fs::create_directories(vault);
        std::FILE* f = std::fopen((vault / "vault.json").c_str(), "w");
        std::fputs(("{\"vault_id\":\"" + key + "\"}").c_str(), f);
        std::fclose(f);
        fs::create_directory_symlink(cache, cache.parent_path() / key);
        state.ResumeTiming();
        {
            auto db = db::open_vault_db(vault);
            benchmark::DoNotOptimize(db.getHandle());
        }
        state.PauseTiming();
        fs::remove(cache.parent_path() / key);
        fs::remove_all(vault);
        state.ResumeTiming();
    }
}

// Argument 0: a fresh connection per call, as an operation that opens its own. Argument 1: a
// connection leased from the process's pool per call, as the commands take them (warm after the
// first call).
template <class Fn>
void on_connection(benchmark::State& state, Fn&& fn) {
    Library& lib = library();
    const bool leased = state.range(0) != 0;
    state.SetLabel(leased ? "leased" : "fresh");
    for (auto _ : state) {
        if (leased) {
            db::PooledDb lease = db::lease_vault_db(lib.vault);
            fn(*lease, lib);
        } else {
            auto db = db::open_vault_db(lib.vault);
            fn(db, lib);
        }
    }
}

void BM_CountAssets(benchmark::State& s) {
    on_connection(s, [](auto& db, auto&) { benchmark::DoNotOptimize(db::count_assets(db)); });
}
void BM_CountUnassigned(benchmark::State& s) {
    on_connection(s, [](auto& db, auto&) { benchmark::DoNotOptimize(db::count_unassigned_assets(db)); });
}
void BM_CountByProvider(benchmark::State& s) {
    on_connection(s, [](auto& db, auto&) { benchmark::DoNotOptimize(db::count_assets_by_provider(db)); });
}
void BM_CountByMediaType(benchmark::State& s) {
    on_connection(s, [](auto& db, auto&) { benchmark::DoNotOptimize(db::count_assets_by_media_type(db)); });
}
void BM_CountLineageChains(benchmark::State& s) {
    on_connection(s, [](auto& db, auto&) { benchmark::DoNotOptimize(db::count_lineage_chains(db)); });
}
void BM_ListProjects(benchmark::State& s) {
    on_connection(s, [](auto& db, auto&) { benchmark::DoNotOptimize(db::list_projects(db)); });
}
void BM_ListCategories(benchmark::State& s) {
    on_connection(s, [](auto& db, auto&) { benchmark::DoNotOptimize(db::list_categories(db)); });
}
void BM_ListTags(benchmark::State& s) {
    on_connection(s, [](auto& db, auto&) { benchmark::DoNotOptimize(db::list_tags(db)); });
}
void BM_LineageHeaderPage(benchmark::State& s) {
    on_connection(s, [](auto& db, auto&) {
        benchmark::DoNotOptimize(db::list_lineage_chain_headers(db, 47831, "key", {}));
    });
}
void BM_LineageHeaderSearch(benchmark::State& s) {
    db::LineageChainHeadersQuery query;
    query.search = "Lighthouse";
    query.project_id = "prj_1";
    on_connection(s, [&](auto& db, auto&) {
        benchmark::DoNotOptimize(db::list_lineage_chain_headers(db, 47831, "key", query));
    });
}
void BM_AssetDetail(benchmark::State& s) {
    on_connection(s, [](auto& db, Library& lib) {
        benchmark::DoNotOptimize(db::get_asset_detail(db, lib.vault, lib.detail_id, 47831, "key"));
    });
}
void BM_ListLineageChains(benchmark::State& s) {
    on_connection(s, [](auto& db, auto&) { benchmark::DoNotOptimize(db::list_lineage_chains(db, 47831, "key")); });
}
void BM_ListConversations(benchmark::State& s) {
    on_connection(s, [](auto& db, auto&) { benchmark::DoNotOptimize(db::list_conversations(db, 47831, "key")); });
}

BENCHMARK(BM_OpenExistingIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpenInProcess)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CountAssets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountUnassigned)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountByProvider)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountByMediaType)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountLineageChains)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListProjects)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListCategories)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListTags)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineageHeaderPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineageHeaderSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssetDetail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListLineageChains)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListConversations)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
