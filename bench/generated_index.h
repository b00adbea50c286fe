/*
 * Builds one large SQLite index per process and hands it to the benchmarks by reference. The first
 * call of library() chooses the folder, writes the vault's manifest, sets BREVONIX_HOME and opens
 * the index; generate() then fills it, unless the index file was already there. All random values
 * come from one generator with a fixed seed, so the order of the draws is part of the data: an
 * added or moved draw changes every row after it.
 */
#pragma once
// The index behind a large library, shared by the index benchmarks: 100,000 assets (prompts
// on every asset, 4 KB of extracted text on the documents, a dominant colour and palette on
// each, 8,000 lineage families, 5,000 conversations, 40 projects, 200 tags) generated once
// into a temporary folder, or kept in BREVONIX_BENCH_DIR and reused on later runs.
#include <SQLiteCpp/SQLiteCpp.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/color.h"
#include "common/color_family.h"
#include "db/asset_texts.h"
#include "db/cache_dir.h"
#include "db/open.h"

namespace brevonix::bench {

namespace fs = std::filesystem;

// A library kept in BREVONIX_BENCH_DIR is not regenerated when these numbers change; its folder
// has to be deleted first.
constexpr int kAssets = 100'000;
constexpr int kProjects = 40;
constexpr int kConversations = 5'000;
constexpr int kTags = 200;

// Owns the folder under root: unless keep is set, the destructor deletes it with everything in it.
struct Library {
    fs::path root;
    fs::path vault;
    std::string detail_id;  // a member of a lineage family, with tags and a project
    // Numbers the vault folders that BM_FirstOpenInProcess creates, so that no name comes up twice
    // in a process.
    int first_opens = 0;
    bool keep = false;

    ~Library() {
        std::error_code ec;
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor, which would end the process.
        if (!keep) fs::remove_all(root, ec);
    }
};

// Draws with replacement, so words can repeat. A count of 0 gives an empty string; the word list
// must not be empty, as its size is the divisor.
inline std::string text_of(std::mt19937& rng, const std::vector<std::string>& words, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i) out.push_back(' ');
        out += words[rng() % words.size()];
    }
    return out;
}

// Keeps the low 24 bits and pads with zeros, so 0x1A2B becomes #001a2b. The buffer fits exactly:
// the hash sign, six digits and the terminator.
inline std::string random_hex(std::mt19937& rng) {
    char out[8];
    std::snprintf(out, sizeof out, "#%06x", static_cast<unsigned>(rng() & 0xFFFFFF));
    return out;
}

