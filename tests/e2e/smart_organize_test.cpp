// The AI organiser's commands against the real core in headless Chromium (smart-organize.mjs):
// settings read, changed and tried against a scripted model server on 127.0.0.1, the batch
// text recognition over real pictures, an organise plan that asks the model, its application
// as one undo step and the undo itself, all through the page's bridge.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/fake_vision_server.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;
using testing::FakeVisionServer;

// An image whose title says nothing, made from one of the generated pictures.
void add_generic_picture(const fs::path& vault) {
    fs::path picture;
    for (const auto& e : fs::recursive_directory_iterator(vault / "assets"))
        if (e.path().filename() == "picture.png") {
            picture = e.path();
            break;
        }
    ASSERT_FALSE(picture.empty());
    models::VaultAssetMetaV1 m = models::read_sidecar(picture.parent_path() / "meta.json");
    m.id = m.root_asset_id = "ast_generic";
    m.organization = {};
    m.organization.title = "IMG_0001.png";
    m.prompts.user_prompt.reset();
    m.source = {};
    m.lineage_parents.clear();
    m.source_created_at = 1'900'000'000'000;
    m.ingested_at = m.updated_at = m.source_created_at + 1;
    const fs::path dir = vault / "assets" / "2030" / "03" / m.id;
    fs::create_directories(dir);
    fs::copy_file(picture, dir / m.file_name);
    bench::write_bytes(dir / "meta.json", models::sidecar_to_bytes(m));
}

TEST(SmartOrganizeBrowser, SettingsPlanAndApplicationAnswerThroughTheRealCore) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "smart-organize.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    FakeVisionServer server;
    server.on("/v1/models", [](const auto&) {
        return FakeVisionServer::Reply{200, "OK", R"({"object":"list","data":[{"id":"qwen2.5vl:7b"}]})"};
    });
    server.on("/v1/chat/completions", [](const auto&) {
        return FakeVisionServer::Reply{
            200, "OK",
            FakeVisionServer::completion(
                R"({"title":"黄昏港湾","tags":["#海报","e2e"],"caption":"黄昏时分的港湾","reason":"模型判断"})")};
    });

    testing::TempDir home;
    ::setenv("BREVONIX_HOME", home.path().c_str(), 1);
    const fs::path vault = home / "Vault";
    bench::generate_vault(vault, bench::GeneratedVaultOptions{.count = 2, .pictures = true, .versions = false});
    add_generic_picture(vault);
    (void)vault::ensure_vault_initialized(vault);
    models::AppPersistedConfig config;
    config.current_vault_path = vault.string();
    models::write_app_config(home / "config", config);

    const nlohmann::json fixture = {{"vault", vault.string()}, {"model_server", server.url("/v1/")}};
    const fs::path fixture_file = home / "fixture.json";
    testing::write_file(fixture_file, fixture.dump());
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), fixture_file.string()}),
              0);

    // The key went to the server as the bearer header and nowhere else.
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    std::size_t completions = 0;
    for (const auto& r : requests) {
        EXPECT_EQ(r.header("Authorization"), "Bearer sk-e2e-secret-key") << r.path;
        EXPECT_EQ(r.body.find("sk-e2e-secret-key"), std::string::npos);
        completions += r.path == "/v1/chat/completions";
    }
    EXPECT_EQ(completions, 3u);
    const std::string settings = testing::read_file(home / "config" / "smart_ai.json");
    EXPECT_NE(settings.find("sk-e2e-secret-key"), std::string::npos);
    EXPECT_EQ(fs::status(home / "config" / "smart_ai.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace brevonix
