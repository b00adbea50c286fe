// The library's organising vocabulary against the real core in headless Chromium
// (projects-automation.mjs): projects and categories made, edited and removed through the
// sidebar's own controls, and the commands without a control of their own (conversation
// assignment, tag merge, automation settings and the re-filing run) through the bridge.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

void add_tagged_asset(const fs::path& vault, const std::string& id, std::vector<std::string> tags,
                      const std::string& origin, const std::optional<std::string>& conversation,
                      std::int64_t created_at) {
    models::VaultAssetMetaV1 m;
    m.id = id;
    m.root_asset_id = id;
    m.origin_type = origin;
    m.media_type = "text";
    m.provider = "chatgpt";
    m.file_name = "note.txt";
    m.mime_type = "text/plain";
    m.sha256 = std::string(64, 'c');
    m.file_size = 5;
    m.organization.title = id;
    m.organization.tags = std::move(tags);
    if (conversation) {
        m.source.external_conv_id = *conversation;
        m.source.canonical_url = "https://chatgpt.com/c/" + *conversation;
    }
    m.source_created_at = created_at;
    m.ingested_at = m.updated_at = created_at + 1;
    const fs::path dir = vault / "assets" / "2024" / "06" / id;
    fs::create_directories(dir);
    bench::write_bytes(dir / m.file_name, "notes");
    bench::write_bytes(dir / "meta.json", models::sidecar_to_bytes(m));
}

TEST(ProjectsAutomationBrowser, EveryOrganisingCommandAnswersThroughTheRealCore) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "projects-automation.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    ::setenv("BREVONIX_HOME", home.path().c_str(), 1);
    const fs::path vault = home / "Vault";
    bench::generate_vault(vault, bench::GeneratedVaultOptions{.count = 2, .pictures = true, .versions = false});
    add_tagged_asset(vault, "ast_ab", {"a", "b"}, "ai_gen", "conv-e2e", 1'800'000'000'000);
    add_tagged_asset(vault, "ast_bc", {"b", "c"}, "ai_gen", std::nullopt, 1'800'000'000'100);
    add_tagged_asset(vault, "ast_orphan", {"极简风", "mine"}, "ai_iterate", std::nullopt, 1'800'000'000'200);
    (void)vault::ensure_vault_initialized(vault);
    models::AppPersistedConfig config;
    config.current_vault_path = vault.string();
    models::write_app_config(home / "config", config);

    const nlohmann::json fixture = {{"vault", vault.string()}, {"conversation", "conv-e2e"}};
    const fs::path fixture_file = home / "fixture.json";
    testing::write_file(fixture_file, fixture.dump());
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), fixture_file.string()}),
              0);
}

}  // namespace
}  // namespace brevonix
