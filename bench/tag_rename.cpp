// Renaming a tag carried by many assets, index rows and every sidecar, on a generated vault.
// The baseline, measured in the same run on the same sidecars, is the bare atomic rewrite of
// each sidecar: the part of the work no catalogue code can avoid.
//
//   bench_tag_rename [count]      default: 5000
//
// Target: under 5 s for 5,000 assets.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/taxonomy.h"
#include "db/open.h"
#include "models/asset_meta.h"
#include "vault/layout.h"
#include "vault/rebuild.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::vector<std::string> generate_vault(const fs::path& root, int count) {
    (void)vault::ensure_vault_initialized(root);
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
        models::VaultAssetMetaV1 m;
        m.id = "ast_" + std::to_string(100000 + i);
        m.root_asset_id = m.id;
        m.origin_type = "ai_gen";
        m.media_type = "image";
        m.provider = "chatgpt";
        m.file_name = "image.png";
        m.mime_type = "image/png";
        m.sha256 = std::string(64, 'a');
        m.file_size = 4;
        m.prompts.user_prompt = "a lighthouse at dusk, variation " + std::to_string(i);
        // Every tenth asset already has the new name: those are merged.
        m.organization.tags = {"tag-" + std::to_string(i % 40), "seascape"};
        if (i % 10 == 0) m.organization.tags.push_back("coast");
        m.source_created_at = 1'700'000'000'000 + i;
        m.ingested_at = m.source_created_at;
        m.updated_at = m.source_created_at;
        const fs::path dir = root / "assets/2024/05" / m.id;
        fs::create_directories(dir);
        std::ofstream(dir / m.file_name) << "png!";
        models::write_sidecar(dir / "meta.json", m);
        ids.push_back(m.id);
    }
    auto db = db::open_vault_db(root);
    (void)vault::rebuild_index_from_disk(root, db);
    return ids;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const fs::path work = fs::temp_directory_path() / ("bench-tag-rename-" + std::to_string(::getpid()));
    ::setenv("BREVONIX_HOME", (work / "home").c_str(), 1);
    const fs::path root = work / "vault";
    const auto ids = generate_vault(root, count);

    auto t = Clock::now();
    for (const auto& id : ids) {
        const fs::path sidecar = root / "assets/2024/05" / id / "meta.json";
        models::write_sidecar(sidecar, models::read_sidecar(sidecar));
    }
    const double baseline = seconds_since(t);

    auto db = db::open_vault_db(root);
    t = Clock::now();
    const auto renamed = vault::rename_or_merge_tag(root, db, "seascape", "coast");
    const double rename = seconds_since(t);
    const auto last = models::read_sidecar(root / "assets/2024/05" / ids.back() / "meta.json");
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
