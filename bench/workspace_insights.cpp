// The insights report over the generated 100,000-asset index (generated_index.h), as the
// command computes it: on a connection leased from the pool (/1) and on a fresh connection per
// call (/0, which adds the open). Target: under 500 ms.
#include <benchmark/benchmark.h>

#include "db/open.h"
#include "generated_index.h"
#include "commands/insights.h"

using namespace brevonix;
using bench::Library;
using bench::library;

namespace {

constexpr std::int64_t kInsightsBenchNow = 1'700'000'000'000LL + 100'000LL * 1000LL;

void BM_WorkspaceInsights(benchmark::State& state) {
    Library& lib = library();
    const bool leased = state.range(0) != 0;
    state.SetLabel(leased ? "leased" : "fresh");
    std::int64_t assets = 0;
    for (auto _ : state) {
        if (leased) {
            db::PooledDb lease = db::lease_vault_db(lib.vault);
            assets = vault::compute_workspace_insights(lib.vault, *lease, kInsightsBenchNow).total_assets;
        } else {
            auto db = db::open_vault_db(lib.vault);
            assets = vault::compute_workspace_insights(lib.vault, db, kInsightsBenchNow).total_assets;
        }
        benchmark::DoNotOptimize(assets);
    }
    state.counters["assets"] = static_cast<double>(assets);
}

BENCHMARK(BM_WorkspaceInsights)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
