#include <gtest/gtest.h>

#include "common/encoding.h"
#include "workbench/mask_composite.h"
#include "workbench_fixture.h"

namespace brevonix::workbench_compose {
namespace {

namespace fs = std::filesystem;

class WorkbenchMask : public testing::WorkbenchFixture {
protected:
    WorkbenchMask() : source_(add_image(testing::solid_png(12, 8, {90, 90, 90, 255}))) {}

    fs::path working() {
        return fs::path(resolve_asset_source_context(vault_, *db_, source_).file_abs_path).parent_path() / "working";
    }
    std::vector<fs::path> masks() {
        std::vector<fs::path> out;
        if (fs::exists(working()))
            for (const auto& e : fs::directory_iterator(working())) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    SaveMaskCompositeResponse save(const SaveMaskCompositeRequest& q) {
        return save_inpaint_mask_composite(vault_, *db_, q, kPort, kKey);
    }
    SaveMaskCompositeRequest request(const std::string& mask_b64) {
        SaveMaskCompositeRequest q;
        q.asset_id = source_;
        q.mask_png_base64 = mask_b64;
        return q;
    }

    std::string source_;
    std::string mask_png_ = testing::solid_png(12, 8, {255, 255, 255, 255});
    std::string mask_b64_ = encoding::base64_encode(mask_png_);
};

TEST_F(WorkbenchMask, EveryCallWritesItsOwnMaskFileAsSent) {
    const auto first = save(request("data:image/png;base64," + mask_b64_));
    const auto second = save(request(mask_b64_));
    EXPECT_NE(first.mask_abs_path, second.mask_abs_path);
    EXPECT_EQ(masks(), (std::vector<fs::path>{first.mask_abs_path, second.mask_abs_path}));
    EXPECT_TRUE(fs::path(first.mask_abs_path).filename().string().starts_with("inpaint_mask_msk_"));
    EXPECT_EQ(read_file_bytes(first.mask_abs_path), mask_png_);
    EXPECT_EQ(read_file_bytes(second.mask_abs_path), mask_png_);
    EXPECT_FALSE(first.derived_composite_asset);

    // A composite is stored only when asked for.
    auto q = request(mask_b64_);
    q.composite_png_base64 = encoding::base64_encode(testing::solid_png(12, 8, {250, 0, 0, 255}));
    const long long assets = asset_count();
    EXPECT_FALSE(save(q).derived_composite_asset);
    EXPECT_EQ(asset_count(), assets);
}

TEST_F(WorkbenchMask, CompositeBecomesAVersionWithTheNoteAsItsPrompt) {
    auto q = request(mask_b64_);
    q.composite_png_base64 = encoding::base64_encode(testing::solid_png(12, 8, {250, 0, 0, 255}));
    q.save_composite_as_version = true;
    q.note = "";
    const auto r = save(q);
    ASSERT_TRUE(r.derived_composite_asset);
    const db::AssetDetail& d = *r.derived_composite_asset;
    EXPECT_EQ(d.item.title, "Harbour · 涂鸦标注参考");
    EXPECT_EQ(d.item.user_prompt.value_or(""), "") << "the empty note replaces the source's prompt";
    EXPECT_EQ(d.item.tags, (std::vector<std::string>{"dawn", "sea"}));
    EXPECT_TRUE(fs::path(d.file_abs_path).filename().string().starts_with("callout_v_"));
    EXPECT_EQ(edges_into(d.item.id), (std::vector<std::string>{source_ + ">local_edit"}));
    EXPECT_NE(cover_of_chain(source_), d.item.id);
    EXPECT_EQ(stored_pixels(d).at(0, 0), (Rgba{250, 0, 0, 255}));
}

TEST_F(WorkbenchMask, RefusedPayloadsAndWhatTheyLeaveBehind) {
    // Unknown asset and a broken mask: nothing written.
    auto unknown = request(mask_b64_);
    unknown.asset_id = "ast_nope";
    EXPECT_EQ(testing::failure_of([&] { (void)save(unknown); }), "资产不存在: ast_nope");
    EXPECT_TRUE(testing::failure_of([&] { (void)save(request("bm90IHBhZGRlZA")); }).starts_with("解码蒙版 Base64 失败: "));
    EXPECT_EQ(testing::failure_of([&] { (void)save(request(encoding::base64_encode("<svg/>"))); }),
              "蒙版不是有效的 PNG 图像");
    EXPECT_TRUE(masks().empty());

    // A broken composite fails after the mask was written, and stores no version.
    const long long assets = asset_count();
    auto q = request(mask_b64_);
    q.save_composite_as_version = true;
    q.composite_png_base64 = "@@@";
    EXPECT_TRUE(testing::failure_of([&] { (void)save(q); }).starts_with("解码蒙版 Base64 失败: "));
    q.composite_png_base64 = encoding::base64_encode("GIF89a not a png");
    EXPECT_EQ(testing::failure_of([&] { (void)save(q); }), "标注合成图不是有效的 PNG 图像");
    EXPECT_EQ(masks().size(), 2u);
    EXPECT_EQ(asset_count(), assets);
}

}  // namespace
}  // namespace brevonix::workbench_compose
