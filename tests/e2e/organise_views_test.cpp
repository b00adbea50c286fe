// The AI organising views driven from headless Chromium (organise-views.mjs) against the real
// program: the smart organise dialog, the assistant drawer and the workspace cockpit, over a
// vault of picture families made with libvips and a scripted model server.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "../../bench/generated_vault.h"
#include "common/atomic_write.h"
#include "common/ids.h"
#include "e2e/browser_script.h"
#include "media/vips_support.h"
#include "support/fake_vision_server.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;
using testing::FakeVisionServer;

// Smooth bands whose layout depends on the family, as 8-bit RGB.
vips::VImage family_picture(int family) {
    const int w = 480, h = 320;
    std::vector<std::uint8_t> px;
    px.reserve(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = family % 2 ? y : x, v = family % 2 ? x : y;
            const double s = 128 + 70 * std::sin(u * (0.015 + 0.01 * family) + family) + 40 * std::cos(v * 0.02 * (family + 1));
            const auto c = static_cast<std::uint8_t>(std::clamp(s, 0.0, 255.0));
            px.insert(px.end(), {c, static_cast<std::uint8_t>(255 - c), static_cast<std::uint8_t>(c / 2 + 60)});
        }
    return vips::VImage::new_from_memory(px.data(), px.size(), w, h, 3, VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

std::string jpeg_of(const vips::VImage& image, int quality) {
    void* buf = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(".jpg", &buf, &size, vips::VImage::option()->set("Q", quality));
    std::string out(static_cast<char*>(buf), size);
    g_free(buf);
    return out;
}

TEST(OrganiseViewsBrowser, DialogDrawerAndCockpitWorkAgainstTheRealCore) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "organise-views.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    FakeVisionServer server;
    server.on("/v1/models", [](const auto&) {
        return FakeVisionServer::Reply{200, "OK", R"({"object":"list","data":[{"id":"qwen2.5vl:7b"}]})"};
    });

    testing::TempDir home;
    ::setenv("BREVONIX_HOME", home.path().c_str(), 1);
    const fs::path vault = home / "Vault";
    (void)vault::ensure_vault_initialized(vault);
    media::ensure_vips();
    const std::int64_t now = vault::now_ms();
    int n = 0;
    for (int family = 0; family < 3; ++family) {
        const vips::VImage base = family_picture(family);
        const std::vector<std::pair<std::string, std::string>> variants = {
            {"picture.png", media::encode_png(base)},
            {"picture.jpg", jpeg_of(base, 70)},
            {"picture.png", media::encode_png(base.resize(0.6))},
            {"picture.jpg", jpeg_of((base * 1.1 + 12).cast(VIPS_FORMAT_UCHAR), 85)},
        };
        for (std::size_t v = 0; v < variants.size(); ++v, ++n) {
            const auto& [name, bytes] = variants[v];
            models::VaultAssetMetaV1 m;
            m.id = m.root_asset_id = fmt::format("ast_f{}v{}", family, v);
            m.origin_type = "ai_gen";
            m.media_type = "image";
            m.provider = "chatgpt";
            m.file_name = name;
            m.mime_type = name.ends_with(".png") ? "image/png" : "image/jpeg";
            m.sha256 = media::compute_sha256_hex(bytes);
            m.file_size = bytes.size();
            m.width = v == 2 ? 288 : 480;
            m.height = v == 2 ? 192 : 320;
            m.prompts.user_prompt = fmt::format("a cinematic product photo of a glass bottle on marble, family {}", family);
            m.organization.title = fmt::format("Family {} variant {}", family, v);
            m.organization.tags = {v % 2 ? "poster" : "Poster"};
            m.organization.rating = v == 0 ? 5 : 2;
            m.source_created_at = now - 3'600'000 * (n + 1);
            m.ingested_at = m.updated_at = m.source_created_at + 1;
            const fs::path dir = vault / "assets" / "2026" / "12" / m.id;
            fs::create_directories(dir);
            bench::write_bytes(dir / name, bytes);
            bench::write_bytes(dir / "meta.json", models::sidecar_to_bytes(m));
        }
    }
    (void)vault::ensure_vault_initialized(vault);
    models::AppPersistedConfig config;
    config.current_vault_path = vault.string();
    models::write_app_config(home / "config", config);

    const nlohmann::json fixture = {{"model_server", server.url("/v1/")}};
    const fs::path fixture_file = home / "fixture.json";
    testing::write_file(fixture_file, fixture.dump());
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), fixture_file.string()}),
              0);
}

}  // namespace
}  // namespace brevonix