inline void generate(SQLite::Database& db, Library& lib) {
    std::mt19937 rng(20240611);
    const std::vector<std::string> words = {"harbour", "dawn",   "misty",  "lighthouse", "海报", "晨光",  "boats",
                                            "golden", "studio", "poster", "portrait",   "城市", "夜景",  "neon",
                                            "soft",   "light",  "ink",    "watercolour", "产品", "包装", "minimal"};
    const std::vector<std::string> providers = {"chatgpt", "midjourney", "gemini", "local", "kavrino", "web"};
    // One text shared by all documents. Each section is labelled with the offset it starts at, and
    // sections are added until the text has at least 4096 bytes.
    std::string manual;
    while (manual.size() < 4096) manual += "Section " + std::to_string(manual.size()) + ": " + text_of(rng, words, 12) + ". ";

    // A single transaction spares a commit per row; an exception before the commit rolls
    // everything back.
    SQLite::Transaction tx(db);
    {
        SQLite::Statement p(db, "INSERT INTO projects (id, name, sort_order, created_at, parent_id) VALUES (?1, ?1, ?2, 1, ?3)");
        for (int i = 0; i < kProjects; ++i) {
            // A reset keeps the old bindings, so the branches without a value must bind NULL
            // explicitly, here and in the asset loop.
            p.reset();
            p.bind(1, "prj_" + std::to_string(i));
            p.bind(2, i);
            // Makes a tree of three levels: 0 to 4 are roots, 5 to 19 sit under a root, 20 to 39
            // under 5 to 9. Project 23 goes under prj_8, which is under prj_3. A parent always has
            // the lower number, so its row exists first.
            if (i >= 5)
                p.bind(3, "prj_" + std::to_string(i % 5 + (i >= 20 ? 5 : 0)));
            else
                p.bind(3);
            p.exec();
        }
        db.exec("INSERT INTO categories (id, name, sort_order) VALUES ('cat_0', 'UI', 1), ('cat_1', 'Poster', 2), "
                "('cat_2', 'Photo', 3), ('cat_3', 'Docs', 4)");
        SQLite::Statement t(db, "INSERT INTO tags (id, name) VALUES (?1, ?2)");
        for (int i = 0; i < kTags; ++i) {
            t.reset();
            t.bind(1, "tag_" + std::to_string(i));
            // The number keeps names distinct once the 21 words run out: tag_0 is harbour-0 and
            // tag_21 is harbour-21.
            t.bind(2, words[i % words.size()] + "-" + std::to_string(i));
            t.exec();
        }
        SQLite::Statement c(db, "INSERT INTO conversations (id, provider, external_conv_id, title, canonical_url, "
                                "last_captured_at) VALUES (?1, 'chatgpt', ?1, ?2, 'https://chat/' || ?1, 0)");
        for (int i = 0; i < kConversations; ++i) {
            c.reset();
            c.bind(1, "cnv_" + std::to_string(i));
            c.bind(2, "Conversation " + std::to_string(i));
            c.exec();
        }
    }

    // Parameters are bound by number, not by position: ?17 fills all three timestamps, and ?22 is
    // not used.
    SQLite::Statement a(
        db,
        "INSERT INTO assets (id, root_asset_id, project_id, category_id, conversation_id, origin_type, "
        "provider, model, user_prompt, revised_prompt, file_rel_path, thumb_rel_path, mime_type, sha256, "
        "file_size, width, height, dominant_hex, palette_json, rating, is_favorite, is_archived, "
        "source_created_at, ingested_at, updated_at, title, asset_kind, color_family, ok_l, ok_a, ok_b, "
        "media_type, file_name, is_cover) VALUES (?1, ?2, ?3, ?4, ?5, 'ai_gen', ?6, "
        "'model-x', ?7, ?8, ?9, ?10, ?11, ?12, ?13, 1024, 768, ?24, ?25, "
        "?14, ?15, ?16, ?17, ?17, ?17, ?18, ?19, ?26, ?27, ?28, ?29, ?20, ?21, ?23)");
    // The three draws for an asset can hit the same tag; the repeat is ignored, leaving one to
    // three tags.
    SQLite::Statement tag(db, "INSERT OR IGNORE INTO asset_tags (asset_id, tag_id) VALUES (?1, ?2)");
    SQLite::Statement link(db, "INSERT OR IGNORE INTO asset_projects (asset_id, project_id) VALUES (?1, ?2)");
    SQLite::Statement edge(db, "INSERT INTO asset_edges (parent_asset_id, child_asset_id, edge_type, created_at) "
                               "VALUES (?1, ?2, 'ai_iterate', 1)");
    int i = 0;
    while (i < kAssets) {
        // About 30% of the assets sit in families of 2 to 6 members.
        const int family = (rng() % 10 < 3) ? 2 + static_cast<int>(rng() % 5) : 1;
        // Taken before the inner loop, which advances i. A family of four starting at 10 has root
        // ast_10, edges 10 to 11 to 12 to 13, and its cover on ast_13. The last family is cut
        // short at kAssets.
        const std::string root = "ast_" + std::to_string(i);
        for (int m = 0; m < family && i < kAssets; ++m, ++i) {
            const std::string id = "ast_" + std::to_string(i);
            // One draw decides path, MIME type and media type together: 0 to 4 is a document, 5 to
            // 9 a video, the other 90 percent images.
            const unsigned kind = rng() % 100;
            const bool doc = kind < 5;
            const bool video = kind >= 5 && kind < 10;
            a.reset();
            a.bind(1, id);
            a.bind(2, root);
            if (rng() % 10 < 6)
                a.bind(3, "prj_" + std::to_string(rng() % kProjects));
            else
                a.bind(3);
            a.bind(4, "cat_" + std::to_string(rng() % 4));
            if (rng() % 10 < 8)
                a.bind(5, "cnv_" + std::to_string(rng() % kConversations));
            else
                a.bind(5);
            a.bind(6, providers[rng() % providers.size()]);
            a.bind(7, text_of(rng, words, 20));
            a.bind(8, text_of(rng, words, 40));
            a.bind(9, "assets/" + id + "/" + id + (doc ? ".pdf" : video ? ".mp4" : ".png"));
            if (rng() % 20)
                a.bind(10, "thumbs/" + id + ".webp");
            else
                a.bind(10);
            a.bind(11, doc ? "application/pdf" : video ? "video/mp4" : "image/png");
            // Always 64 characters: 60 letters and a number from 1000 to 9999. Values repeat every
            // 9,000 assets, so ast_0 and ast_9000 share one.
            a.bind(12, std::string(60, 'a') + std::to_string(1000 + i % 9000));
            a.bind(13, static_cast<std::int64_t>(100'000 + rng() % 5'000'000));
            a.bind(14, static_cast<int>(rng() % 6));
            a.bind(15, rng() % 10 == 0 ? 1 : 0);
            a.bind(16, rng() % 20 == 0 ? 1 : 0);
            a.bind(17, static_cast<std::int64_t>(1'700'000'000'000LL + i * 1000LL));
            if (rng() % 4 == 0)
                a.bind(18, "Study " + std::to_string(i));
            else
                a.bind(18);
            a.bind(19, rng() % 100 == 0 ? "annotation_ref" : "primary");
            a.bind(20, doc ? "document" : video ? "video" : "image");
            a.bind(21, id + (doc ? ".pdf" : video ? ".mp4" : ".png"));
            // The last member of a family is its cover; an asset on its own gets 0.
            a.bind(23, m == family - 1 && family > 1 ? 1 : 0);
            // A dominant colour and a palette of three more, as the ingest stores them.
            const std::string dominant = random_hex(rng);
            // Dereferenced without a check, which relies on random_hex returning a hash sign and
            // six hex digits.
            const auto rgb = *query_dsl::parse_hex_rgb(dominant);
            const auto lab = query_dsl::srgb_to_oklab(rgb.r, rgb.g, rgb.b);
            a.bind(24, dominant);
            a.bind(25, "[\"" + dominant + "\",\"" + random_hex(rng) + "\",\"" + random_hex(rng) + "\",\"" +
                           random_hex(rng) + "\"]");
            a.bind(26, std::string(automation::classify_hex_color_family(dominant)));
            a.bind(27, static_cast<double>(lab.l));
            a.bind(28, static_cast<double>(lab.a));
            a.bind(29, static_cast<double>(lab.b));
            a.exec();
            if (doc) db::set_extracted_text(db, id, manual);
            for (int k = 0; k < 3; ++k) {
                tag.reset();
                tag.bind(1, id);
                tag.bind(2, "tag_" + std::to_string(rng() % kTags));
                tag.exec();
            }
            // This extra link is drawn independently of the project_id column, so it may name the
            // same project or be the only one.
            if (rng() % 10 == 0) {
                link.reset();
                link.bind(1, id);
                link.bind(2, "prj_" + std::to_string(rng() % kProjects));
                link.exec();
            }
            if (m > 0) {
                edge.reset();
                edge.bind(1, "ast_" + std::to_string(i - 1));
                edge.bind(2, id);
                edge.exec();
                // Takes the third member of the first family of four or more, which has both a
                // parent and a child edge unless kAssets cuts the family off.
                if (lib.detail_id.empty() && family >= 4 && m == 2) lib.detail_id = id;
            }
        }
    }
    tx.commit();
    // Has to follow the commit, as a checkpoint cannot run inside a write transaction. It moves
    // the log into the main file, whose size library() reports.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// BREVONIX_BENCH_DIR keeps the generated library there and reuses it on later runs.
inline Library& library() {
    // Runs once, on the first call; the static object is destroyed at process exit, and a
    // temporary folder goes with it.
    static Library lib = [] {
        Library l;
        if (const char* dir = std::getenv("BREVONIX_BENCH_DIR")) {
            l.root = dir;
            l.keep = true;
        } else {
            // A writable array, because mkdtemp replaces the X characters in place.
            char tmpl[] = "/tmp/brevonix-bench-XXXXXX";
            if (!::mkdtemp(tmpl)) std::abort();
            l.root = tmpl;
        }
        l.vault = l.root / "vault";
        fs::create_directories(l.vault);
        std::FILE* f = std::fopen((l.vault / "vault.json").c_str(), "w");
        // The cache folder of the index is named after this id, so a fixed id lets a later run
        // find the kept index.
        std::fputs(R"({"vault_id":"vlt_bench"})", f);
        std::fclose(f);
        ::setenv("BREVONIX_HOME", (l.root / "home").c_str(), 1);
        // Must be checked before the open below, which creates the file.
        const bool reuse = fs::exists(db::db_file_path(l.vault));
        const auto start = std::chrono::steady_clock::now();
        auto db = db::open_vault_db(l.vault);
        if (reuse) {
            // Ids sort as text here, so the asset can differ from the one generate() picked, but
            // it is the same on each reuse.
            l.detail_id = db.execAndGet("SELECT child_asset_id FROM asset_edges e JOIN assets a ON a.id = "
                                        "e.child_asset_id WHERE a.root_asset_id IN (SELECT root_asset_id FROM assets "
                                        "GROUP BY root_asset_id HAVING COUNT(*) >= 4) ORDER BY child_asset_id LIMIT 1")
                              .getString();
            return l;
        }
        generate(db, l);
        const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "generated %d assets in %.1f s (%.0f MB)\n", kAssets, secs,
                     static_cast<double>(fs::file_size(db::db_file_path(l.vault))) / 1e6);
        return l;
    }();
    return lib;
}

}  // namespace brevonix::bench
