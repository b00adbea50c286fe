#pragma once
// The small generated vault of the catalogue-edit benchmarks (tag rename, batch edit): image
// sidecars in "assets/2024/05/<id>" with a placeholder file, a prompt and the tags the bench
// chooses, already indexed. Also the baseline both measure: the bare atomic rewrite of every
// sidecar, the part of an edit's work no catalogue code can avoid.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "db/open.h"
#include "models/asset_meta.h"
#include "vault/layout.h"
#include "vault/rebuild.h"

namespace brevonix::bench {

namespace fs = std::filesystem;

using BenchClock = std::chrono::steady_clock;

inline double seconds_since(BenchClock::time_point t) {
    return std::chrono::duration<double>(BenchClock::now() - t).count();
}

inline fs::path tagged_vault_sidecar(const fs::path& root, const std::string& id) {
    return root / "assets/2024/05" / id / "meta.json";
}

// `count` assets, the i-th tagged `tags_of(i)`; returns their ids in order.
inline std::vector<std::string> generate_tagged_vault(const fs::path& root, int count,
                                                      const std::function<std::vector<std::string>(int)>& tags_of) {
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
        m.organization.tags = tags_of(i);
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

// Reads and atomically rewrites each asset's sidecar unchanged; the seconds it took.
inline double rewrite_every_sidecar(const fs::path& root, const std::vector<std::string>& ids) {
    const auto t = BenchClock::now();
    for (const auto& id : ids) {
        const fs::path sidecar = tagged_vault_sidecar(root, id);
        models::write_sidecar(sidecar, models::read_sidecar(sidecar));
    }
    return seconds_since(t);
}

}  // namespace brevonix::bench
