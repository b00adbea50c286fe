// The insights report, the workbench's saved sessions and the studio branding, called from the
// interface's page in headless Chromium against the real program (studio-reports.mjs); the
// branding the page saved is then read back from the settings file on disk.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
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

constexpr int kStudioReportAssets = 7;

TEST(StudioReportsBrowser, InsightsSessionsAndBrandingAnswerFromTheRealCore) {
    const fs::path folder = testing::test_program_folder();
    const fs::path program = folder / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (folder / __FILE__).parent_path() / "studio-reports.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    ::setenv("BREVONIX_HOME", home.path().c_str(), 1);
    const fs::path vault = home / "Vault";
    bench::generate_vault(vault, bench::GeneratedVaultOptions{.count = kStudioReportAssets, .pictures = true,
                                                               .versions = false});
    (void)vault::ensure_vault_initialized(vault);
    models::AppPersistedConfig config;
    config.current_vault_path = vault.string();
    models::write_app_config(home / "config", config);

    const nlohmann::json fixture = {{"total", kStudioReportAssets},
                                    {"primary", bench::detail::asset_id(2)},
                                    {"vaultPath", vault.string()}};
    const fs::path fixture_file = home / "fixture.json";
    testing::write_file(fixture_file, fixture.dump());
    ASSERT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(),
                                         fixture_file.string()}),
              0);

    // What the page saved is in the settings file, which stays owner-only.
    const fs::path config_file = models::app_config_path(home / "config");
    const auto saved = nlohmann::json::parse(testing::read_file(config_file));
    EXPECT_EQ(saved["studio_brand_name"], "Lime Studio");
    EXPECT_EQ(saved["studio_accent_hex"], "#0e7c86");
    EXPECT_EQ(saved["studio_logo_data_url"], "data:image/png;base64,iVBORw0KGgo=");
    EXPECT_EQ(saved["studio_branding_enabled"], true);
    struct stat st {};
    ASSERT_EQ(::stat(config_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace brevonix
