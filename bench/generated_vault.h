#pragma once
// A generated vault of image sidecars for the benchmarks, thumbnails already in the cache.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/cache_dir.h"
#include "ingest/thumbnails.h"
#include "models/app_config.h"
#include "models/asset_meta.h"
#include "models/vault_manifest.h"
#include "vault/layout.h"
#include "vault/sample_project.h"

namespace brevonix::bench {

namespace fs = std::filesystem;

inline void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

struct GeneratedVaultOptions {
    int count = 0;
    // Real pictures: PNG originals and WebP thumbnails in eight shapes and three colourings,
    // each drawn once and hard-linked into the other assets of its kind. Without them the
    // files hold placeholder bytes, which is all the index needs.
    bool pictures = false;
    // One asset in four a new version of the asset before it.
    bool versions = true;
    // Thumbnails in the cache; without them the first open of the vault makes them.
    bool thumbnails = true;
    // Of every hundred assets, this many are images; the others are short text notes.
    int image_percent = 100;
};

namespace detail {

struct PictureKind {
    int width;
    int height;
    vault::Rgb8 a, b, c;
};

inline PictureKind picture_kind(int k) {
    static constexpr int kShapes[8][2] = {{640, 480}, {480, 640}, {600, 600}, {704, 396},
                                          {396, 704}, {660, 440}, {440, 660}, {768, 320}};
    static constexpr vault::Rgb8 kColours[3][3] = {{{22, 58, 112}, {238, 170, 96}, {250, 240, 220}},
                                                   {{18, 84, 66}, {200, 224, 120}, {40, 40, 40}},
                                                   {{96, 30, 70}, {120, 190, 230}, {255, 255, 255}}};
    const auto& shape = kShapes[k % 8];
    const auto& colours = kColours[(k / 8) % 3];
    return {shape[0], shape[1], colours[0], colours[1], colours[2]};
}
inline constexpr int kPictureKinds = 24;

inline std::string asset_id(int i) {
    char id[32];
    std::snprintf(id, sizeof id, "ast_%026d", i);
    return id;
}

inline fs::path asset_dir(const fs::path& root, int i) {
    return root / "assets" / std::to_string(2020 + i % 5) / "07" / asset_id(i);
}

// Draws the picture of each kind and its thumbnail into the first asset of that kind, a few
// at a time (the lossless thumbnail encoder is the slow part).
inline void draw_pictures(const fs::path& root, const fs::path& thumbs, int kinds, bool thumbnails) {
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (int k = next++; k < kinds && !failed; k = next++) {
            const PictureKind kind = picture_kind(k);
            const fs::path dir = asset_dir(root, k);
            fs::create_directories(dir);
            write_bytes(dir / "picture.png",
                        vault::render_darkroom_specimen_png(static_cast<std::uint32_t>(kind.width),
                                                            static_cast<std::uint32_t>(kind.height), kind.a, kind.b,
                                                            kind.c, 0.3f + 0.05f * static_cast<float>(k % 8), 0.45f));
            if (thumbnails && !vault::write_image_thumbnail(dir / "picture.png", thumbs / (asset_id(k) + ".webp")))
                failed = true;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work);
    for (auto& t : threads) t.join();
    if (failed) throw std::runtime_error("generated vault: a picture could not be drawn");
}

// Links `target` to `first` (same content, no extra disk), copying where links are refused.
inline void link_or_copy(const fs::path& first, const fs::path& target) {
    std::error_code ec;
    fs::create_hard_link(first, target, ec);
    if (ec) fs::copy_file(first, target, fs::copy_options::overwrite_existing);
}

}  // namespace detail

// A library of generated images: tags from a pool of 200, one asset in three filed in a
// project, one in two captured from a conversation (ten assets a conversation), and with
// `versions` one in four a new version of the asset before it. The index's cache folder
// (thumbnails) follows BREVONIX_HOME.
inline void generate_vault(const fs::path& root, const GeneratedVaultOptions& options) {
    const int count = options.count;
    (void)vault::ensure_vault_initialized(root);
    models::update_vault_manifest(root, [](models::VaultManifestV1& m) {
        for (int p = 0; p < 20; ++p)
            m.projects.push_back({.id = "prj_" + std::to_string(p), .name = "Project " + std::to_string(p),
                                  .created_at = 1'700'000'000'000 + p});
    });
    (void)vault::ensure_vault_initialized(root);  // mirrors the projects into the index

    const fs::path thumbs = db::thumbs_dir(root);
    fs::create_directories(thumbs);
    if (options.pictures)
        detail::draw_pictures(root, thumbs, std::min(count, detail::kPictureKinds), options.thumbnails);
    std::string caption;
    while (caption.size() < 300) caption += "harbour at dawn, fishing boats, 晨光中的港口 ";
    for (int i = 0; i < count; ++i) {
        models::VaultAssetMetaV1 m;
        m.id = detail::asset_id(i);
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
        const detail::PictureKind kind = detail::picture_kind(i % detail::kPictureKinds);
        if (options.pictures) {
            m.width = static_cast<std::uint32_t>(kind.width);
            m.height = static_cast<std::uint32_t>(kind.height);
        }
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
        if (options.versions && i % 4 == 3) {
            const std::string parent = detail::asset_id(i - 1);
            m.root_asset_id = parent;
            m.origin_type = "ai_iterate";
            m.lineage_parents.push_back({parent, "ai_iterate"});
        }
        m.source_created_at = 1'700'000'000'000 + i;
        m.ingested_at = m.updated_at = m.source_created_at + 1;

        const fs::path dir = detail::asset_dir(root, i);
        fs::create_directories(dir);
        if (i % 100 >= options.image_percent) {
            m.media_type = "text";
            m.file_name = "notes.txt";
            m.mime_type = "text/plain";
            m.width = m.height = 0;
            m.palette.clear();
            m.dominant_hex.reset();
            const std::string note = "Notes on harbour " + std::to_string(i) + "\n" + caption;
            m.file_size = note.size();
            write_bytes(dir / "notes.txt", note);
            write_bytes(dir / "meta.json", models::sidecar_to_bytes(m));
            continue;
        }
        const fs::path original = dir / "picture.png";
        const fs::path thumb = thumbs / (m.id + ".webp");
        if (!options.pictures) {
            write_bytes(original, "stored bytes of the picture");
            if (options.thumbnails) write_bytes(thumb, "thumbnail");
        } else if (i >= detail::kPictureKinds) {
            // The first asset of the same kind holds the files drawn for it.
            const int first = i % detail::kPictureKinds;
            detail::link_or_copy(detail::asset_dir(root, first) / "picture.png", original);
            if (options.thumbnails) detail::link_or_copy(thumbs / (detail::asset_id(first) + ".webp"), thumb);
        }
        if (options.pictures) m.file_size = fs::file_size(original);
        write_bytes(dir / "meta.json", models::sidecar_to_bytes(m));
    }
}

inline void generate_vault(const fs::path& root, int count) { generate_vault(root, GeneratedVaultOptions{.count = count}); }

// A private home ("config", caches) whose current vault is a generated one at `home / "Vault"`,
// already indexed, so that a program started with BREVONIX_HOME=home opens straight on it.
// Sets BREVONIX_HOME for this process. Returns the vault's folder.
inline fs::path generate_home_with_vault(const fs::path& home, const GeneratedVaultOptions& options) {
    ::setenv("BREVONIX_HOME", home.c_str(), 1);
    const fs::path vault = home / "Vault";
    generate_vault(vault, options);
    (void)vault::ensure_vault_initialized(vault);  // an empty index over sidecars is rebuilt
    models::AppPersistedConfig config;
    config.current_vault_path = vault.string();
    models::write_app_config(home / "config", config);
    return vault;
}

}  // namespace brevonix::bench
