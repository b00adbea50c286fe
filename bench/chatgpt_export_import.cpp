// Import of a chat export against the ingest of the same images. Generates an export folder of
// `conversations` (default 2,000) conversations with `per` (default 5) generated images each, half
// of whose files are in the export (distinct 320 x 240 PNGs under "dalle-generations/"), and
// conversation texts that make conversations.json the size of a real export; then, each in a
// child process of its own so that its peak memory is its own:
//   1. ingest: every present image read and handed to the ingest core of a fresh vault, with
//      the provider and file id the import gives it (the baseline);
//   2. import: the whole export imported into another fresh vault (every candidate: the present
//      ones stored, the missing ones queued).
// Targets: the import's rate of stored images at least 0.7 x the ingest's, and its peak resident
// memory under 3 x the size of conversations.json (its growth beyond what the ingest itself
// takes is printed too).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "child_measure.h"
#include "common/file_io.h"
#include "common/json_codec.h"
#include "db/open.h"
#include "imports/chatgpt_export_import.h"
#include "ingest/ingest_core.h"
#include "media/scratch_dir.h"
#include "photo_files.h"
#include "vault/layout.h"

using namespace brevonix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using codec::json;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    return 0;
}

std::string file_id(int conversation, int image) { return "file-bench" + std::to_string(conversation * 100 + image) + "x"; }

// One conversation: a prompt, a long assistant answer and `per` image replies in a chain.
json conversation(int c, int per) {
    const double t = 1'700'000'000 + c * 600.0;
    const std::string filler(1500, 'w');
    json mapping = json::object();
    mapping["u"] = {{"id", "u"}, {"parent", nullptr},
                    {"message", {{"id", "mu"}, {"author", {{"role", "user"}}}, {"create_time", t},
                                 {"content", {{"parts", {"draw poster number " + std::to_string(c)}}}}}}};
    std::string parent = "u";
    for (int k = 0; k < 16; ++k) {
        const std::string key = "t" + std::to_string(k);
        mapping[key] = {{"id", key}, {"parent", parent},
                        {"message", {{"id", "m" + key}, {"author", {{"role", "assistant"}}}, {"create_time", t + 1 + k},
                                     {"content", {{"parts", {filler}}}}}}};
        parent = key;
    }
    for (int i = 0; i < per; ++i) {
        const std::string key = "i" + std::to_string(i);
        mapping[key] = {{"id", key}, {"parent", parent},
                        {"message", {{"id", "m" + key}, {"author", {{"role", "tool"}, {"name", "dalle.text2im"}}},
                                     {"create_time", t + 100 + i},
                                     {"content", {{"parts", {{{"content_type", "image_asset_pointer"},
                                                              {"asset_pointer", "file-service://" + file_id(c, i)},
                                                              {"width", 320}, {"height", 240}}}}}}}}};
        parent = key;
    }
    return {{"conversation_id", "conv-" + std::to_string(c)}, {"title", "Poster " + std::to_string(c)},
            {"create_time", t}, {"mapping", mapping}};
}

struct Measured {
    double seconds = 0;
    long rss_before_kib = 0;
    long stored = 0;
    long missing = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int conversations = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int per = argc > 2 ? std::atoi(argv[2]) : 5;
    auto scratch = media::ScratchDir::create();
    if (!scratch || conversations <= 0 || per <= 0) return 2;
    const fs::path root = scratch->path();
    const fs::path source = root / "export";
    ::setenv("BREVONIX_HOME", (root / "home").c_str(), 1);
    std::printf("load %s\n", bench::load_average().c_str());

