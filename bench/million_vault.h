#pragma once
// A library at the scale the studio promises to stay instant at: sidecars, stored files and
// thumbnails of `count` assets (70 % images, the rest spread evenly over twelve other kinds;
// about 2 KB of extracted text each; 35 % in lineage families of 2 to 6 members; 16 projects;
// 150 tags), written by all cores and kept between runs.
//
// Two shapes: the light one (0-3 tags, a third of the assets in one of 16 flat projects, a
// conversation per ten assets for half of them) and the realistic one, the shape of a working
// user's library: 2-6 tags of 153 per asset, 16 projects nested three deep of which an asset
// belongs to one (55 %) and often a second (20 %), every asset from one of some 83,000
// conversations (per million).
//
// Every asset is a pure function of its number, so the threads share nothing but the family
// plan drawn first. The stored files and thumbnails carry placeholder bytes: the rebuild and
// the queries only ask that they exist. They are hard links to a few shared files (a file
// takes at most 60,000 links here), so a million assets cost two million inodes, not four.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/cache_dir.h"
#include "models/app_config.h"
#include "models/asset_meta.h"
#include "models/vault_manifest.h"
#include "vault/layout.h"

namespace brevonix::bench::million {

namespace fs = std::filesystem;

constexpr int kProjects = 16;
constexpr int kTags = 150;
constexpr int kRealisticTags = 153;

enum class Shape { Light, Realistic };

// The realistic shape's project tree: prj_0-3 at the top, two children each (prj_4-11), and a
// grandchild under each of prj_4, 6, 8 and 10 (prj_12-15).
inline std::optional<std::string> realistic_parent(int p) {
    if (p < 4) return std::nullopt;
    if (p < 12) return "prj_" + std::to_string((p - 4) / 2);
    return "prj_" + std::to_string(4 + (p - 12) * 2);
}
constexpr std::size_t kTextBytes = 2048;
constexpr int kLinksPerFile = 60'000;

// A word that only one asset in 50,000 carries in its extracted text, and one nearly every
// asset carries: the two ends of a free-text search.
constexpr const char* kRareWord = "quillwort";
constexpr const char* kCommonWord = "harbour";
constexpr int kRareEvery = 50'000;

struct Kind {
    const char* media_type;
    const char* file_name;
    const char* mime_type;
};

inline const Kind& kind_of(unsigned roll) {
    static const Kind kImage{"image", "picture.png", "image/png"};
    static const Kind kOthers[] = {
        {"video", "clip.mp4", "video/mp4"},
        {"audio", "track.mp3", "audio/mpeg"},
        {"document", "paper.pdf", "application/pdf"},
        {"presentation", "deck.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"spreadsheet", "sheet.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"diagram", "flow.mmd", "text/plain"},
        {"subtitle", "lines.srt", "application/x-subrip"},
        {"archive", "bundle.zip", "application/zip"},
        {"model3d", "mesh.glb", "model/gltf-binary"},
        {"svg", "shape.svg", "image/svg+xml"},
        {"html", "page.html", "text/html"},
        {"code", "tool.py", "text/x-python"},
    };
    if (roll % 100 < 70) return kImage;
    return kOthers[(roll / 100) % std::size(kOthers)];
}

inline std::string asset_id(int i) {
    char id[32];
    std::snprintf(id, sizeof id, "ast_%026d", i);
    return id;
}

// Spread over five years and twelve months, so no month folder holds more than some 17,000.
inline fs::path asset_dir(const fs::path& vault, int i) {
    const int mo = 1 + (i / 5) % 12;
    const char month[3] = {static_cast<char>('0' + mo / 10), static_cast<char>('0' + mo % 10), 0};
    return vault / "assets" / std::to_string(2020 + i % 5) / month / asset_id(i);
}

// Pronounceable words from syllables: some 4,000 distinct ones, so the full-text index sees
// text with the spread of real prose rather than a handful of repeated words.
inline const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> words = [] {
        static const char* const kSyllables[] = {"ka", "lo", "mi", "ren", "sta", "vol", "dri", "qua", "ne", "tor",
                                                 "bel", "sun", "fi", "gra", "po", "lux", "ter", "an", "cho", "wil"};
        std::vector<std::string> out;
        std::mt19937 rng(7);
        while (out.size() < 4'000) {
            std::string w;
            const int n = 2 + static_cast<int>(rng() % 3);
            for (int s = 0; s < n; ++s) w += kSyllables[rng() % std::size(kSyllables)];
            out.push_back(std::move(w));
        }
        return out;
    }();
    return words;
}

