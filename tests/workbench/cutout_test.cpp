#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "common/encoding.h"
#include "platform/vision_bridge.h"
#include "workbench/cutout.h"
#include "workbench_fixture.h"

namespace brevonix::workbench_compose {
namespace {

namespace fs = std::filesystem;
using testing::PrintTo;

// A segmentation engine behind the bridge's C interface: it answers a fixed subject mask (left
// half white) through the platform's compositing, or fails with the status it is told to.
struct MaskEngine {
    fs::path mask;
    int status = 0;
};
MaskEngine* g_engine = nullptr;

extern "C" int mask_engine_cutout(const char* input, const char* output, const char* background, const char* mask_out,
                                  char** error_out) {
    if (g_engine->status == 4) {
        *error_out = strdup("未在画面中检测到明显前景主体");
        return 4;
    }
    return platform::composite_subject_with_mask(input, g_engine->mask, output, background, mask_out, error_out);
}
const VisionCutoutBridge kMaskEngine{&mask_engine_cutout, &brevonix_vision_cutout_free};

class WorkbenchCutout : public testing::WorkbenchFixture {
protected:
    WorkbenchCutout() {
        testing::write_file(engine_.mask = tmp_ / "subject.png",
                            testing::split_png(10, 6, {255, 255, 255, 255}, {0, 0, 0, 255}));
        g_engine = &engine_;
    }
    ~WorkbenchCutout() override { g_engine = nullptr; }

    WorkbenchCutoutResponse cut(const WorkbenchCutoutRequest& q, const VisionCutoutBridge& bridge = kMaskEngine) {
        return cutout_asset_subject(vault_, *db_, q, kPort, kKey, bridge);
    }
    WorkbenchCutoutRequest request() const {
        WorkbenchCutoutRequest q;
        q.asset_id = source_;
        return q;
    }

    MaskEngine engine_;
    std::string source_ = add_image(testing::solid_png(10, 6, {30, 60, 90, 255}));
};

TEST_F(WorkbenchCutout, ThisSystemReportsTheFacilityUnsupportedAndStoresNothing) {
    auto q = request();
    q.export_mask = true;
    EXPECT_EQ(testing::failure_of([&] { (void)cut(q, platform_cutout_bridge()); }),
              "本系统没有端侧主体抠图功能（可使用云端算力抠图）");
    EXPECT_EQ(asset_count(), 1);
}

TEST_F(WorkbenchCutout, SubjectOnAColourBecomesTheCoverVersion) {
    auto q = request();
    q.bg_hex = " #F5F1E8 ";
    const WorkbenchCutoutResponse r = cut(q);
    EXPECT_EQ(r.mode, "new_version");
    EXPECT_TRUE(r.vision_supported);
    EXPECT_FALSE(r.preview_data_url);
    EXPECT_FALSE(r.mask_path);
    ASSERT_TRUE(r.derived_asset);
    const db::AssetDetail& d = *r.derived_asset;
    EXPECT_EQ(d.item.title, "Harbour · 抠图换底 ( #F5F1E8 )");
    EXPECT_EQ(d.item.tags, (std::vector<std::string>{"dawn", "sea", "抠图"}));
    EXPECT_TRUE(fs::path(d.file_abs_path).filename().string().starts_with("cutout_v_"));
    EXPECT_EQ(edges_into(d.item.id), (std::vector<std::string>{source_ + ">local_cutout"}));
    EXPECT_EQ(cover_of_chain(source_), d.item.id);
    const auto pixels = stored_pixels(d);
    EXPECT_EQ(pixels.at(1, 1), (Rgba{30, 60, 90, 255}));
    EXPECT_EQ(pixels.at(8, 1), (Rgba{245, 241, 232, 255}));

    // Without a colour the background is transparent, and the tag is not added twice.
    const std::string tagged = add_image(testing::solid_png(10, 6, {1, 2, 3, 255}), "T", {"抠图"});
    q.asset_id = tagged;
    q.bg_hex = "  ";
    q.set_as_cover = false;
    const db::AssetDetail clear = *cut(q).derived_asset;
    EXPECT_EQ(clear.item.title, "T · 透明抠图");
    EXPECT_EQ(clear.item.tags, (std::vector<std::string>{"抠图"}));
    EXPECT_EQ(stored_pixels(clear).at(8, 1).a, 0);
    EXPECT_NE(cover_of_chain(tagged), clear.item.id);
}

TEST_F(WorkbenchCutout, OnlyTheExactPreviewModeReturnsUnstored) {
    auto q = request();
    q.mode = "Preview";
    const auto stored = cut(q);
    EXPECT_EQ(stored.mode, "new_version");
    EXPECT_TRUE(stored.derived_asset);
    const long long assets = asset_count();

    q.mode = "preview";
    q.bg_hex = "transparent";
    q.export_mask = true;
    const auto preview = cut(q);
    EXPECT_EQ(preview.mode, "preview");
    EXPECT_FALSE(preview.derived_asset);
    EXPECT_EQ(asset_count(), assets);
    ASSERT_TRUE(preview.preview_data_url);
    const std::string prefix = "data:image/png;base64,";
    ASSERT_TRUE(preview.preview_data_url->starts_with(prefix));
    const auto shown = testing::Pixels::of(encoding::base64_decode(preview.preview_data_url->substr(prefix.size())));
    EXPECT_EQ(shown.at(8, 1).a, 0);
    EXPECT_EQ(shown.at(1, 1), (Rgba{30, 60, 90, 255}));

    const fs::path expected =
        fs::path(resolve_asset_source_context(vault_, *db_, source_).file_abs_path).parent_path() / "working" /
        "cutout_mask.png";
    ASSERT_TRUE(preview.mask_path);
    EXPECT_EQ(fs::path(*preview.mask_path), expected);
    const auto mask = testing::Pixels::of_file(expected);
    EXPECT_EQ(mask.at(1, 1), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(mask.at(8, 1), (Rgba{0, 0, 0, 255}));
}

TEST_F(WorkbenchCutout, EngineAndSourceFailuresStoreNothing) {
    engine_.status = 4;
    EXPECT_EQ(testing::failure_of([&] { (void)cut(request()); }), "未在画面中检测到明显前景主体");
    engine_.status = 0;

    auto q = request();
    q.asset_id = "ast_nope";
    EXPECT_EQ(testing::failure_of([&] { (void)cut(q); }), "资产不存在: ast_nope");

    fs::remove(resolve_asset_source_context(vault_, *db_, source_).file_abs_path);
    EXPECT_EQ(testing::failure_of([&] { (void)cut(request()); }), "输入图像文件不存在");
    EXPECT_EQ(asset_count(), 1);
}

TEST(WorkbenchCutoutBridge, ABridgeFailureWithoutTextNamesItsStatus) {
    const VisionCutoutBridge silent{[](const char*, const char*, const char*, const char*, char**) { return 6; },
                                    &brevonix_vision_cutout_free};
    const testing::TempDir dir;
    testing::write_file(dir / "in.png", testing::solid_png(2, 2, {1, 1, 1, 255}));
    EXPECT_EQ(testing::failure_of([&] { run_macos_vision_cutout(dir / "in.png", dir / "out.png", {}, {}, silent); }),
              "原生抠图失败 (code 6)");
}

}  // namespace
}  // namespace brevonix::workbench_compose