    // The fixtures, in a child: the parent starts no thread, so that it may fork the others.
    const auto start = Clock::now();
    bench::in_child<int>([&] {
        fs::create_directories(source / "dalle-generations");
        json all = json::array();
        for (int c = 0; c < conversations; ++c) all.push_back(conversation(c, per));
        std::ofstream(source / "conversations.json") << all.dump();
        const fs::path pictures = root / "pictures";
        fs::create_directories(pictures);
        const int present = conversations * per / 2;
        bench::generate_small_pngs(pictures, present);
        int n = 0;
        for (int c = 0; c < conversations; ++c)
            for (int i = 0; i < per; ++i) {
                if ((c * per + i) % 2 == 1) continue;
                fs::rename(pictures / ("small-" + std::to_string(n++) + ".png"),
                           source / "dalle-generations" / (file_id(c, i) + "-image.png"));
            }
        return n;
    });
    const auto doc_bytes = fs::file_size(source / "conversations.json");
    std::printf("export: %d conversations, %d images (half present), conversations.json %.1f MB, made in %.1f s\n",
                conversations, conversations * per, static_cast<double>(doc_bytes) / 1e6, seconds_since(start));

    const auto [ingest, ingest_peak_mb] = bench::in_child<Measured>([&] {
        const fs::path vault_root = root / "vault-ingest";
        (void)vault::ensure_vault_initialized(vault_root);
        SQLite::Database db = db::open_vault_db(vault_root);
        Measured m;
        m.rss_before_kib = status_kib("VmRSS:");
        const auto t0 = Clock::now();
        for (const auto& entry : fs::directory_iterator(source / "dalle-generations")) {
            models::IngestAssetPayload p;
            p.provider = "chatgpt";
            p.origin_type = "ai_gen";
            p.external_file_id = entry.path().stem().string();
            p.mime_type = "image/png";
            const std::string bytes = read_file_bytes(entry.path());
            if (!vault::ingest_asset_bytes_with_edge_override(vault_root, db, p, bytes, std::nullopt).deduplicated) ++m.stored;
        }
        m.seconds = seconds_since(t0);
        return m;
    });
    const auto [imported, import_peak_mb] = bench::in_child<Measured>([&] {
        const fs::path vault_root = root / "vault-import";
        (void)vault::ensure_vault_initialized(vault_root);
        SQLite::Database db = db::open_vault_db(vault_root);
        Measured m;
        m.rss_before_kib = status_kib("VmRSS:");
        const auto t0 = Clock::now();
        chatgpt_export::ChatGptExportImportOptions options;
        options.source_path = source.string();
        const auto report = chatgpt_export::import_chatgpt_export(vault_root, db, options, nullptr);
        m.seconds = seconds_since(t0);
        m.stored = static_cast<long>(report.added);
        m.missing = static_cast<long>(report.missing_remote);
        return m;
    });

    const double ingest_rate = static_cast<double>(ingest.stored) / ingest.seconds;
    const double import_rate = static_cast<double>(imported.stored) / imported.seconds;
    const double growth_mb = import_peak_mb - static_cast<double>(imported.rss_before_kib) / 1024.0;
    const double ingest_growth_mb = ingest_peak_mb - static_cast<double>(ingest.rss_before_kib) / 1024.0;
    const double peak_ratio = import_peak_mb * 1024 * 1024 / static_cast<double>(doc_bytes);
    std::printf("ingest: %ld images in %.2f s (%.1f / s), peak %.0f MB, growth %.0f MB\n", ingest.stored, ingest.seconds,
                ingest_rate, ingest_peak_mb, ingest_growth_mb);
    std::printf("import: %ld stored, %ld queued in %.2f s (%.1f stored / s), peak %.0f MB, growth %.0f MB\n", imported.stored,
                imported.missing, imported.seconds, import_rate, import_peak_mb, growth_mb);
    std::printf("import rate / ingest rate = %.2f (target >= 0.7)\n", import_rate / ingest_rate);
    std::printf("import peak / conversations.json = %.2f (target < 3); growth beyond the ingest's own: %.0f MB\n",
                peak_ratio, growth_mb - ingest_growth_mb);
    return (import_rate / ingest_rate >= 0.7 && peak_ratio < 3.0) ? 0 : 1;
}
