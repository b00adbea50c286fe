// Media jobs driven from headless Chromium (media-jobs.mjs) against the real program: the
// speech environment's status and install, a transcription with the stand-in speech package,
// subtitles burnt into a video, a translation against a chat server the script runs, and the
// cancel command on a running transcription.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

std::string ingest_media(const fs::path& vault, const std::string& file_name, const std::string& bytes) {
    auto db = db::open_vault_db(vault);
    models::IngestAssetPayload p;
    p.provider = "runway";
    p.origin_type = "ai_gen";
    p.file_name = file_name;
    p.title = "发布会";
    return vault::ingest_asset_bytes_with_edge_override(vault, db, p, bytes, std::nullopt).asset_id;
}

TEST(MediaJobsBrowser, TranscribeBurnTranslateAndCancelThroughTheBridge) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "media-jobs.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 1, .pictures = false, .versions = false});
    testing::make_clip(home.path() / "talk.final.mp4", 96, 64, 1.0, true);
    const std::string clip = ingest_media(vault, "talk.final.mp4", testing::read_file(home.path() / "talk.final.mp4"));
    const std::string subtitle =
        ingest_media(vault, "talk.srt", "1\n00:00:00,000 --> 00:00:00,800\nhello\n\n2\n00:00:00,800 --> 00:00:01,000\nbye\n\n");
    testing::install_speech_stand_in(home.path() / "whisper-venv");
    db::close_idle_connections();
    // The stand-in environment has no pip: the install reaches pip and reports its failure.
    testing::ScopedEnv no_index("PIP_NO_INDEX", "1");
    // Interpreters only from the system folders: version managers' shims are slow to answer.
    testing::ScopedEnv path("PATH", "/usr/bin:/bin");
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), clip, subtitle}),
              0);
}

}  // namespace
}  // namespace brevonix
