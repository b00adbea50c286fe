// The geometry and output choices of a quick edit, worked out from the request and the
// picture's size before any pixel is touched.
#include <gtest/gtest.h>

#include "commands/edit_quick_image.h"
#include "common/errors.h"

namespace brevonix::vault_editing {
namespace {

// Requests are written as JSON, decoded into a QuickEditImageRequest and given to plan_quick_edit
// with nothing but a width, a height and a source extension. The table test compares the summary
// line built from the request and its plan, which shows clamping, aspect and order of steps in one
// string. The second test reads single plan fields and the errors for requests that cannot be
// planned.
struct PlanCase {
    const char* name;
    codec::json request;
    int width, height;
    const char* source_ext;
    const char* summary;  // with the written extension taken from the plan
};

TEST(QuickEditPlan, RequestsGiveTheseEdits) {
    // Worked numbers: width 10 is raised to 16 and the height follows the aspect, 16 * 50 / 100 =
    // 8. A 1000x1000 box around 4000x3000 scales by a quarter, giving 1000x750. A crop with x -0.5
    // and width 3 is held to the full 100, and one starting at y 0.5 has only 50 of 100 rows left.
    // Turning 40x20 by 90° gives 20x40, and half that height leaves 20x20.
    const PlanCase cases[] = {
        {"rotate -90 is 270", {{"rotate_deg", -90}}, 40, 20, "png", "旋转 270° · 格式 PNG"},
        {"rotate 360 is none", {{"rotate_deg", 360}}, 40, 20, "png", "格式 PNG"},
        {"rotate 45 noted only", {{"rotate_deg", 45}}, 40, 20, "png", "旋转 45° · 格式 PNG"},
        {"three crop fields crop nothing", {{"crop_x", 0.1}, {"crop_y", 0.1}, {"crop_w", 0.5}}, 40, 20, "png", "格式 PNG"},
        {"crop_w 0.002 crops nothing", {{"crop_x", 0}, {"crop_y", 0}, {"crop_w", 0.002}, {"crop_h", 1}}, 40, 20, "png", "格式 PNG"},
        {"whole crop crops nothing", {{"crop_x", 0}, {"crop_y", 0}, {"crop_w", 1}, {"crop_h", 1}}, 40, 20, "png", "格式 PNG"},
        {"half of 1000x500", {{"crop_x", 0.25}, {"crop_y", 0}, {"crop_w", 0.5}, {"crop_h", 1}}, 1000, 500, "png",
         "裁剪 500×500 · 格式 PNG"},
        {"negative x and too wide", {{"crop_x", -0.5}, {"crop_y", 0.5}, {"crop_w", 3}, {"crop_h", 1}}, 100, 100, "png",
         "裁剪 100×50 · 格式 PNG"},
        {"width 10 is 16", {{"width", 10}}, 100, 50, "png", "尺寸 16×8 · 格式 PNG"},
        {"width 20000 is 16384", {{"width", 20000}}, 100, 50, "png", "尺寸 16384×8192 · 格式 PNG"},
        {"width 0 is absent", {{"width", 0}}, 100, 50, "png", "格式 PNG"},
        {"box keeps aspect", {{"width", 1000}, {"height", 1000}}, 4000, 3000, "png", "尺寸 1000×750 · 格式 PNG"},
        {"box stretches", {{"width", 1000}, {"height", 1000}, {"keep_aspect", false}}, 4000, 3000, "png",
         "尺寸 1000×1000 · 格式 PNG"},
        {"height only", {{"height", 30}}, 100, 50, "png", "尺寸 60×30 · 格式 PNG"},
        {"rotation swaps sides before the crop",
         {{"rotate_deg", 90}, {"crop_x", 0}, {"crop_y", 0}, {"crop_w", 1}, {"crop_h", 0.5}}, 40, 20, "png",
         "裁剪 20×20 · 旋转 90° · 格式 PNG"},
        {"mirrors", {{"flip_h", true}, {"flip_v", true}}, 4, 4, "png", "水平镜像 · 垂直翻转 · 格式 PNG"},
        {"spaced JPEG", {{"format", " JPEG "}}, 4, 4, "png", "格式 JPG"},
        {"original jpeg", {{"format", "original"}}, 4, 4, "jpeg", "格式 JPG"},
        {"original bmp", {{"format", "original"}}, 4, 4, "bmp", "格式 PNG"},
        {"empty is original webp", {{"format", ""}}, 4, 4, "webp", "格式 WEBP"},
    };
    for (const auto& c : cases) {
        // A copy is needed because the cases are const and the asset_id is added here, which keeps
        // it out of the table.
        codec::json r = c.request;
        r["asset_id"] = "ast_x";
        const auto request = codec::from_value<QuickEditImageRequest>(r);
        const auto plan = plan_quick_edit(request, c.width, c.height, c.source_ext, false);
        EXPECT_EQ(quick_edit_summary(request, plan, plan.ext), c.summary) << c.name;
    }
}

TEST(QuickEditPlan, CropStartAndQualityAndFormat) {
    // Every plan in this test is for a 1000x500 TIFF, so crop fractions turn into pixels by those
    // sides.
    auto plan = [](codec::json r, bool professional = false) {
        r["asset_id"] = "ast_x";
        return plan_quick_edit(codec::from_value<QuickEditImageRequest>(r), 1000, 500, "tiff", professional);
    };
    const auto crop = plan({{"crop_x", 0.25}, {"crop_y", 0}, {"crop_w", 0.5}, {"crop_h", 1}});
    // 0.25 of the width of 1000 is 250.
    EXPECT_EQ(crop.crop_left, 250);
    EXPECT_EQ(crop.crop_top, 0);
    // Quality is held between 20 and 100, so 5 becomes 20 and 200 becomes 100. A null counts as
    // not given and yields 88.
    for (const auto& [q, expected] : std::vector<std::pair<codec::json, int>>{{5, 20}, {200, 100}, {nullptr, 88}, {60, 60}})
        EXPECT_EQ(plan({{"quality", q}}).quality, expected) << q;
    // A TIFF source is not written back as TIFF: "original" turns into PNG here, as it does for
    // BMP in the table.
    EXPECT_EQ(plan({{"format", "original"}}, true).ext, "png");

    // A format asked for by name is refused when it cannot be written, and does not fall back to
    // PNG the way "original" does.
    try {
        (void)plan({{"format", "gif"}});
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "暂不支持的目标图像格式: gif");
    }
    // Each start is tried alone, with the other crop fields valid. 0.998 is still accepted and
    // 0.9985 is an error, in contrast to a crop that is too narrow, which is merely ignored.
    for (const char* key : {"crop_x", "crop_y"}) {
        codec::json r = {{"crop_x", 0}, {"crop_y", 0}, {"crop_w", 0.5}, {"crop_h", 0.5}};
        r[key] = 0.9985;
        EXPECT_THROW((void)plan(r), AppError) << key;
        r[key] = 0.998;
        EXPECT_NO_THROW((void)plan(r)) << key;
    }
    // A quality that does not fit its field fails the decoding.
    EXPECT_ANY_THROW((void)codec::from_value<QuickEditImageRequest>(codec::json{{"asset_id", "a"}, {"quality", 300}}));
    // The array form: fields in order, the rest defaulted.
    const auto short_form = codec::from_value<QuickEditImageRequest>(codec::json::array({"ast_y", "overwrite"}));
    EXPECT_EQ(short_form.mode, "overwrite");
    EXPECT_EQ(short_form.format, "original");
}

}  // namespace
}  // namespace brevonix::vault_editing
