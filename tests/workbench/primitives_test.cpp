#include <gtest/gtest.h>

#include "common/encoding.h"
#include "workbench/primitives.h"
#include "workbench_fixture.h"

namespace brevonix::workbench_compose {
namespace {

using testing::failure_of;
using testing::PrintTo;

TEST(WorkbenchColour, ParsesSixDigitsAndTransparentElseFallsBack) {
    const Rgba fallback{1, 2, 3, 4};
    const Rgba clear{0, 0, 0, 0};
    const Rgba aabbcc{170, 187, 204, 255};
    const std::pair<std::optional<std::string>, Rgba> cases[] = {
        {"transparent", clear},  {" TransParent\t", clear}, {"aabbcc", aabbcc},     {" #AABBCC ", aabbcc},
        {"#abc", fallback},      {"#aabbccdd", fallback},   {"red", fallback},      {"#gg0000", fallback},
        {"##aabbcc", fallback},  {"   ", fallback},         {std::nullopt, fallback}, {"transparently", fallback},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_rgba_hex(text, fallback), want) << text.value_or("<none>");
}

TEST(WorkbenchPayload, DataUrlAndBareBase64DecodeAlikeAndBrokenOnesFail) {
    const std::string bytes = "\x89PNG mask bytes!";  // 16 bytes: the text ends in padding
    const std::string b64 = encoding::base64_encode(bytes);
    EXPECT_EQ(decode_b64_payload(b64), bytes);
    EXPECT_EQ(decode_b64_payload("data:image/png;base64," + b64 + "\n"), bytes);

    std::string unpadded = b64;
    while (unpadded.back() == '=') unpadded.pop_back();
    ASSERT_NE(unpadded, b64);
    for (const std::string& broken : {unpadded, std::string("ab cd==="), std::string("data:image/png;base64,%%%%")}) {
        const std::string text = failure_of([&] { (void)decode_b64_payload(broken); });
        EXPECT_TRUE(text.starts_with("解码蒙版 Base64 失败: ")) << text;
        EXPECT_GT(text.size(), std::string("解码蒙版 Base64 失败: ").size()) << "the decoder's reason is kept";
    }
}

TEST(WorkbenchPayload, OnlyWholePngImagesPassTheCheck) {
    const std::string png = testing::solid_png(4, 3, {1, 2, 3, 255});
    EXPECT_NO_THROW(check_payload_png(png, "蒙版"));
    EXPECT_EQ(failure_of([] { check_payload_png("not an image", "蒙版"); }), "蒙版不是有效的 PNG 图像");
    // A real PNG cut short: the header reads, the pixels do not.
    EXPECT_EQ(failure_of([&] { check_payload_png(png.substr(0, png.size() - 20), "蒙版"); }), "蒙版不是有效的 PNG 图像");
    media::ensure_vips();
    const std::string jpeg = [] {
        VipsBlob* blob = vips::VImage::black(4, 4).cast(VIPS_FORMAT_UCHAR).jpegsave_buffer();
        std::size_t n = 0;
        const void* data = vips_blob_get(blob, &n);
        std::string out(static_cast<const char*>(data), n);
        vips_area_unref(VIPS_AREA(blob));
        return out;
    }();
    EXPECT_EQ(failure_of([&] { check_payload_png(jpeg, "蒙版"); }), "蒙版不是有效的 PNG 图像");
}

class WorkbenchSource : public testing::WorkbenchFixture {};

TEST_F(WorkbenchSource, ContextCarriesTheAssetsFieldsAndUnknownIdsFail) {
    const std::string id = add_image(testing::solid_png(6, 4, {9, 9, 9, 255}), "Harbour", {"sea", "dawn"});
    const AssetSourceContext ctx = resolve_asset_source_context(vault_, *db_, id);
    EXPECT_TRUE(std::filesystem::is_regular_file(ctx.file_abs_path)) << ctx.file_abs_path;
    EXPECT_EQ(ctx.title, "Harbour");
    EXPECT_EQ(ctx.user_prompt, "a harbour at dawn");
    EXPECT_EQ(ctx.tags, (std::vector<std::string>{"dawn", "sea"}));
    EXPECT_EQ(failure_of([&] { (void)resolve_asset_source_context(vault_, *db_, "ast_missing"); }),
              "资产不存在: ast_missing");
}

TEST(WorkbenchTitle, UntitledSourcesGetTheStandInName) {
    EXPECT_EQ(derived_title(std::nullopt, "色彩微调"), "未命名作品 · 色彩微调");
    EXPECT_EQ(derived_title("Harbour", "透明抠图"), "Harbour · 透明抠图");
}

}  // namespace
}  // namespace brevonix::workbench_compose
