#pragma once
// A generated vault of image sidecars for the benchmarks, thumbnails already in the cache.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "db/cache_dir.h"
#include "models/asset_meta.h"
#include "models/vault_manifest.h"
#include "vault/layout.h"

namespace brevonix::bench {

namespace fs = std::filesystem;

inline void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// A library of generated images: tags from a pool of 200, one asset in three filed in a
// project, one in two captured from a conversation (ten assets a conversation), one in four
// a new version of the asset before it.
inline void generate_vault(const fs::path& root, int count) {
    (void)vault::ensure_vault_initialized(root);
    models::update_vault_manifest(root, [](models::VaultManifestV1& m) {
        for (int p = 0; p < 20; ++p)
            m.projects.push_back({.id = "prj_" + std::to_string(p), .name = "Project " + std::to_string(p),
                                  .created_at = 1'700'000'000'000 + p});
    });
    (void)vault::ensure_vault_initialized(root);  // mirrors the projects into the index

    const fs::path thumbs = db::thumbs_dir(root);
    fs::create_directories(thumbs);
    std::string caption;
    while (caption.size() < 300) caption += "harbour at dawn, fishing boats, 晨光中的港口 ";
    for (int i = 0; i < count; ++i) {
        models::VaultAssetMetaV1 m;
        char id[32];
        std::snprintf(id, sizeof id, "ast_%026d", i);
        m.id = id;
        m.root_asset_id = m.id;
        m.origin_type = "ai_gen";
        m.media_type = "image";
        m.provider = i % 3 ? "chatgpt" : "midjourney";
        m.model = "image-model-2";
        m.file_name = "picture.png";
        m.mime_type = "image/png";
        m.sha256 = std::string(64, 'a');
        m.file_size = 120'000 + static_cast<std::uint64_t>(i);
        m.width = 1024;
        m.height = 768;
        m.dominant_hex = "#3366aa";
        m.palette = {"#3366aa", "#ffffff", "#000000"};
        m.extracted_text = caption;
        m.prompts.user_prompt = "a quiet harbour at dawn, variation " + std::to_string(i);
        m.prompts.revised_prompt = "A tranquil harbour at sunrise with fishing boats, soft golden light";
        if (i % 2 == 0) {
            m.source.external_conv_id = "conv-" + std::to_string(i / 20);
            m.source.conversation_title = "Harbour studies " + std::to_string(i / 20);
        }
        m.organization.title = "Harbour " + std::to_string(i);
        m.organization.tags = {"tag-" + std::to_string(i % 200), "tag-" + std::to_string((i * 7) % 200), "harbour"};
        if (i % 3 == 0) m.organization.project_id = "prj_" + std::to_string(i % 20);
        m.organization.rating = i % 6;
        if (i % 4 == 3) {
            char parent[32];
            std::snprintf(parent, sizeof parent, "ast_%026d", i - 1);
            m.root_asset_id = parent;
            m.origin_type = "ai_iterate";
            m.lineage_parents.push_back({parent, "ai_iterate"});
        }
        m.source_created_at = 1'700'000'000'000 + i;
        m.ingested_at = m.updated_at = m.source_created_at + 1;

        const fs::path dir = root / "assets" / std::to_string(2020 + i % 5) / "07" / m.id;
        fs::create_directories(dir);
        write_bytes(dir / "picture.png", "stored bytes of the picture");
        write_bytes(dir / "meta.json", models::sidecar_to_bytes(m));
        write_bytes(thumbs / (m.id + ".webp"), "thumbnail");
    }
}

}  // namespace brevonix::bench
