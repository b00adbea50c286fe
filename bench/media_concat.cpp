// Joining two matching clips losslessly as the studio does it (probe, concat demuxer with a
// stream copy whose index is written at the front, the joined file stored as a new version in a
// real vault) against
// plain `ffmpeg -f concat -safe 0 -i list -c copy out.mp4` on the same clips in the same run.
//
//   bench_media_concat [runs]      default: 3 (the best run of each is reported)
//
// BENCH_CONCAT_MIB sets the size of the two clips together (default 1024). The clips are made
// once by looping a short high-bit-rate H.264 clip with a stream copy. Target: the studio's
// join at least at 80 % of the plain join's speed (plain time / studio time >= 0.8). Exits 2
// when the target is missed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/edit_versions.h"
#include "commands/media_edits.h"
#include "common/atomic_write.h"
#include "common/child_process.h"
#include "db/open.h"
#include "editing/media_concat.h"
#include "ingest/ingest_core.h"
#include "media/media_probe.h"
#include "vault/layout.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void ffmpeg(const fs::path& program, std::vector<std::string> args) {
    args.insert(args.begin(), {"-y", "-hide_banner", "-loglevel", "error"});
    platform::ChildOptions options;
    options.inherit_output = true;
    if (!platform::run_child(program, args, options).succeeded()) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }
}

