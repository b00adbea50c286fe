// A save in an external editor becoming the next version: a vault with one picture, the
// picture checked out to its working copy with the studio's own settling rule, and ten saves
// (each a write beside the file and a rename over it, as editors save) timed from the rename
// to the "vault://assets-updated" event. Budget: every save within 1 s.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/editors.h"
#include "core/core_services.h"
#include "db/open.h"
#include "ingest/ingest_core.h"
#include "media/scratch_dir.h"
#include "media/vips_support.h"
#include "platform/desktop.h"
#include "services/editor_watch.h"
#include "vault/layout.h"

using namespace brevonix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Events : app::EventSink {
    void emit(std::string_view event, const codec::json&) override {
        if (event != "vault://assets-updated") return;
        std::lock_guard lock(mu);
        ++added;
        cv.notify_all();
    }
    std::mutex mu;
    std::condition_variable cv;
    int added = 0;
};

struct NoDesktop : platform::Desktop {
    void open_uri(const std::string&) override {}
    void open_path(const fs::path&) override {}
    void reveal(const fs::path&) override {}
};

std::string picture(int shade) {
    media::ensure_vips();
    auto image = vips::VImage::black(640, 480)
                     .new_from_image(std::vector<double>{double(shade % 256), 90, 160})
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return media::encode_png(image);
}

}  // namespace

int main() {
    auto scratch = media::ScratchDir::create();
    ::setenv("BREVONIX_HOME", (scratch->path() / "home").c_str(), 1);
    const fs::path vault = scratch->path() / "vault";
    (void)vault::ensure_vault_initialized(vault);
    std::string original;
    {
        SQLite::Database db = db::open_vault_db(vault);
        models::IngestAssetPayload p;
        p.provider = "chatgpt";
        p.file_name = "picture.png";
        original = vault::ingest_asset_bytes_with_edge_override(vault, db, p, picture(0), std::nullopt).asset_id;
    }

    Events events;
    NoDesktop desktop;
    editors::EditorWatchRegistry registry;
    const std::vector<editors::DetectedEditor> detected;
    vault::EditorEnvironment env{registry, events, desktop, detected};
    const fs::path working = vault::checkout_and_watch({vault, original, std::nullopt, std::nullopt}, env);

    std::vector<double> ms;
    for (int i = 1; i <= 10; ++i) {
        const std::string bytes = picture(i * 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(900));  // past the gap between imports
        const fs::path part = working.string() + ".part";
        std::ofstream(part, std::ios::binary) << bytes;
        const auto t0 = Clock::now();
        fs::rename(part, working);
        std::unique_lock lock(events.mu);
        if (!events.cv.wait_for(lock, std::chrono::seconds(10), [&] { return events.added == i; })) {
            std::printf("save %d was not taken back\n", i);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    registry.clear_all();
    std::sort(ms.begin(), ms.end());
    const bool ok = ms.back() < 1000;
    std::printf("%-28s median %.0f ms, slowest %.0f ms (limit 1000)  %s\n", "editor save to version", ms[ms.size() / 2],
                ms.back(), ok ? "ok" : "FAIL");
    return ok ? 0 : 1;
}
