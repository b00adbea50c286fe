// Clean re-encoding: the pass-through, the encoder each format name selects, the size limit and
// what is left of the source's metadata.
#include <gtest/gtest.h>

#include "common/errors.h"
#include "editing/edit_fixture.h"
#include "media/clean_encode.h"
#include "media/image_ops.h"
#include "media/png_text_chunks.h"

namespace brevonix::delivery {
namespace {

vips::VImage pixels(const std::string& bytes) { return media::decode_web_image(bytes); }

TEST(CleanEncode, OriginalPassesThroughUntouchedWithASniffedExtension) {
    const std::string riff13 = std::string("RIFF\0\0\0\0WEBPV", 13);
    const std::string gif = "GIF89a\x01\x00\x01\x00";
    for (const auto& [bytes, ext] : std::vector<std::pair<std::string, std::string>>{
             {testing::two_tone(8, 4), "png"}, {testing::two_tone(8, 4, ".jpg"), "jpg"}, {riff13, "webp"},
             {riff13.substr(0, 12), "png"}, {gif, "png"}, {"", "png"}}) {
        const auto out = encode_image_clean(bytes, "Original", 88, std::nullopt, false);
        EXPECT_EQ(out.bytes, bytes) << ext;
        EXPECT_EQ(out.ext, ext);
    }
}

TEST(CleanEncode, FormatsSizesAndQuality) {
    const std::string jpeg = testing::two_tone(40, 20, ".jpg");
    const std::string tiff = testing::two_tone(40, 20, ".tif");
    struct Case {
        std::string input;
        const char* format;
        const char* ext;
    };
    for (const auto& c : std::vector<Case>{{jpeg, "original", "jpg"}, {tiff, "original", "png"}, {jpeg, "JPG", "jpg"},
                                           {tiff, "Jpeg", "jpg"}, {jpeg, "webp", "webp"}, {jpeg, "bmp", "png"},
                                           {jpeg, "", "png"}}) {
        const auto out = encode_image_clean(c.input, c.format, 80, std::nullopt, true);
        EXPECT_EQ(out.ext, c.ext) << c.format;
        EXPECT_EQ(pixels(out.bytes).width(), 40) << c.format;
    }
    // Quality outside 10..100 encodes as its bound.
    EXPECT_EQ(encode_image_clean(tiff, "jpg", 0, std::nullopt, true).bytes,
              encode_image_clean(tiff, "jpg", 10, std::nullopt, true).bytes);
    EXPECT_EQ(encode_image_clean(tiff, "jpg", 255, std::nullopt, true).bytes,
              encode_image_clean(tiff, "jpg", 100, std::nullopt, true).bytes);

    const auto wide = pixels(encode_image_clean(testing::two_tone(4000, 1000), "png", 88, 1200, true).bytes);
    EXPECT_EQ(wide.width(), 1200);
    EXPECT_EQ(wide.height(), 300);
    for (std::uint32_t edge : {1200u, 0u}) {
        const auto kept = pixels(encode_image_clean(testing::two_tone(800, 600), "png", 88, edge, true).bytes);
        EXPECT_EQ(kept.width(), 800) << edge;
        EXPECT_EQ(kept.height(), 600) << edge;
    }
}

TEST(CleanEncode, AlphaAndMetadataDoNotSurvive) {
    media::ensure_vips();
    auto rgba = vips::VImage::black(6, 6, vips::VImage::option()->set("bands", 4))
                    .cast(VIPS_FORMAT_UCHAR)
                    .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void* buf = nullptr;
    std::size_t len = 0;
    rgba.write_to_buffer(".png", &buf, &len);
    media::PngItxtMeta meta;
    meta.user_prompt = "secret words";
    const std::string png =
        media::inject_png_itxt_chunks(std::string_view(static_cast<const char*>(buf), len), meta);
    g_free(buf);
    ASSERT_FALSE(media::read_png_itxt_chunks(png).empty());

    EXPECT_EQ(pixels(encode_image_clean(png, "jpg", 88, std::nullopt, true).bytes).bands(), 3);
    EXPECT_TRUE(media::read_png_itxt_chunks(encode_image_clean(png, "png", 88, std::nullopt, true).bytes).empty());
    for (const char* format : {"png", "webp", "jpg"})
        EXPECT_EQ(encode_image_clean(png, format, 88, std::nullopt, true).bytes.find("secret"), std::string::npos)
            << format;
}

TEST(CleanEncode, UndecodableBytesFail) {
    for (const std::string& bytes : {std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 13), std::string("not a picture")}) {
        try {
            (void)encode_image_clean(bytes, "original", 88, std::nullopt, true);
            ADD_FAILURE() << bytes;
        } catch (const AppError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Failed decoding source image: ")) << e.what();
        }
    }
}

}  // namespace
}  // namespace brevonix::delivery
