// Every overview reads `vault.json` five times and every collection change reads and writes
// it whole. This measures the strict manifest read of a large library (300 projects, 2,000
// prompt templates, 300 style kits) against the bare JSON parse of the same bytes, and the
// locked read-modify-write cycle on disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "models/vault_manifest.h"

using namespace brevonix;

namespace {

// Builds the input for all three benchmarks in memory. Ids, titles and timestamps come from the
// loop index and a fixed base time, so the records are the same on each call and figures from
// separate runs can be compared.
models::VaultManifestV1 make_manifest() {
    auto m = models::make_new_vault_manifest("Bench", 1'765'000'000'000);
    for (int i = 0; i < 300; ++i) {
        models::ProjectRecord p;
        p.id = "prj_" + std::to_string(i);
        p.name = "项目 " + std::to_string(i);
        p.color = "#aabbcc";
        p.asset_count = i * 7;
        p.created_at = 1'765'000'000'000 + i;
        p.auto_tags = {"客户", "poster"};
        m.projects.push_back(p);
    }
    for (int i = 0; i < 2000; ++i) {
        models::PromptTemplateRecord t;
        t.id = "tpl_" + std::to_string(i);
        t.title = "Harbour study " + std::to_string(i);
        // Mixes ASCII with multi-byte UTF-8 and `{{name:option|option}}` placeholders, so both
        // parsers also have to get through non-ASCII strings.
        t.content = "A quiet harbour at dawn, {{主体}}, {{背景材质:天然石灰岩|温润青玉|拉丝黑钛}}, soft golden light";
        t.negative_prompt = "blurry, watermark";
        t.tags = {"harbour", "dawn"};
        t.ref_asset_ids = {"ast_a", "ast_b"};
        t.channels = {"xhs", "wechat"};
        t.variable_presets.push_back({"p1", "玉", {{"主体", "瓷瓶"}, {"背景材质", "温润青玉"}}});
        t.post_steps.push_back({"ps_0_smart_pad_ratio", "smart_pad_ratio", std::nullopt,
                                codec::json::parse(R"({"target_ratio":"3:4"})")});
        t.usage_count = static_cast<std::uint64_t>(i);
        t.created_at = t.updated_at = 1'765'000'000'000 + i;
        m.prompt_templates.push_back(t);
    }
    for (int i = 0; i < 300; ++i) {
        models::StyleKitRecord k;
        k.id = "stk_" + std::to_string(i);
        k.name = "Ink wash " + std::to_string(i);
        k.palette_hexes = {"#112233", "#445566", "#778899"};
        k.positive_directives = {"soft edges", "muted colours"};
        k.negative_guardrails = {"neon"};
        k.created_at = k.updated_at = 1'765'000'000'000 + i;
        m.style_kits.push_back(k);
    }
    return m;
}

// Builds and serialises the manifest on the first call and returns the same string afterwards.
// Both parse benchmarks fetch it before their timed loop, which keeps the building out of the
// figures and gives them identical input.
const std::string& manifest_bytes() {
    static const std::string bytes = codec::pretty(make_manifest());
    return bytes;
}

void BM_BareJsonParse(benchmark::State& state) {
    const std::string& bytes = manifest_bytes();
    // DoNotOptimize keeps the unused result from being optimised away. The parsed tree is a
    // temporary, so freeing it is timed too.
    for (auto _ : state) benchmark::DoNotOptimize(codec::ojson::parse(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_BareJsonParse)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ManifestRead(benchmark::State& state) {
    const std::string& bytes = manifest_bytes();
    // Same loop over the same bytes, but ending in the typed manifest; the difference from the
    // bare parse is the cost of the strict read.
    for (auto _ : state) benchmark::DoNotOptimize(codec::parse<models::VaultManifestV1>(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ManifestRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ManifestUpdateOnDisk(benchmark::State& state) {
    // The process id in the name keeps benchmark processes running at the same time out of each
    // other's folder.
    const auto root = std::filesystem::temp_directory_path() / ("brevonix-bench-manifest-" + std::to_string(::getpid()));
    models::write_vault_manifest(root, make_manifest());
    for (auto _ : state) {
        // Appending one character makes each cycle change the content; after 100 iterations the
        // name is 100 bytes longer, which is negligible beside the whole manifest.
        models::update_vault_manifest(root, [](models::VaultManifestV1& m) { m.name += "x"; });
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_ManifestUpdateOnDisk)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Prints, after the usual table, the strict read's cost as a multiple of the bare parse.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            // Keeps measured runs only, not aggregates such as mean or median. With repetitions, a
            // later run under the same name replaces the earlier one.
            if (r.run_type == Run::RT_Iteration) per_iteration_[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double base = time_of("BM_BareJsonParse");
        const double strict = time_of("BM_ManifestRead");
        // A benchmark left out by a filter yields 0 from time_of, so the ratio is skipped rather
        // than divided by zero. Both times are in milliseconds, so the units cancel.
        if (base > 0 && strict > 0) {
            std::printf("manifest of %zu bytes: strict read = %.2f x bare JSON parse\n", manifest_bytes().size(),
                        strict / base);
        }
    }

private:
    // Names carry suffixes such as "/min_time:1.000".
    double time_of(std::string_view prefix) const {
        // `rfind(prefix, 0) == 0` is a starts-with test: "BM_ManifestRead" matches
        // "BM_ManifestRead/min_time:1.000" but not "BM_ManifestUpdateOnDisk/min_time:1.000".
        for (const auto& [name, t] : per_iteration_)
            if (name.rfind(prefix, 0) == 0) return t;
        return 0;
    }
    std::map<std::string, double> per_iteration_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Passing the reporter replaces the default console one, so the table appears only because the
    // overrides call their base versions.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