// A clip of about `mib` MiB: a ten-second 720p H.264 clip with sound at a high bit rate,
// repeated by a stream copy.
void make_clip(const fs::path& program, const fs::path& seed, const fs::path& out, std::uintmax_t mib) {
    const std::uintmax_t seed_size = fs::file_size(seed);
    const auto loops = std::max<std::uintmax_t>(1, mib * 1024 * 1024 / seed_size) - 1;
    ffmpeg(program, {"-stream_loop", std::to_string(loops), "-i", seed.string(), "-c", "copy", out.string()});
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* size_env = std::getenv("BENCH_CONCAT_MIB");
    const std::uintmax_t total_mib = size_env ? std::max(8L, std::atol(size_env)) : 1024;
    const auto program = media_multimodal::find_media_binary("ffmpeg");
    if (!program) {
        std::fprintf(stderr, "ffmpeg is required\n");
        return 1;
    }

    char tmpl[] = "/tmp/bench-media-concat-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path work = tmpl;
    ::setenv("BREVONIX_HOME", (work / "home").c_str(), 1);
    const fs::path root = work / "vault";
    (void)vault::ensure_vault_initialized(root);

    const fs::path seed = work / "seed.mp4";
    ffmpeg(*program, {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=10", "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=10", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "40M",
                      "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", seed.string()});
    const fs::path a = work / "a.mp4", b = work / "b.mp4";
    make_clip(*program, seed, a, total_mib / 2);
    make_clip(*program, seed, b, total_mib / 2);
    const double clip_mib = static_cast<double>(fs::file_size(a) + fs::file_size(b)) / (1024.0 * 1024.0);

    std::vector<std::string> ids;
    {
        auto db = db::open_vault_db(root);
        for (const fs::path& clip : {a, b}) {
            models::IngestAssetPayload p;
            p.provider = "bench";
            p.origin_type = "ai_gen";
            p.file_name = clip.filename().string();
            ids.push_back(vault::ingest_asset_file_with_edge_override(root, db, p, clip, std::nullopt).asset_id);
        }
    }
    std::vector<fs::path> stored;
    {
        auto db = db::open_vault_db(root);
        for (const auto& id : ids)
            stored.push_back(db::get_asset_detail(db, root, id, 0, "").file_abs_path);
    }
    const fs::path list = work / "list.txt";
    {
        std::FILE* f = std::fopen(list.c_str(), "w");
        std::fputs(vault_editing::concat_list_text(stored).c_str(), f);
        std::fclose(f);
    }

    double plain = 1e9, studio = 1e9, studio_render = 1e9;
    for (int run = 0; run < runs; ++run) {
        const fs::path out = work / "plain.mp4";
        auto t = Clock::now();
        ffmpeg(*program, {"-f", "concat", "-safe", "0", "-i", list.string(), "-c", "copy", out.string()});
        plain = std::min(plain, seconds_since(t));
        fs::remove(out);

        // The join alone (probe, demuxer run with the index at the front), then the
        // whole command with storing the new version.
        t = Clock::now();
        {
            std::vector<vault_editing::ProbedVideoSpec> specs;
            for (const auto& p : stored) specs.push_back(vault_editing::probe_video_stream_spec(p));
            const auto render = vault_editing::render_concat(*program, stored, specs, 0, "tsk_bench_render", nullptr);
            if (!render.lossless) {
                std::fprintf(stderr, "the clips were not joined losslessly\n");
                return 1;
            }
        }
        studio_render = std::min(studio_render, seconds_since(t));

        auto db = db::open_vault_db(root);
        t = Clock::now();
        const auto detail = vault_editing::concat_video_assets({root, 0, ""}, db, ids, "bench " + std::to_string(run),
                                                               "tsk_bench", nullptr);
        studio = std::min(studio, seconds_since(t));
        if (detail.item.user_prompt.value_or("").find("无损直拼") == std::string::npos) {
            std::fprintf(stderr, "the command did not join losslessly\n");
            return 1;
        }
        // Each run stores the same bytes; the next one must store them again, not find them.
        SQLite::Statement del(db, "DELETE FROM assets WHERE id = ?1");
        del.bind(1, detail.item.id);
        del.exec();
        fs::remove_all(fs::path(detail.file_abs_path).parent_path());
    }

    // Where the command's time goes: each step once more on its own, in the command's order.
    double t_probe = 0, t_join = 0, t_hash = 0, t_flush = 0, t_store = 0;
    {
        auto t = Clock::now();
        std::vector<vault_editing::ProbedVideoSpec> specs;
        for (const auto& p : stored) specs.push_back(vault_editing::probe_video_stream_spec(p));
        t_probe = seconds_since(t);
        t = Clock::now();
        auto render = vault_editing::render_concat(*program, stored, specs, 0, "tsk_bench_parts", nullptr,
                                                   vault::vault_working_folder(root));
        t_join = seconds_since(t);
        t = Clock::now();
        (void)media::compute_file_sha256_hex(render.output.file);
        t_hash = seconds_since(t);
        t = Clock::now();
        media::flush_file(render.output.file);
        t_flush = seconds_since(t);
        auto db = db::open_vault_db(root);
        vault_editing::DerivedVersion version;
        version.file_name = "concat_2clips.mp4";
        version.mime_type = "video/mp4";
        version.media_type = "video";
        version.edge_type = "cross_modal_derive";
        t = Clock::now();
        (void)vault_editing::ingest_derived_edit_version_file(root, db, ids.front(), render.output.file, version);
        t_store = seconds_since(t);
    }

    const double ratio = plain / studio;
    std::printf("clips: 2, %.0f MiB together, best of %d runs\n", clip_mib, runs);
    std::printf("plain ffmpeg concat -c copy:            %.2f s (%.0f MiB/s)\n", plain, clip_mib / plain);
    std::printf("studio join (probe, copy, index first): %.2f s (%.0f MiB/s)\n", studio_render, clip_mib / studio_render);
    std::printf("studio command incl. stored version:    %.2f s (%.0f MiB/s)\n", studio, clip_mib / studio);
    std::printf("breakdown: probe %.2f s, join %.2f s, hash %.2f s, flush %.2f s, store (hash again, move, poster,\n"
                "           probe, rows) %.2f s\n",
                t_probe, t_join, t_hash, t_flush, t_store);
    std::printf("speed against plain: %.2f (target >= 0.80)\n", ratio);
    fs::remove_all(work);
    return ratio >= 0.8 ? 0 : 2;
}
