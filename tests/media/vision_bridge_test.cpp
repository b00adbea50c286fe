/*
 * Exercises the vision bridge through both its C functions and the C++ wrappers over them. Text
 * recognition runs on images rendered on the spot, so expected strings are known exactly. Subject
 * cutout is expected to report itself unsupported, so the compositing step is tested separately
 * with a hand-made mask. Strings returned through the C interface belong to the caller and go back
 * through the matching free function.
 */
#include "platform/vision_bridge.h"

#include <gtest/gtest.h>

#include <memory>

#include "media_fixtures.h"
#include "platform/vision.h"
#include "support/temp_dir.h"

namespace brevonix::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Black text rendered on white, one line per "\n".
void write_text_image(const fs::path& out, const char* text) {
    // libvips must be initialised before the first image operation.
    media::ensure_vips();
    // The text operation yields a mask with bright ink on zero. The embed adds a 40-pixel margin
    // on each side, and subtracting from 255 turns the result into black on white.
    vips::VImage ink = vips::VImage::text(
        text, vips::VImage::option()->set("font", "Sans 40")->set("dpi", 150)->set("spacing", 30));
    ink = ink.embed(40, 40, ink.width() + 80, ink.height() + 80);
    (255 - ink).cast(VIPS_FORMAT_UCHAR).pngsave(out.c_str());
}

// One test, so the language models load once for all its cases.
TEST(VisionOcr, RecognisesRenderedLinesAndNothingElse) {
    TempDir dir;
    write_text_image(dir / "two.png", "Hello\nWorld");
    EXPECT_EQ(media::vision_ocr_file(dir / "two.png"), "Hello\nWorld");

    testing::solid_image(200, 100, {255, 255, 255}).pngsave((dir / "blank.png").c_str());
    testing::write_file(dir / "notes.txt", "Hello");
    // No text, not an image, no such file, an empty path and a null path all look the same to the
    // caller: nullptr, with no reason given.
    EXPECT_EQ(brevonix_vision_ocr_file((dir / "blank.png").c_str()), nullptr);
    EXPECT_EQ(brevonix_vision_ocr_file((dir / "notes.txt").c_str()), nullptr);
    EXPECT_EQ(brevonix_vision_ocr_file((dir / "missing.png").c_str()), nullptr);
    EXPECT_EQ(brevonix_vision_ocr_file(""), nullptr);
    EXPECT_EQ(brevonix_vision_ocr_file(nullptr), nullptr);
    brevonix_vision_ocr_free(nullptr);

    // The C form hands over a malloc'd copy that the free function releases.
    char* text = brevonix_vision_ocr_file((dir / "two.png").c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Hello\nWorld");
    brevonix_vision_ocr_free(text);
}

// Status 1 stands for an empty or null path and 10 for a missing platform feature. An empty output
// path gives 1 even here, which shows that the paths are checked before support.
TEST(VisionCutout, UnsupportedHereButPathsAreCheckedFirst) {
    EXPECT_EQ(brevonix_vision_cutout_supported(), 0);
    EXPECT_FALSE(media::vision_cutout_supported());

    char* error = reinterpret_cast<char*>(0x1);  // must be reset on entry
    EXPECT_EQ(brevonix_vision_subject_cutout("/in.png", "", nullptr, nullptr, &error), 1);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "输入或输出路径为空");
    brevonix_vision_cutout_free(error);

    // The error pointer itself may be null; the status is still returned.
    EXPECT_EQ(brevonix_vision_subject_cutout(nullptr, "/out.png", nullptr, nullptr, nullptr), 1);
    const auto outcome = media::vision_subject_cutout("/in.png", "/out.png", "#00ff00", std::nullopt);
    EXPECT_EQ(outcome.status, 10);
    EXPECT_EQ(outcome.error, "本系统没有端侧主体抠图功能（可使用云端算力抠图）");
    brevonix_vision_cutout_free(nullptr);
}

