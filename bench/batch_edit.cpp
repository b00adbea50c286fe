// A batch edit of many assets (two tags added and a rating set) including every sidecar
// rewrite, and the undo of that batch, on a generated vault. The baseline, measured in the
// same run on the same sidecars, is the bare atomic rewrite of each sidecar: the part of
// the work no catalogue code can avoid.
//
//   bench_batch_edit [count]      default: 1000
//
// Target: the batch and its undo each under 1 s for 1,000 assets.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/batch_edit.h"
#include "tagged_vault.h"
#include "commands/undo_apply.h"

using namespace brevonix;
namespace fs = std::filesystem;
using bench::BenchClock;
using bench::seconds_since;

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const fs::path work = fs::temp_directory_path() / ("bench-batch-edit-" + std::to_string(::getpid()));
    ::setenv("BREVONIX_HOME", (work / "home").c_str(), 1);
    const fs::path root = work / "vault";
    const auto ids = bench::generate_tagged_vault(root, count, [](int i) {
        return std::vector<std::string>{"tag-" + std::to_string(i % 40), "series"};
    });
    const double baseline = bench::rewrite_every_sidecar(root, ids);

    auto db = db::open_vault_db(root);
    vault::BatchUpdatePatch batch{.asset_ids = ids, .add_tags = std::vector<std::string>{"picked", "client-a"},
                                  .rating = 4};
    auto t = BenchClock::now();
    auto result = vault::batch_update_assets_with_undo(root, db, batch);
    const double edit = seconds_since(t);
    if (result.count != ids.size() || !result.entry) {
        std::fprintf(stderr, "batch changed %llu of %zu assets\n", static_cast<unsigned long long>(result.count),
                     ids.size());
        return 1;
    }
    t = BenchClock::now();
    vault::apply_undo_actions(root, db, result.entry->undo);
    const double undo = seconds_since(t);

    std::printf("assets                      %d\n", count);
    std::printf("sidecar rewrites (baseline) %.3f s\n", baseline);
    std::printf("batch edit                  %.3f s  (%.2f x baseline)  target < 1 s\n", edit, edit / baseline);
    std::printf("undo of the batch           %.3f s  (%.2f x baseline)  target < 1 s\n", undo, undo / baseline);
    fs::remove_all(work);
    return edit < 1.0 && undo < 1.0 ? 0 : 2;
}
