// Frame and slide-deck picture extraction driven from headless Chromium (extraction.mjs): the
// page's bridge asks the real program for a frame of a video and the pictures of a deck that
// this test put into the vault, and the script checks the child assets on disk and in the index.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../bench/generated_vault.h"
#include "db/open.h"
#include "e2e/browser_script.h"
#include "ingest/ingest_core.h"
#include "media/clip_fixtures.h"
#include "media/zip_fixture.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

std::string ingest_source(const fs::path& vault, const std::string& file_name, const std::string& title,
                          const std::string& bytes) {
    auto db = db::open_vault_db(vault);
    models::IngestAssetPayload p;
    p.provider = "runway";
    p.origin_type = "ai_gen";
    p.file_name = file_name;
    p.title = title;
    p.tags = std::vector<std::string>{"样片"};
    return vault::ingest_asset_bytes_with_edge_override(vault, db, p, bytes, std::nullopt).asset_id;
}

TEST(ExtractionBrowser, AFrameAndTheDeckPicturesBecomeChildAssets) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "extraction.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 2, .pictures = true, .versions = false});
    testing::make_clip(home.path() / "street.mp4", 96, 64, 1.0, false);
    const std::string video = ingest_source(vault, "street.mp4", "街景", testing::read_file(home.path() / "street.mp4"));
    // Pictures of three colours, drawn by ffmpeg like the clip.
    const auto picture = [&](const std::string& colour, const std::string& name) {
        testing::run_ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":s=12x8", "-frames:v", "1",
                             (home.path() / name).string()});
        return testing::read_file(home.path() / name);
    };
    const std::string deck = ingest_source(vault, "review.pptx", "Q3 Review",
                                           testing::zip_bytes({{"ppt/slides/slide1.xml", "<p:sld/>"},
                                                               {"ppt/media/image10.png", picture("red", "a.png")},
                                                               {"ppt/media/image1.png", picture("blue", "b.png")},
                                                               {"ppt/media/image2.jpeg", picture("yellow", "c.jpg")}}));
    db::close_idle_connections();
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), vault.string(),
                                   video, deck}),
              0);
}

}  // namespace
}  // namespace brevonix