// Surrounding whitespace and one "#" are removed, then exactly six characters must remain. Those
// are read as one hex number up to the first bad digit: "12zz34" yields 0x12, hence blue 18, and
// "0x00ff" passes as a prefixed number. If no digit can be read, there is no colour.
TEST(VisionCutout, ParseHexColor) {
    struct Case {
        const char* text;
        std::optional<std::array<int, 3>> rgb;
    };
    const Case cases[] = {
        {"#00FF00", std::array{0, 255, 0}}, {"00ff00", std::array{0, 255, 0}}, {" \n#102030\t", std::array{16, 32, 48}},
        {"#0f0", std::nullopt},             {"##00ff00", std::nullopt},       {"zzzzzz", std::nullopt},
        {"12zz34", std::array{0, 0, 18}},   {"0x00ff", std::array{0, 0, 255}}, {"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto colour = parse_hex_color(c.text);
        ASSERT_EQ(colour.has_value(), c.rgb.has_value()) << (c.text ? c.text : "NULL");
        if (!colour) continue;
        EXPECT_DOUBLE_EQ(colour->red, (*c.rgb)[0] / 255.0) << c.text;
        EXPECT_DOUBLE_EQ(colour->green, (*c.rgb)[1] / 255.0) << c.text;
        EXPECT_DOUBLE_EQ(colour->blue, (*c.rgb)[2] / 255.0) << c.text;
    }
}

// Returns one value per band, so comparing whole vectors also checks the number of bands.
std::vector<double> pixel(const fs::path& png, int x, int y) {
    return vips::VImage::new_from_file(png.c_str()).getpoint(x, y);
}

// The 20x10 mask must be stretched to the 40x20 picture. Samples at x = 5 and x = 35 stay well
// away from the edge at x = 20, where scaling may blend the two sides.
TEST(VisionCutout, MaskBlendOverColourOrTransparency) {
    TempDir dir;
    testing::solid_image(40, 20, {200, 0, 0}).pngsave((dir / "in.png").c_str());
    // A half-size mask: subject on the left half.
    testing::solid_image(20, 10, {0})
        .insert(testing::solid_image(10, 10, {255}), 0, 0)
        .pngsave((dir / "mask-source.png").c_str());
    const fs::path in = dir / "in.png", out = dir / "out.png", mask_out = dir / "mask.png";

    ASSERT_EQ(composite_subject_with_mask(in.c_str(), dir / "mask-source.png", out.c_str(), "#00FF00",
                                          mask_out.c_str(), nullptr),
              0);
    EXPECT_EQ(vips::VImage::new_from_file(out.c_str()).bands(), 4);
    EXPECT_EQ(pixel(out, 5, 10), (std::vector<double>{200, 0, 0, 255}));
    EXPECT_EQ(pixel(out, 35, 10), (std::vector<double>{0, 255, 0, 255}));
    EXPECT_EQ(vips::VImage::new_from_file(mask_out.c_str()).width(), 40);
    EXPECT_EQ(pixel(mask_out, 5, 10), (std::vector<double>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(mask_out, 35, 10), (std::vector<double>{0, 0, 0, 255}));

    // "#0f0" is not a colour the parser accepts, so the background turns transparent and the call
    // still succeeds. Only alpha is compared there, as the colour under it is not part of the
    // contract.
    ASSERT_EQ(composite_subject_with_mask(in.c_str(), dir / "mask-source.png", out.c_str(), "#0f0", nullptr, nullptr),
              0);
    EXPECT_EQ(pixel(out, 5, 10), (std::vector<double>{200, 0, 0, 255}));
    EXPECT_EQ(pixel(out, 35, 10)[3], 0);

    char* error = nullptr;
    // Each failing stage has its own status: 2 for an unreadable source, 5 for an unreadable mask,
    // 7 for an output that cannot be written.
    testing::write_file(dir / "junk.png", "junk");
    EXPECT_EQ(composite_subject_with_mask((dir / "junk.png").c_str(), dir / "mask-source.png", out.c_str(), nullptr,
                                          nullptr, &error),
              2);
    EXPECT_STREQ(error, "无法解码源图像文件");
    brevonix_vision_cutout_free(error);
    EXPECT_EQ(composite_subject_with_mask(in.c_str(), dir / "junk.png", out.c_str(), nullptr, nullptr, nullptr), 5);
    // A regular file used as a directory makes the output path impossible to create, whatever the
    // user's permissions.
    testing::write_file(dir / "file", "");
    EXPECT_EQ(composite_subject_with_mask(in.c_str(), dir / "mask-source.png", (dir / "file/out.png").c_str(), nullptr,
                                          nullptr, &error),
              7);
    EXPECT_NE(error, nullptr);
    brevonix_vision_cutout_free(error);
}

}  // namespace
}  // namespace brevonix::platform
