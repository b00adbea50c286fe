/*
 * Seeds the sample darkroom project into a vault, checks its nine assets and the links between
 * them, then clears it and seeds it again. The steps of that test build on each other, so their
 * order matters. A separate test renders a specimen PNG without a vault and samples single pixels
 * through libvips.
 */
#include "vault/sample_project.h"

#include <gtest/gtest.h>

#include "catalogue/collections.h"
#include "db/catalogue.h"
#include "ingest/ingest_fixture.h"
#include "media/vips_support.h"

namespace brevonix::testing {
namespace {

using SampleProject = IngestFixture;

TEST_F(SampleProject, SeedsOnceAndClearsCompletely) {
    // Fatal on failure, because the checks that follow read these nine assets.
    ASSERT_EQ(vault::seed_sample_darkroom_project(vault_, *db_), 9u);
    EXPECT_TRUE(vault::has_sample_darkroom_project(*db_));
    EXPECT_EQ(db::count_assets(*db_).live, 9);
    EXPECT_EQ(value("SELECT COUNT(*) FROM assets WHERE project_id = 'prj_sample_darkroom'"), "9");
    EXPECT_EQ(column(*db_, "SELECT media_type FROM assets ORDER BY source_created_at"),
              (std::vector<std::string>{"image", "image", "image", "image", "presentation", "document", "svg", "html",
                                        "code"}));

    // The two posters: one conversation, one chain, the second version its cover.
    const auto posters = column(*db_, "SELECT id FROM assets WHERE conversation_id IS NOT NULL ORDER BY source_created_at");
    // The list is ordered oldest first, so posters[0] is the root and posters[1] the later
    // version. A shorter list has to stop the test here, as the indexing below would run past its
    // end.
    ASSERT_EQ(posters.size(), 2u);
    EXPECT_EQ(value("SELECT COUNT(*) FROM conversations WHERE external_conv_id = 'sample-conv-brev'"), "1");
    EXPECT_EQ(field(posters[1], "root_asset_id"), posters[0]);
    EXPECT_EQ(field(posters[1], "is_cover"), "1");
    EXPECT_EQ(field(posters[1], "workflow_status"), "published");
    EXPECT_EQ(value("SELECT edge_type FROM asset_edges WHERE child_asset_id = '" + posters[1] + "'"), "ai_iterate");
    EXPECT_EQ(sidecar(posters[1]).organization.publish_records.size(), 2u);
    EXPECT_EQ(value("SELECT COUNT(*) FROM assets WHERE batch_id = 'sample_batch_grid'"), "2");
    EXPECT_EQ(value("SELECT code_language FROM assets WHERE media_type = 'code'"), "typescript");
    // Extracted text is joined through the asset's rowid, not through its id.
    EXPECT_NE(value("SELECT t.extracted_text FROM assets a JOIN asset_texts t ON t.asset_rowid = a.rowid "
                    "WHERE a.media_type = 'presentation'")
                  .find("工作室级商业交付"),
              std::string::npos);

    const auto templates = vault::read_prompt_templates(vault_);
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_EQ(templates[0].id, "tpl_sample_darkroom");
    // The template refers to the later poster, the one that is the cover.
    EXPECT_EQ(templates[0].source_asset_id, posters[1]);

    // Seeding again changes nothing.
    EXPECT_EQ(vault::seed_sample_darkroom_project(vault_, *db_), 0u);
    EXPECT_EQ(asset_count(), 9);

    EXPECT_EQ(vault::clear_sample_darkroom_project(vault_, *db_), 9u);
    EXPECT_FALSE(vault::has_sample_darkroom_project(*db_));
    EXPECT_EQ(asset_count(), 0);
    // Templates are read through the vault rather than the database handle, so clearing has to
    // cover more than the asset rows. The conversation must go too, although it is no asset
    // itself.
    EXPECT_TRUE(vault::read_prompt_templates(vault_).empty());
    EXPECT_EQ(value("SELECT COUNT(*) FROM conversations"), "0");

    // After clearing, the whole project can be seeded anew.
    EXPECT_EQ(vault::seed_sample_darkroom_project(vault_, *db_), 9u);
    EXPECT_EQ(asset_count(), 9);
}

TEST(SpecimenImage, FrameRingAndSize) {
    const std::string png = vault::render_darkroom_specimen_png(480, 360, {15, 23, 28}, {24, 52, 58},
                                                                {108, 198, 200}, 0.52f, 0.48f);
    media::ensure_vips();
    // libvips reads from the caller's memory instead of copying it, so png has to outlive image.
    auto image = vips::VImage::new_from_buffer(png.data(), png.size(), "");
    ASSERT_EQ(image.width(), 480);
    ASSERT_EQ(image.height(), 360);
    ASSERT_EQ(image.bands(), 4);
    // getpoint returns one value for each band, with red at index 0 and alpha at index 3. Columns
    // end at 479 and rows at 359, so the far frame lines at 465 and 345 mirror the near ones at
    // 14.
    auto red = [&](int x, int y) { return image.getpoint(x, y)[0]; };
    // The frame lies on columns 14 and 465 and rows 14 and 345, 38 brighter in red than its
    // neighbours (the gradient moves less than one step between neighbours).
    for (auto [x, y, nx, ny] : {std::array{14, 100, 13, 100}, std::array{465, 100, 466, 100},
                                std::array{100, 14, 100, 13}, std::array{100, 345, 100, 346}})
        EXPECT_NEAR(red(x, y) - red(nx, ny), 38, 1.0) << x << "," << y;
    // Columns 15 and 16 both lie inside the frame line, so a line wider than one pixel would show
    // up here as a jump.
    EXPECT_NEAR(red(15, 100), red(16, 100), 1.0);
    // The ring of radius 97.2 around (249.6, 172.8) is drawn in the glow colour, a few
    // pixels off it is not.
    auto green = [&](int x, int y) { return image.getpoint(x, y)[1]; };
    // The centre is 480 * 0.52 = 249.6 across and 360 * 0.48 = 172.8 down. The ring meets this row
    // at 249.6 + 97.2 = 346.8, while column 352 is about 5 pixels outside it.
    EXPECT_GT(green(346, 173), green(352, 173) + 40);
    // The same ring at its top: 172.8 - 97.2 = 75.6, so row 76 is on it and row 70 is not.
    EXPECT_GT(green(250, 76), green(250, 70) + 40);
    EXPECT_EQ(image.getpoint(0, 0)[3], 255);
}

}  // namespace
}  // namespace brevonix::testing
