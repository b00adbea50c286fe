// The AI organiser's two long passes over generated pictures, with the real text recogniser.
//
// 1. An organise plan over 80 candidates that asks the model, against a scripted model server
//    on 127.0.0.1 that answers each request after 1 s: only the first 15 candidates are sent,
//    so the plan is bounded by 15 s of waiting plus its own work. Measured twice: the first
//    plan also recognises the text of the 80 new images, the second finds it done.
//    Target: under 20 s.
// 2. The batch text recognition of 60 lettered pictures (1024 x 640, three lines of text),
//    with its time per image.
//
//   bench_smart_organize
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/atomic_write.h"
#include "db/open.h"
#include "media/vips_support.h"
#include "models/asset_meta.h"
#include "smart/ai_config.h"
#include "smart/organize_plan.h"
#include "smart/text_recognition.h"
#include "support/fake_vision_server.h"
#include "support/temp_dir.h"
#include "vault/layout.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string lettered_png(int index) {
    media::ensure_vips();
    const std::string words = "Spring Sale " + std::to_string(2020 + index % 7) + "\nAll posters 30% off\nstudio " +
                              std::to_string(index);
    vips::VImage ink = vips::VImage::text(words.c_str(), vips::VImage::option()->set("font", "Sans 36")->set("dpi", 96));
    ink = ink.embed(60, 60, 1024, 640);
    return media::encode_png((255 - ink).cast(VIPS_FORMAT_UCHAR));
}

// `count` picture assets, every one its own lineage root, written as file plus sidecar.
void write_pictures(const fs::path& vault, int count, bool lettered) {
    const std::string plain = lettered ? std::string() : lettered_png(0);
    for (int i = 0; i < count; ++i) {
        models::VaultAssetMetaV1 m;
        m.id = m.root_asset_id = "ast_bench_" + std::to_string(i);
        m.origin_type = "ai_gen";
        m.media_type = "image";
        m.provider = "chatgpt";
        m.file_name = "IMG_" + std::to_string(1000 + i) + ".png";
        m.mime_type = "image/png";
        m.sha256 = std::string(64, 'a');
        m.prompts.user_prompt = "a poster for a spring sale, variation " + std::to_string(i);
        m.source_created_at = 1'700'000'000'000 + i * 120'000;
        m.ingested_at = m.updated_at = m.source_created_at + 5;
        const fs::path dir = vault / "assets/2024/05" / m.id;
        fs::create_directories(dir);
        const std::string bytes = lettered ? lettered_png(i) : plain;
        m.file_size = bytes.size();
        media::write_atomic_impl(dir / m.file_name, bytes, false);
        media::write_atomic_impl(dir / "meta.json", models::sidecar_to_bytes(m), false);
    }
}

}  // namespace

int main() {
    testing::TempDir home;
    ::setenv("BREVONIX_HOME", (home / "home").c_str(), 1);

    {
        const fs::path vault = home / "plan-vault";
        write_pictures(vault, 80, false);
        (void)vault::ensure_vault_initialized(vault);
        testing::FakeVisionServer server;
        server.on("/v1/chat/completions", [](const testing::FakeVisionServer::Request&) {
            return testing::FakeVisionServer::Reply{
                200, "OK",
                testing::FakeVisionServer::completion(
                    R"({"title":"春季促销海报","tags":["海报","促销"],"caption":"春季促销","reason":"画面文字"})"),
                std::chrono::milliseconds(1000)};
        });
        smart_organize::SmartAiConfig config;
        config.enabled = true;
        config.base_url = server.url("/v1");
        smart_organize::write_smart_ai_config(home / "config", config);

        smart_organize::PlanContext context;
        context.vault_root = vault;
        context.config_dir = home / "config";
        context.port = 47831;
        context.media_key = "bench";
        const smart_organize::PlanRequest request{.scope = "recent", .use_vision_ai = true, .limit = 80};
        for (const char* run : {"first (recognises 80 new images)", "second (recognition done)"}) {
            const std::size_t before = server.count("/v1/chat/completions");
            const auto start = Clock::now();
            const auto plan = smart_organize::generate_smart_organize_plan(context, request);
            const double took = seconds_since(start);
            std::printf("plan, %s: %.2f s for %llu candidates, %zu model requests, %llu model answers, %zu proposals%s\n",
                        run, took, static_cast<unsigned long long>(plan.scanned_count),
                        server.count("/v1/chat/completions") - before,
                        static_cast<unsigned long long>(plan.ai_enriched_count), plan.proposals.size(),
                        took < 20.0 ? "" : "  (over the 20 s target)");
        }
    }

    {
        const fs::path vault = home / "ocr-vault";
        write_pictures(vault, 60, true);
        (void)vault::ensure_vault_initialized(vault);
        auto db = db::open_vault_db(vault);
        const auto start = Clock::now();
        const auto report = smart_organize::batch_run_vision_ocr(vault, db, 60);
        const double took = seconds_since(start);
        std::printf("text recognition of %llu images: %.2f s, %.0f ms per image, %llu with text, %llu left\n",
                    static_cast<unsigned long long>(report.scanned), took,
                    report.scanned ? 1000.0 * took / static_cast<double>(report.scanned) : 0.0,
                    static_cast<unsigned long long>(report.extracted_count),
                    static_cast<unsigned long long>(report.remaining));
    }
    return 0;
}
