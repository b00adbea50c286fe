// Renaming a tag carried by many assets, index rows and every sidecar, on a generated vault.
// The baseline, measured in the same run on the same sidecars, is the bare atomic rewrite of
// each sidecar: the part of the work no catalogue code can avoid.
//
//   bench_tag_rename [count]      default: 5000
//
// Target: under 5 s for 5,000 assets.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/taxonomy.h"
#include "tagged_vault.h"

using namespace brevonix;
namespace fs = std::filesystem;
using bench::BenchClock;
using bench::seconds_since;

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const fs::path work = fs::temp_directory_path() / ("bench-tag-rename-" + std::to_string(::getpid()));
    ::setenv("BREVONIX_HOME", (work / "home").c_str(), 1);
    const fs::path root = work / "vault";
    // Every asset carries the tag renamed; every tenth already has the new name: those are merged.
    const auto ids = bench::generate_tagged_vault(root, count, [](int i) {
        std::vector<std::string> tags{"tag-" + std::to_string(i % 40), "seascape"};
        if (i % 10 == 0) tags.push_back("coast");
        return tags;
    });
    const double baseline = bench::rewrite_every_sidecar(root, ids);

    auto db = db::open_vault_db(root);
    const auto t = BenchClock::now();
    const auto renamed = vault::rename_or_merge_tag(root, db, "seascape", "coast");
    const double rename = seconds_since(t);
    const auto last = models::read_sidecar(bench::tagged_vault_sidecar(root, ids.back()));
    const bool last_renamed = std::find(last.organization.tags.begin(), last.organization.tags.end(), "coast") !=
                              last.organization.tags.end();
    if (renamed != ids.size() || !last_renamed) {
        std::fprintf(stderr, "renamed %llu of %zu assets\n", static_cast<unsigned long long>(renamed), ids.size());
        return 1;
    }

    std::printf("assets                      %d\n", count);
    std::printf("sidecar rewrites (baseline) %.3f s\n", baseline);
    std::printf("tag rename                  %.3f s  (%.2f x baseline)  target < 5 s\n", rename, rename / baseline);
    fs::remove_all(work);
    return rename < 5.0 ? 0 : 2;
}
