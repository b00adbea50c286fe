// Audio and video edits driven from headless Chromium (media-edits.mjs) against the real
// program: trim, conversion, join, new sound track, waveform peaks and filmstrip.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../bench/generated_vault.h"
#include "db/open.h"
#include "e2e/browser_script.h"
#include "ingest/ingest_core.h"
#include "media/clip_fixtures.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

std::string ingest_edit_source(const fs::path& vault, const fs::path& file, const std::string& title) {
    auto db = db::open_vault_db(vault);
    models::IngestAssetPayload p;
    p.provider = "runway";
    p.origin_type = "ai_gen";
    p.file_name = file.filename().string();
    p.title = title;
    return vault::ingest_asset_bytes_with_edge_override(vault, db, p, testing::read_file(file), std::nullopt).asset_id;
}

TEST(MediaEditsBrowser, TrimConvertJoinVoicePeaksAndFilmstripThroughTheBridge) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "media-edits.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 1, .pictures = false, .versions = false});
    testing::make_clip(home.path() / "scene.final.mp4", 96, 64, 2.0, true);
    testing::make_clip(home.path() / "b.mp4", 96, 64, 2.0, true);
    testing::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:duration=3", "-c:a", "aac",
                         (home.path() / "song.m4a").string()});
    const std::string a = ingest_edit_source(vault, home.path() / "scene.final.mp4", "发布会");
    const std::string b = ingest_edit_source(vault, home.path() / "b.mp4", "第二段");
    const std::string song = ingest_edit_source(vault, home.path() / "song.m4a", "配乐");
    db::close_idle_connections();
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), a, b, song}), 0);
}

}  // namespace
}  // namespace brevonix