// For each asset, the asset it continues (its previous family member), or -1 for a family's
// first member and for assets outside any family. Families of 2 to 6 hold 35 % of assets.
inline std::vector<int> family_plan(int count) {
    std::vector<int> parent(static_cast<std::size_t>(count), -1);
    std::mt19937 rng(20261215);
    // A family starts at one slot in 8.44 (mean size 4): 4q / (4q + 1 - q) = 0.35.
    int i = 0;
    while (i < count) {
        if (rng() % 10'000 < 1'186) {
            const int size = 2 + static_cast<int>(rng() % 5);
            for (int m = 1; m < size && i + m < count; ++m) parent[static_cast<std::size_t>(i + m)] = i + m - 1;
            i += size;
        } else {
            ++i;
        }
    }
    return parent;
}

// Each asset's family's first member (itself outside any family).
inline std::vector<int> family_roots(const std::vector<int>& parents) {
    std::vector<int> roots(parents.size());
    for (std::size_t i = 0; i < parents.size(); ++i)
        roots[i] = parents[i] < 0 ? static_cast<int>(i) : roots[static_cast<std::size_t>(parents[i])];
    return roots;
}

inline std::string hex_colour(std::mt19937& rng) {
    char out[8];
    std::snprintf(out, sizeof out, "#%06x", static_cast<unsigned>(rng() & 0xFFFFFF));
    return out;
}

// `parent` and `root` as family_plan and family_roots give them.
inline models::VaultAssetMetaV1 asset_meta(int i, int parent, int root, Shape shape = Shape::Light) {
    std::mt19937 rng(static_cast<std::uint32_t>(i) * 2654435761u + 17u);
    const auto& words = vocabulary();
    const Kind& kind = kind_of(rng());
    models::VaultAssetMetaV1 m;
    m.id = asset_id(i);
    m.root_asset_id = m.id;
    m.origin_type = "ai_gen";
    m.media_type = kind.media_type;
    static const char* const kProviders[] = {"chatgpt", "midjourney", "gemini", "local", "kavrino", "web"};
    m.provider = kProviders[rng() % std::size(kProviders)];
    m.model = "model-" + std::to_string(rng() % 8);
    m.file_name = kind.file_name;
    m.mime_type = kind.mime_type;
    char sha[65];
    std::snprintf(sha, sizeof sha, "%064x", i);
    m.sha256 = sha;
    m.file_size = 10'000 + rng() % 5'000'000;
    if (std::string_view(kind.media_type) == "image") {
        m.width = 512 + rng() % 1536;
        m.height = 512 + rng() % 1536;
        m.dominant_hex = hex_colour(rng);
        m.palette = {*m.dominant_hex, hex_colour(rng), hex_colour(rng), hex_colour(rng)};
    }
    std::string text;
    text.reserve(kTextBytes + 16);
    if (i % kRareEvery == 123) text += std::string(kRareWord) + " ";
    while (text.size() < kTextBytes) {
        text += (rng() % 40 == 0) ? kCommonWord : words[rng() % words.size()];
        text.push_back(rng() % 12 == 0 ? '\n' : ' ');
    }
    m.extracted_text = std::move(text);
    m.prompts.user_prompt = "a " + words[rng() % words.size()] + " " + kCommonWord + " at dawn, study " +
                            std::to_string(i);
    if (rng() % 2) {
        m.source.external_conv_id = "conv-" + std::to_string(i / 10);
        m.source.conversation_title = "Session " + std::to_string(i / 10);
    }
    if (rng() % 4 == 0) m.organization.title = "Study " + std::to_string(i);
    for (unsigned t = 0, n = rng() % 4; t < n; ++t)
        m.organization.tags.push_back("tag-" + std::to_string(rng() % kTags));
    std::sort(m.organization.tags.begin(), m.organization.tags.end());
    m.organization.tags.erase(std::unique(m.organization.tags.begin(), m.organization.tags.end()),
                              m.organization.tags.end());
    if (rng() % 3 == 0) m.organization.project_id = "prj_" + std::to_string(rng() % kProjects);
    m.organization.rating = static_cast<std::int32_t>(rng() % 6);
    m.organization.is_favorite = rng() % 10 == 0;
    if (shape == Shape::Realistic) {
        m.source.external_conv_id = "conv-" + std::to_string(i / 12);
        m.source.conversation_title = "Session " + std::to_string(i / 12);
        m.organization.tags.clear();
        for (unsigned t = 0, n = 2 + rng() % 5; t < n; ++t)
            m.organization.tags.push_back("tag-" + std::to_string(rng() % kRealisticTags));
        std::sort(m.organization.tags.begin(), m.organization.tags.end());
        m.organization.tags.erase(std::unique(m.organization.tags.begin(), m.organization.tags.end()),
                                  m.organization.tags.end());
        m.organization.project_id.reset();
        if (rng() % 100 < 55) {
            const int first = static_cast<int>(rng() % kProjects);
            m.organization.project_id = "prj_" + std::to_string(first);
            if (rng() % 100 < 36)  // a fifth of all assets
                m.organization.project_ids = {"prj_" + std::to_string((first + 1 + rng() % (kProjects - 1)) % kProjects)};
        }
    }
    if (parent >= 0) {
        m.root_asset_id = asset_id(root);
        m.origin_type = "ai_iterate";
        m.lineage_parents.push_back({asset_id(parent), "ai_iterate"});
    }
    m.source_created_at = 1'600'000'000'000 + static_cast<std::int64_t>(i) * 1000;
    m.ingested_at = m.updated_at = m.source_created_at + 1;
    return m;
}

