// A real run of the client preset ("preset_client_clean": the organiser over the library, the
// clean client delivery, the offline proposal gallery) over generated pictures, against the
// batch delivery called directly on the same assets with the same options and its own gallery,
// measured in the same run. What the preset adds is its set-up (the preset read from its file,
// the run registered), the organiser's pass and the gallery written as a step of its own.
//
//   bench_preset_runs [count] [runs]      defaults: 200 pictures, 3 runs
//
// Each side runs in a child process of its own (fresh output folders, a fresh index connection);
// each run times the two one right after the other, alternating which goes first, and keeps the
// ratio of that pair. Target: the median ratio within 1.2 x. Exits 2 when it is missed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_measure.h"
#include "db/open.h"
#include "delivery/batch_delivery.h"
#include "generated_vault.h"
#include "media/vips_support.h"
#include "presets/preset_runner.h"
#include "presets/preset_store.h"

using namespace brevonix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Timed {
    double seconds = 0;
    std::uint64_t exported = 0;
};

// The options the preset's delivery step uses, with the delivery's own gallery.
delivery::BatchDeliverOptions direct_options(const std::vector<std::string>& ids, const fs::path& out) {
    delivery::BatchDeliverOptions o;
    o.asset_ids = ids;
    o.dest_dir = out.string();
    o.format = "png";
    o.naming_template = "{index}_{title}";
    o.delivery_mode = "client";
    o.strip_metadata = true;
    o.safe_anonymous_naming = true;
    o.export_prompts_md = true;
    o.by_media_type = true;
    o.quality = 92;
    o.generate_proposal_gallery = true;
    return o;
}

Timed direct(const fs::path& vault, const std::vector<std::string>& ids, const fs::path& out) {
    media::ensure_vips();
    const auto start = Clock::now();
    auto db = db::lease_vault_db(vault);
    const auto report = delivery::batch_deliver_assets(vault, *db, direct_options(ids, out));
    return {std::chrono::duration<double>(Clock::now() - start).count(), report.exported_count};
}

Timed preset(const fs::path& vault, const fs::path& config, const std::vector<std::string>& ids, const fs::path& out) {
    media::ensure_vips();
    workflow_presets::PresetRunContext ctx;
    ctx.config_dir = config;
    ctx.vault_root = vault;
    ctx.port = 47831;
    ctx.media_key = "bench";
    workflow_presets::WorkflowPresetRunRequest request;
    request.preset_id = "preset_client_clean";
    request.asset_ids = ids;
    request.dest_dir = out.string();
    const auto start = Clock::now();
    const auto outcome = workflow_presets::execute_workflow_preset(ctx, request);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!outcome.report.ok) throw std::runtime_error("the preset run did not complete");
    return {seconds, outcome.report.processed_count};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (count < 1) {
        std::fprintf(stderr, "usage: bench_preset_runs [count >= 1] [runs]\n");
        return 1;
    }
    const char* bench_dir = std::getenv("BREVONIX_BENCH_DIR");
    const fs::path root = fs::path(bench_dir ? bench_dir : fs::temp_directory_path().string()) /
                          ("preset-runs-" + std::to_string(::getpid()));
    const fs::path home = root / "home";
    const fs::path vault = home / "Vault";
    const fs::path config = home / "config";
    ::setenv("BREVONIX_HOME", home.c_str(), 1);
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) ids.push_back(bench::detail::asset_id(i));

    std::printf("generating %d pictures…\n", count);
    // libvips starts threads of its own: only the children use it.
    (void)bench::in_child<int>([&] {
        media::ensure_vips();
        (void)bench::generate_home_with_vault(home, {.count = count, .pictures = true, .versions = false});
        workflow_presets::save_workflow_presets(config, workflow_presets::builtin_workflow_presets());
        return 1;
    });
    std::printf("%d assets, load %s\n", count, bench::load_average().c_str());

    std::vector<double> direct_s, preset_s, ratios;
    for (int r = 0; r < runs; ++r) {
        const fs::path out = root / ("run" + std::to_string(r));
        auto time_direct = [&] {
            return bench::in_child<Timed>([&] { return direct(vault, ids, out / "direct"); }).first;
        };
        auto time_preset = [&] {
            return bench::in_child<Timed>([&] { return preset(vault, config, ids, out / "preset"); }).first;
        };
        Timed d, p;
        if (r % 2 == 0) {
            d = time_direct();
            p = time_preset();
        } else {
            p = time_preset();
            d = time_direct();
        }
        if (d.exported != static_cast<std::uint64_t>(count) || p.exported != static_cast<std::uint64_t>(count)) {
            std::fprintf(stderr, "run %d: %llu delivered directly, %llu processed by the preset\n", r,
                         static_cast<unsigned long long>(d.exported), static_cast<unsigned long long>(p.exported));
            return 1;
        }
        direct_s.push_back(d.seconds);
        preset_s.push_back(p.seconds);
        ratios.push_back(p.seconds / d.seconds);
        std::printf("run %d: delivery %.2f s, preset %.2f s, ratio %.3f\n", r, d.seconds, p.seconds, ratios.back());
        std::error_code ec;
        fs::remove_all(out, ec);
    }
    const double ratio = median(ratios);
    std::printf("median: delivery %.2f s, preset %.2f s; ratio %.3f (range %.3f-%.3f; target <= 1.20)\n",
                median(direct_s), median(preset_s), ratio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::error_code ec;
    fs::remove_all(root, ec);
    return ratio <= 1.2 ? 0 : 2;
}
