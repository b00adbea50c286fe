#include <gtest/gtest.h>

#include "common/file_io.h"
#include "db/cache_dir.h"
#include "media/image_inspect.h"
#include "workbench/reframe.h"
#include "workbench_fixture.h"

namespace brevonix::workbench_compose {
namespace {

using testing::PrintTo;

TEST(WorkbenchReframePlan, CanvasSizeAndPlacement) {
    struct Case {
        std::uint32_t w, h;
        const char* ratio;
        float padding;
        const char* anchor;
        ReframeLayout want;
    };
    const Case cases[] = {
        {1000, 500, "1:1", 0.06f, "center", {1120, 1120, 1000, 500, 60, 310}},
        // wider than 4096: everything scales by 4096 / 5974
        {4000, 3000, "16:9", 0.06f, "center", {4096, 2304, 2743, 2057, 676, 123}},
        // the floors of the size cap do not apply below it
        {1, 1, "1:1", 0.45f, "center", {2, 2, 1, 1, 0, 0}},
        {1000, 500, "1:1", 6.0f, "center", {1900, 1900, 1000, 500, 450, 700}},
        {1000, 500, "1:1", -1.0f, "center", {1000, 1000, 1000, 500, 0, 250}},
        {1000, 500, "1:1", 0.0f, "left", {1000, 1000, 1000, 500, 0, 250}},
        {500, 1000, "1:1", 0.0f, "left", {1000, 1000, 500, 1000, 50, 0}},
        {500, 1000, "1:1", 0.0f, "right", {1000, 1000, 500, 1000, 450, 0}},
        {1000, 500, "1:1", 0.0f, "top", {1000, 1000, 1000, 500, 0, 50}},
        {1000, 500, "1:1", 0.0f, "bottom", {1000, 1000, 1000, 500, 0, 450}},
        // anchors are compared exactly as sent
        {500, 1000, "1:1", 0.0f, "Left", {1000, 1000, 500, 1000, 250, 0}},
        {500, 1000, "1:1", 0.0f, " left", {1000, 1000, 500, 1000, 250, 0}},
    };
    for (const auto& c : cases) {
        const auto got = plan_reframe(c.w, c.h, parse_target_ratio(c.ratio), c.padding, c.anchor);
        EXPECT_EQ(std::tie(got.canvas_width, got.canvas_height, got.placed_width, got.placed_height, got.x, got.y),
                  std::tie(c.want.canvas_width, c.want.canvas_height, c.want.placed_width, c.want.placed_height,
                           c.want.x, c.want.y))
            << c.w << "x" << c.h << " " << c.ratio << " " << c.padding << " " << c.anchor;
    }
}

TEST(WorkbenchReframePlan, TargetRatioTexts) {
    const std::pair<const char*, double> cases[] = {
        {"16:9", 16.0 / 9}, {" 16:9 ", 16.0 / 9}, {"9:16", 9.0 / 16}, {"2.35:1", 2.35}, {" 3 : 2 ", 1.5},
        {"abc", 1},         {"0:1", 1},           {"-4:3", 1},         {"1:2:3", 1},    {"4:", 1},
        {"inf:1", 1},       {"", 1},
    };
    for (const auto& [text, want] : cases) EXPECT_DOUBLE_EQ(parse_target_ratio(text), want) << text;
}

TEST(WorkbenchReframePlan, NearestAspectLabel) {
    using L = std::optional<std::string>;
    EXPECT_EQ(nearest_aspect_label(1920, 1080), L("16:9"));
    EXPECT_EQ(nearest_aspect_label(1000, 875), L("1:1"));  // as near to 3:4; the earlier candidate stays
    EXPECT_EQ(nearest_aspect_label(1080, 1920), L("9:16"));
    EXPECT_EQ(nearest_aspect_label(3000, 1000), L("21:9"));
    EXPECT_EQ(nearest_aspect_label(0, 100), std::nullopt);
    EXPECT_EQ(nearest_aspect_label(100, std::nullopt), std::nullopt);
}

class WorkbenchReframe : public testing::WorkbenchFixture {};

TEST_F(WorkbenchReframe, PadsToTheRatioWithAnOutpaintMask) {
    const std::string source = add_image(testing::solid_png(1000, 500, {200, 40, 40, 255}));
    ReframePadRequest q;
    q.asset_id = source;
    q.target_ratio = "1:1";
    q.padding_pct = 0.06f;
    q.generate_outpaint_mask = true;
    const ReframePadResponse r = reframe_and_pad_asset(vault_, *db_, q, kPort, kKey);
    const auto canvas = stored_pixels(r.derived_asset);
    ASSERT_EQ(std::pair(canvas.width, canvas.height), std::pair(1120, 1120));
    EXPECT_EQ(canvas.at(60, 310), (Rgba{200, 40, 40, 255}));
    EXPECT_EQ(canvas.at(1059, 809), (Rgba{200, 40, 40, 255}));
    EXPECT_EQ(canvas.at(59, 310).a, 0);
    EXPECT_EQ(canvas.at(1060, 809).a, 0);
    EXPECT_EQ(canvas.at(60, 810).a, 0);
    EXPECT_EQ(r.derived_asset.item.title, "Harbour · 1:1 扩边留白");
    EXPECT_EQ(r.derived_asset.item.tags, (std::vector<std::string>{"dawn", "sea"}));
    EXPECT_EQ(edges_into(r.derived_asset.item.id), (std::vector<std::string>{source + ">local_compose"}));
    EXPECT_EQ(cover_of_chain(source), r.derived_asset.item.id);

    ASSERT_TRUE(r.outpaint_mask_path);
    const auto mask_file = std::filesystem::path(*r.outpaint_mask_path);
    EXPECT_EQ(mask_file, std::filesystem::path(r.derived_asset.file_abs_path).parent_path() / "working" /
                             "outpaint_mask.png");
    const auto mask = testing::Pixels::of_file(*r.outpaint_mask_path);
    ASSERT_EQ(std::pair(mask.width, mask.height), std::pair(1120, 1120));
    const Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};
    const std::tuple<int, int, Rgba> probes[] = {{60, 310, black},  {1059, 809, black}, {59, 310, white},
                                                 {1060, 310, white}, {60, 309, white},  {60, 810, white}};
    for (const auto& [x, y, want] : probes) EXPECT_EQ(mask.at(x, y), want) << x << "," << y;
}

TEST_F(WorkbenchReframe, LargeSourcesAreCappedAndBackgroundsBlend) {
    // Half opaque, half transparent: the background shows through the transparent half.
    const std::string source =
        add_image(testing::split_png(4000, 3000, {10, 120, 200, 255}, {0, 0, 0, 0}), std::nullopt);
    ReframePadRequest q;
    q.asset_id = source;
    q.target_ratio = " 16:9 ";
    q.padding_pct = 0.06f;
    q.bg_hex = "#FFFFFF";
    q.set_as_cover = false;
    const ReframePadResponse r = reframe_and_pad_asset(vault_, *db_, q, kPort, kKey);
    const auto canvas = stored_pixels(r.derived_asset);
    ASSERT_EQ(std::pair(canvas.width, canvas.height), std::pair(4096, 2304));
    EXPECT_EQ(canvas.at(0, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(canvas.at(700, 1000), (Rgba{10, 120, 200, 255}));
    EXPECT_EQ(canvas.at(3000, 1000), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(r.derived_asset.item.title, "未命名作品 ·  16:9  扩边留白");
    EXPECT_FALSE(r.outpaint_mask_path);
    EXPECT_NE(cover_of_chain(source), r.derived_asset.item.id);
}

TEST_F(WorkbenchReframe, OpaqueSourcesAreFramedByTheBackground) {
    media::ensure_vips();
    const std::string rgb = testing::source_png(vips::VImage::black(20, 10)
                                                    .new_from_image(std::vector<double>{5, 150, 250})
                                                    .cast(VIPS_FORMAT_UCHAR)
                                                    .copy(vips::VImage::option()->set("interpretation",
                                                                                      VIPS_INTERPRETATION_sRGB)));
    ReframePadRequest q;
    q.asset_id = add_image(rgb);
    q.target_ratio = "1:1";
    q.anchor = "top";
    q.bg_hex = "#10191C";
    const auto canvas = stored_pixels(reframe_and_pad_asset(vault_, *db_, q, kPort, kKey).derived_asset);
    ASSERT_EQ(std::pair(canvas.width, canvas.height), std::pair(20, 20));
    EXPECT_EQ(canvas.at(0, 1), (Rgba{5, 150, 250, 255}));  // a tenth of the free 10 rows above
    EXPECT_EQ(canvas.at(19, 10), (Rgba{5, 150, 250, 255}));
    EXPECT_EQ(canvas.at(0, 0), (Rgba{16, 25, 28, 255}));
    EXPECT_EQ(canvas.at(0, 11), (Rgba{16, 25, 28, 255}));
}

TEST_F(WorkbenchReframe, TheVersionsThumbnailAndColoursAreThoseOfItsStoredFile) {
    // Made from the pixels beside the encoder, they must be what decoding the file would give.
    const std::string source = add_image(testing::split_png(301, 203, {200, 40, 40, 255}, {20, 90, 220, 120}));
    ReframePadRequest q;
    q.asset_id = source;
    q.target_ratio = "21:9";
    q.padding_pct = 0.1f;
    const db::AssetDetail d = reframe_and_pad_asset(vault_, *db_, q, kPort, kKey).derived_asset;
    const std::string stored = read_file_bytes(d.file_abs_path);
    const auto decoded = media_multimodal::extract_palette_and_webp_from_image_bytes(stored);
    ASSERT_TRUE(decoded);
    const auto meta = sidecar_of(d);
    EXPECT_EQ(meta.palette, decoded->palette);
    EXPECT_EQ(meta.dominant_hex, decoded->dominant_hex);
    EXPECT_EQ(meta.width, static_cast<std::uint32_t>(testing::Pixels::of(stored).width));
    EXPECT_EQ(meta.height, static_cast<std::uint32_t>(testing::Pixels::of(stored).height));
    EXPECT_TRUE(read_file_bytes(db::thumbs_dir(vault_) / (d.item.id + ".webp")) == decoded->thumb_webp);
}

TEST_F(WorkbenchReframe, AnUnreadableSourceFailsWithItsReasonAndStoresNothing) {
    const std::string source = add_image(testing::solid_png(40, 20, {1, 2, 3, 255}));
    const auto file = resolve_asset_source_context(vault_, *db_, source).file_abs_path;
    ReframePadRequest q;
    q.asset_id = source;
    std::filesystem::remove(file);
    EXPECT_TRUE(testing::failure_of([&] { (void)reframe_and_pad_asset(vault_, *db_, q, kPort, kKey); })
                    .starts_with("读取原图失败: "));
    std::filesystem::create_directory(file);
    EXPECT_TRUE(testing::failure_of([&] { (void)reframe_and_pad_asset(vault_, *db_, q, kPort, kKey); })
                    .starts_with("读取原图失败: "));
    EXPECT_EQ(asset_count(), 1);
}

}  // namespace
}  // namespace brevonix::workbench_compose