inline void write_whole(const fs::path& p, std::string_view bytes) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot write " + p.string());
    ::close(fd);
}

inline void link_to(const fs::path& shared, const fs::path& target) {
    if (::link(shared.c_str(), target.c_str()) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot link " + target.string());
}

struct Generated {
    fs::path home;   // BREVONIX_HOME of the library: its index and thumbnails live below it
    fs::path vault;
    double seconds = 0;  // 0 when an earlier run's library was reused
};

// The library of `count` assets below `dir` ("home-<count>", its vault "home-<count>/Vault";
// "home-real-<count>" for the realistic shape), generated on `threads` threads unless an earlier
// run completed it. Sets BREVONIX_HOME to its home. No index is made: the first rebuild makes it.
inline Generated library(const fs::path& dir, int count, unsigned threads, Shape shape = Shape::Light) {
    Generated g;
    g.home = dir / ((shape == Shape::Realistic ? "home-real-" : "home-") + std::to_string(count));
    g.vault = g.home / "Vault";
    ::setenv("BREVONIX_HOME", g.home.c_str(), 1);
    const fs::path done = g.home / "generated";
    if (fs::exists(done)) return g;
    const auto start = std::chrono::steady_clock::now();

    (void)vault::ensure_vault_initialized(g.vault);
    models::update_vault_manifest(g.vault, [shape](models::VaultManifestV1& m) {
        m.projects.clear();
        for (int p = 0; p < kProjects; ++p)
            m.projects.push_back({.id = "prj_" + std::to_string(p), .name = "Project " + std::to_string(p),
                                  .created_at = 1'600'000'000'000 + p,
                                  .parent_id = shape == Shape::Realistic ? realistic_parent(p) : std::nullopt});
    });
    (void)vault::ensure_vault_initialized(g.vault);  // mirrors the projects into the index, before any sidecar
    models::AppPersistedConfig config;
    config.current_vault_path = g.vault.string();
    models::write_app_config(g.home / "config", config);

    const fs::path thumbs = db::thumbs_dir(g.vault);
    const fs::path shared = g.home / "shared";
    fs::create_directories(thumbs);
    fs::create_directories(shared);
    const int groups = (count + kLinksPerFile - 1) / kLinksPerFile;
    for (int k = 0; k < groups; ++k) {
        write_whole(shared / ("stored-" + std::to_string(k)), "stored bytes of a generated asset");
        write_whole(shared / ("thumb-" + std::to_string(k)), "thumbnail bytes");
    }
    // The month folders first, so the threads only make asset folders.
    for (int y = 0; y < 5; ++y)
        for (int mo = 1; mo <= 12; ++mo) {
            const char month[3] = {static_cast<char>('0' + mo / 10), static_cast<char>('0' + mo % 10), 0};
            fs::create_directories(g.vault / "assets" / std::to_string(2020 + y) / month);
        }

    const std::vector<int> parents = family_plan(count);
    const std::vector<int> roots = family_roots(parents);
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        try {
            for (int begin = next.fetch_add(512); begin < count && !failed; begin = next.fetch_add(512)) {
                for (int i = begin; i < std::min(count, begin + 512); ++i) {
                    const models::VaultAssetMetaV1 m = asset_meta(i, parents[static_cast<std::size_t>(i)], roots[static_cast<std::size_t>(i)], shape);
                    const fs::path folder = asset_dir(g.vault, i);
                    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
                        throw std::runtime_error("cannot make " + folder.string());
                    const std::string group = std::to_string(i / kLinksPerFile);
                    link_to(shared / ("stored-" + group), folder / m.file_name);
                    link_to(shared / ("thumb-" + group), thumbs / (m.id + ".webp"));
                    write_whole(folder / models::kSidecarFileName, models::sidecar_to_bytes(m));
                }
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "generation failed: %s\n", e.what());
            failed = true;
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(1u, threads); ++t) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    if (failed) throw std::runtime_error("the generated library is incomplete");
    ::sync();
    write_whole(done, std::to_string(count));
    g.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return g;
}

}  // namespace brevonix::bench::million
