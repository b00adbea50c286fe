#include <gtest/gtest.h>

#include "workbench/grading.h"
#include "workbench_fixture.h"

namespace brevonix::workbench_compose {
namespace {

using testing::PrintTo;

Rgba graded(Rgba in, GradeImageRequest q) {
    std::uint8_t px[4] = {in.r, in.g, in.b, in.a};
    grade_rgba_pixels(px, 1, grade_factors(q));
    return {px[0], px[1], px[2], px[3]};
}

GradeImageRequest values(float brightness, float contrast, float saturation, float warmth) {
    GradeImageRequest q;
    q.brightness = brightness;
    q.contrast = contrast;
    q.saturation = saturation;
    q.warmth = warmth;
    return q;
}

TEST(WorkbenchGradeFormula, WorkedValues) {
    struct Case {
        Rgba in;
        GradeImageRequest q;
        Rgba out;
    };
    const Case cases[] = {
        {{128, 128, 128, 255}, values(0, 0, 0, 1), {164, 136, 92, 255}},
        {{200, 100, 50, 255}, values(0, 0, -1, 0), {118, 118, 118, 255}},
        {{10, 200, 30, 77}, values(0.5f, 0.5f, 0.5f, -0.5f), {0, 255, 4, 77}},
        // out-of-range values act as the nearest end of their range
        {{200, 100, 50, 255}, values(0, -5, 0, 0), graded({200, 100, 50, 255}, values(0, -0.9f, 0, 0))},
        {{20, 100, 50, 255}, values(3, 0, 9, -4), graded({20, 100, 50, 255}, values(1, 0, 1.5f, -1))},
        // a transparent pixel keeps alpha 0 while its colour is graded
        {{100, 100, 100, 0}, values(0.2f, 0, 0, 0), {118, 118, 118, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(graded(c.in, c.q), c.out);
    EXPECT_NE(graded({200, 100, 50, 255}, values(0, -0.5f, 0, 0)), graded({200, 100, 50, 255}, values(0, -0.9f, 0, 0)));
}

TEST(WorkbenchGradeFormula, NeutralValuesKeepEveryByteAcrossSlices) {
    // More pixels than one slice, so the parallel path runs too.
    std::vector<std::uint8_t> pixels((std::size_t{1} << 20) * 4 + 4 * 7);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
    const auto before = pixels;
    grade_rgba_pixels(pixels.data(), pixels.size() / 4, grade_factors(GradeImageRequest{}));
    EXPECT_EQ(pixels, before);

    grade_rgba_pixels(pixels.data(), pixels.size() / 4, grade_factors(values(0, 0, -1, 0)));
    const std::size_t last = pixels.size() - 4;  // the end of the last slice is graded too
    EXPECT_EQ(pixels[last], pixels[last + 1]);
    EXPECT_EQ(pixels[last + 1], pixels[last + 2]);
    EXPECT_EQ(pixels[last + 3], before[last + 3]);
}

class WorkbenchGrade : public testing::WorkbenchFixture {};

TEST_F(WorkbenchGrade, StoresANewVersionWithTheGradedPixels) {
    const std::string source = add_image(testing::solid_png(8, 6, {128, 128, 128, 255}), std::nullopt);
    GradeImageRequest q = values(0, 0, 0, 1);
    q.asset_id = source;
    const db::AssetDetail d = grade_image_adjustments(vault_, *db_, q, kPort, kKey);
    EXPECT_NE(d.item.id, source);
    EXPECT_EQ(d.item.title, "未命名作品 · 色彩微调");
    EXPECT_EQ(d.item.tags, (std::vector<std::string>{"dawn", "sea"}));
    EXPECT_EQ(d.item.user_prompt, "a harbour at dawn");
    EXPECT_EQ(d.item.root_asset_id, source);
    EXPECT_TRUE(d.file_abs_path.ends_with(".png")) << d.file_abs_path;
    EXPECT_TRUE(std::filesystem::path(d.file_abs_path).filename().string().starts_with("grade_v_"));
    EXPECT_NE(d.item.thumb_url.find(":4321/v1/media/thumb/" + d.item.id), std::string::npos) << d.item.thumb_url;
    EXPECT_EQ(edges_into(d.item.id), (std::vector<std::string>{source + ">local_edit"}));
    EXPECT_EQ(cover_of_chain(source), d.item.id);
    const auto pixels = stored_pixels(d);
    EXPECT_EQ(pixels.width, 8);
    EXPECT_EQ(pixels.at(3, 2), (Rgba{164, 136, 92, 255}));

    // The same grade again gives the same bytes: the first version is the answer.
    const long long assets = asset_count();
    EXPECT_EQ(grade_image_adjustments(vault_, *db_, q, kPort, kKey).item.id, d.item.id);
    EXPECT_EQ(asset_count(), assets);
}

TEST_F(WorkbenchGrade, NeutralGradeIsStoredUnchangedAndCoverIsOptional) {
    const std::string png = testing::split_png(10, 4, {10, 20, 30, 255}, {200, 150, 100, 128});
    const std::string source = add_image(png);
    GradeImageRequest q;
    q.asset_id = source;
    q.set_as_cover = false;
    const db::AssetDetail d = grade_image_adjustments(vault_, *db_, q, kPort, kKey);
    EXPECT_EQ(stored_pixels(d).rgba, testing::Pixels::of(png).rgba);
    EXPECT_EQ(d.item.title, "Harbour · 色彩微调");
    EXPECT_NE(cover_of_chain(source), d.item.id);
}

TEST_F(WorkbenchGrade, SharpeningStartsAboveItsFloorAndPushesEdgesApart) {
    const std::string png = testing::split_png(16, 8, {60, 60, 60, 255}, {180, 180, 180, 255});
    const std::string source = add_image(png);
    const auto grade_with = [&](float sharpen) {
        GradeImageRequest q;
        q.asset_id = source;
        q.sharpen = sharpen;
        return stored_pixels(grade_image_adjustments(vault_, *db_, q, kPort, kKey));
    };
    EXPECT_EQ(grade_with(0.05f).rgba, testing::Pixels::of(png).rgba);
    const auto sharp = grade_with(0.06f);
    EXPECT_LT(sharp.at(7, 4).r, 60) << "the dark side of the edge gets darker";
    EXPECT_GT(sharp.at(8, 4).r, 180) << "the light side gets lighter";
    EXPECT_EQ(sharp.at(0, 4), (Rgba{60, 60, 60, 255})) << "flat areas stay";
    EXPECT_EQ(sharp.at(7, 4).a, 255);
    EXPECT_EQ(grade_with(4.0f).rgba, grade_with(1.0f).rgba);
}

TEST_F(WorkbenchGrade, UnknownAssetFailsBeforeAnythingIsStored) {
    GradeImageRequest q;
    q.asset_id = "ast_nope";
    EXPECT_EQ(testing::failure_of([&] { (void)grade_image_adjustments(vault_, *db_, q, kPort, kKey); }),
              "资产不存在: ast_nope");
    EXPECT_EQ(asset_count(), 0);
}

}  // namespace
}  // namespace brevonix::workbench_compose
