// The page's bridge under load, driven from headless Chromium (bridge-socket.mjs) against the
// real program: ten long transcriptions in flight leave room for a cancel sent after them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../bench/generated_vault.h"
#include "db/db_fixture.h"
#include "db/open.h"
#include "e2e/browser_script.h"
#include "ingest/ingest_core.h"
#include "media/clip_fixtures.h"
#include "support/temp_dir.h"
#include "vault/speech_stand_in.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(BridgeSocketBrowser, ACancelAnswersWhileTenLongCallsRun) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "bridge-socket.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 1, .pictures = false, .versions = false});
    testing::make_clip(home.path() / "talk.mp4", 96, 64, 1.0, true);
    std::string clip;
    {
        auto db = db::open_vault_db(vault);
        models::IngestAssetPayload p;
        p.provider = "runway";
        p.origin_type = "ai_gen";
        p.file_name = "talk.mp4";
        clip = vault::ingest_asset_bytes_with_edge_override(vault, db, p, testing::read_file(home.path() / "talk.mp4"),
                                                            std::nullopt)
                   .asset_id;
    }
    testing::install_speech_stand_in(home.path() / "whisper-venv");
    db::close_idle_connections();
    testing::ScopedEnv path("PATH", "/usr/bin:/bin");
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), clip}), 0);
}

}  // namespace
}  // namespace brevonix
