/*
 * Checks what is derived from an image when it is stored: format, size, hashes, palette and WebP
 * thumbnail. Pictures are generated with libvips, encoded to bytes and passed to the inspection
 * functions, so expected colours and sizes can be worked out by hand. PNG bytes are rewritten with
 * provenance chunks while other bytes are stored as given, and an image that cannot be decoded
 * still yields a result without facts. The last tests cover facts computed from pixels in memory,
 * which may replace decoding for PNG input only.
 */
#include "media/image_inspect.h"

#include <gtest/gtest.h>

#include "common/atomic_write.h"
#include "media_fixtures.h"

namespace brevonix::media {
namespace {

using media_multimodal::extract_palette_and_webp_from_image_bytes;
using testing::png_bytes;
using testing::solid_image;

TEST(ImagePalette, PlainAndTransparentImages) {
    struct Case {
        const char* name;
        vips::VImage image;
        std::vector<std::string> palette;
    };
    // Palette colours are rounded: a channel of 255 is reported as f0 and one of 0 as 10, so pure
    // red becomes #f01010. Pixels with alpha below 40 are left out, which the rows with 39 and 40
    // pin down from both sides.
    const Case cases[] = {
        {"white", solid_image(64, 64, {255, 255, 255}), {"#f0f0f0"}},
        {"black", solid_image(64, 64, {0, 0, 0}), {"#101010"}},
        {"transparent", solid_image(64, 64, {255, 0, 0, 0}), {}},
        {"alpha just under the threshold", solid_image(20, 20, {255, 0, 0, 39}), {}},
        {"alpha at the threshold", solid_image(20, 20, {255, 0, 0, 40}), {"#f01010"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = extract_palette_and_webp_from_image_bytes(png_bytes(c.image));
        // A fully transparent picture is not a failure: a result exists, with an empty palette and
        // no dominant colour.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->palette, c.palette);
        EXPECT_EQ(result->dominant_hex, c.palette.empty() ? std::nullopt : std::optional(c.palette.front()));
        EXPECT_EQ(testing::size_of(result->thumb_webp).width, 560);  // still a thumbnail
    }
}

TEST(ImagePalette, SixColourBandsGiveTheFiveLargestInOrder) {
    // Vertical bands of decreasing width: 160, 120, 80, 60, 40 and 20 pixels of 480.
    const std::vector<std::pair<int, std::vector<double>>> bands = {
        {160, {255, 0, 0}}, {120, {0, 255, 0}}, {80, {0, 0, 255}}, {60, {255, 255, 0}}, {40, {0, 255, 255}},
        {20, {255, 0, 255}}};
    // The widths add up to 480, so the bands cover the black base completely and no black can
    // enter the palette.
    vips::VImage image = solid_image(480, 48, {0, 0, 0});
    int x = 0;
    for (const auto& [width, colour] : bands) {
        // insert returns a new image and leaves its source alone, so the result has to be assigned
        // back for the bands to accumulate.
        image = image.insert(solid_image(width, 48, colour), x, 0);
        x += width;
    }
    const auto result = extract_palette_and_webp_from_image_bytes(png_bytes(image));
    ASSERT_TRUE(result);
    // The palette is ordered by area and stops at five, so the 20-pixel magenta band is dropped.
    EXPECT_EQ(result->palette,
              (std::vector<std::string>{"#f01010", "#10f010", "#1010f0", "#f0f010", "#10f0f0"}));
    EXPECT_EQ(result->dominant_hex, "#f01010");
}

TEST(ImageThumbnail, FitsWithin560KeepingAspectAndEnlargingSmallImages) {
    struct Case {
        int w, h, tw, th;
    };
    // The longer side becomes 560 and the other follows: 300x301 gives 300 * 560 / 301 = 558.1,
    // hence 558. For 1x1000 the width would be 0.56, and it is held at 1 so that the thumbnail
    // never has an empty side.
    const Case cases[] = {{100, 50, 560, 280}, {2000, 1000, 560, 280}, {1, 1000, 1, 560},
                          {1000, 1, 560, 1},   {300, 301, 558, 560},   {560, 560, 560, 560}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const auto result = extract_palette_and_webp_from_image_bytes(png_bytes(solid_image(c.w, c.h, {9, 9, 9})));
        ASSERT_TRUE(result);
        const auto size = testing::size_of(result->thumb_webp);
        EXPECT_EQ(size.width, c.tw);
        EXPECT_EQ(size.height, c.th);
        // A WebP file is a RIFF container, with its form type at bytes 8 to 11 after the tag and
        // the size.
        EXPECT_EQ(result->thumb_webp.substr(8, 4), "WEBP");
    }
}

TEST(ImageThumbnail, StoredOrientationIsNotApplied) {
    vips::VImage image = solid_image(200, 100, {200, 10, 10});
    image.set("orientation", 6);  // "rotate 90°" in the file's metadata
    const auto result = extract_palette_and_webp_from_image_bytes(testing::jpeg_bytes(image));
    ASSERT_TRUE(result);
    // Turning the picture would make it 100x200 and the thumbnail 280x560; the landscape size
    // proves that the tag was ignored.
    EXPECT_EQ(testing::size_of(result->thumb_webp).width, 560);
    EXPECT_EQ(testing::size_of(result->thumb_webp).height, 280);
}

TEST(ImageInspect, DetectFormatBySignatureThenDeclaredType) {
    const std::string png = png_bytes(solid_image(4, 4, {1, 1, 1}));
    const std::string jpeg = testing::jpeg_bytes(solid_image(4, 4, {1, 1, 1}));
    const std::string webp = encode_webp_lossless(solid_image(4, 4, {1, 1, 1}));
    struct Case {
        std::string bytes;
        std::optional<std::string> declared;
        std::string mime, ext;
    };
    // A PNG, JPEG or WebP signature overrides the declared type. Without one the declaration
    // counts, but only in its exact lower-case spelling: IMAGE/JPEG falls through to PNG, while
    // image/jpg is accepted and normalised to image/jpeg. GIF is recognised neither by signature
    // nor by declaration and also ends as PNG.
    const Case cases[] = {
        {png, "image/jpeg", "image/png", "png"},     {jpeg, std::nullopt, "image/jpeg", "jpg"},
        {webp, "image/png", "image/webp", "webp"},   {"GIF89a....", "image/jpg", "image/jpeg", "jpg"},
        {"xx", "image/webp", "image/webp", "webp"},  {"xx", "IMAGE/JPEG", "image/png", "png"},
        {"GIF89a", "image/gif", "image/png", "png"}, {"", std::nullopt, "image/png", "png"},
    };
    for (const Case& c : cases) {
        const auto detected = detect_format(c.bytes, c.declared);
        EXPECT_EQ(detected.mime, c.mime) << c.declared.value_or("-");
        EXPECT_EQ(detected.ext, c.ext) << c.declared.value_or("-");
    }
}

TEST(ImageInspect, PngGetsProvenanceChunksAndJpegIsStoredUnchanged) {
    const std::string png = png_bytes(solid_image(100, 50, {255, 255, 255}));
    const PreparedImage p = inspect_and_prepare_image(png, "image/png", {"ast_9", "prompt"});
    // The input hash covers the bytes as received. The stored hash must be taken after the chunks
    // are added, or it would not match what is written.
    EXPECT_EQ(p.sha256_input, compute_sha256_hex(png));
    EXPECT_NE(p.bytes_to_store, png);
    EXPECT_EQ(p.sha256_stored, compute_sha256_hex(p.bytes_to_store));
    EXPECT_EQ(read_png_itxt_chunks(p.bytes_to_store).at("FoliTrove:AssetId"), "ast_9");
    EXPECT_EQ(p.mime, "image/png");
    EXPECT_EQ(p.ext, "png");
    EXPECT_EQ(p.width, 100u);
    EXPECT_EQ(p.height, 50u);
    EXPECT_EQ(p.palette, std::vector<std::string>{"#f0f0f0"});
    EXPECT_EQ(p.dominant_hex, "#f0f0f0");
    ASSERT_TRUE(p.thumb_webp);
    EXPECT_EQ(testing::size_of(*p.thumb_webp).height, 280);

    const std::string jpeg = testing::jpeg_bytes(solid_image(30, 20, {0, 0, 0}));
    const PreparedImage j = inspect_and_prepare_image(jpeg, "image/jpeg", {"ast_9"});
    EXPECT_EQ(j.bytes_to_store, jpeg);
    // Nothing is added to a JPEG, so a single hash serves for both fields.
    EXPECT_EQ(j.sha256_stored, j.sha256_input);
    EXPECT_EQ(j.ext, "jpg");
    EXPECT_EQ(j.width, 30u);
    EXPECT_EQ(j.palette, std::vector<std::string>{"#101010"});
}

TEST(ImageInspect, UndecodableImagesAreHashedAndStoredWithoutFacts) {
    vips::VImage image = solid_image(16, 16, {5, 5, 5});
    VipsBlob* blob = image.gifsave_buffer();
    std::size_t size = 0;
    const std::string gif(static_cast<const char*>(vips_blob_get(blob, &size)), size);
    // The saver hands its caller a reference that must be dropped. This has to come after gif is
    // constructed, because the constructor reads from the blob's memory.
    vips_area_unref(VIPS_AREA(blob));

    std::string corrupt_jpeg = testing::jpeg_bytes(solid_image(64, 64, {90, 30, 30}));
    // Half the data keeps the JPEG signature, so the format is still recognised while decoding the
    // pixels fails.
    corrupt_jpeg.resize(corrupt_jpeg.size() / 2);

    struct Case {
        const char* name;
        std::string bytes;
        std::string declared, ext;
    };
    // The extension comes from format detection alone, which is why the GIF is labelled png
    // although its bytes are kept unchanged.
    const Case cases[] = {
        {"GIF, never decoded", gif, "image/gif", "png"},
        {"JPEG with a damaged body", corrupt_jpeg, "image/jpeg", "jpg"},
        {"not an image", "hello", "image/png", "png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PreparedImage p = inspect_and_prepare_image(c.bytes, c.declared, {"id"});
        EXPECT_EQ(p.ext, c.ext);
        EXPECT_EQ(p.bytes_to_store, c.bytes);
        EXPECT_EQ(p.sha256_stored, p.sha256_input);
        // The size is withheld together with the other facts, even for the damaged JPEG, whose
        // format is known.
        EXPECT_FALSE(p.width);
        EXPECT_FALSE(p.height);
        EXPECT_TRUE(p.palette.empty());
        EXPECT_FALSE(p.dominant_hex);
        EXPECT_FALSE(p.thumb_webp);
        EXPECT_FALSE(extract_palette_and_webp_from_image_bytes(c.bytes));
    }
}

// Photo-like pixels held in memory: noise over a gradient, alpha varying when asked.
vips::VImage held_picture(int w, int h, bool alpha) {
    // libvips must be initialised before the first image operation below.
    ensure_vips();
    // Band 0 of xyz is the x coordinate, so scaling by 255 / w gives a ramp from black on the left
    // to nearly white on the right at any width.
    const vips::VImage grey = vips::VImage::xyz(w, h).extract_band(0) * (255.0 / w);
    std::vector<vips::VImage> bands;
    for (int i = 0; i < 3; ++i)
        bands.push_back(grey * (0.3 + 0.3 * i) + vips::VImage::gaussnoise(w, h, vips::VImage::option()->set("sigma", 40)));
    // Band 1 is the y coordinate, so alpha rises from 0 at the top to just under 255 at the bottom
    // and crosses the palette's threshold on the way.
    if (alpha) bands.push_back(vips::VImage::xyz(w, h).extract_band(1) * (255.0 / h));
    // The cast clips noise that strays outside 0 to 255. copy_memory then renders the whole
    // pipeline, so that later readers share finished pixels instead of running the operations
    // again.
    return vips::VImage::bandjoin(bands)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

TEST(ImageInspect, FactsOfHeldPixelsAreThoseReadFromTheirPng) {
    struct Case {
        const char* name;
        vips::VImage image;
    };
    const vips::VImage small = held_picture(90, 40, true);
    // The sizes cover shrinking, enlarging and a side of one pixel. The embed row stays an
    // unevaluated pipeline, unlike the other pictures, which are already in memory.
    const Case cases[] = {
        {"opaque, shrunk", held_picture(1203, 701, false)},
        {"varying alpha, shrunk", held_picture(700, 1500, true)},
        {"enlarged", small},
        {"one pixel wide", held_picture(1, 900, false)},
        {"computed on demand", small.embed(7, 5, 131, 77, vips::VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = png_bytes(c.image);
        const ImageFacts facts = image_facts_of_pixels(c.image);
        // This call has to decode the PNG, and so provides the reference for the call below, which
        // is given the facts.
        const PreparedImage plain = inspect_and_prepare_image(png, "image/png", {"ast_1", "prompt"});
        const PreparedImage hinted = inspect_and_prepare_image(png, "image/png", {"ast_1", "prompt"}, std::nullopt, &facts);
        // Without this check two missing thumbnails would compare equal and the test would prove
        // nothing.
        ASSERT_TRUE(plain.thumb_webp);
        EXPECT_EQ(hinted.width, plain.width);
        EXPECT_EQ(hinted.height, plain.height);
        EXPECT_EQ(hinted.palette, plain.palette);
        EXPECT_EQ(hinted.dominant_hex, plain.dominant_hex);
        EXPECT_TRUE(hinted.thumb_webp == plain.thumb_webp);  // byte for byte
        EXPECT_TRUE(hinted.bytes_to_store == plain.bytes_to_store);
        EXPECT_EQ(hinted.sha256_stored, plain.sha256_stored);
    }
}

TEST(ImageInspect, GivenFactsAreTakenForPngBytesOnly) {
    // The size and colour are deliberately wrong for both pictures below, so each result shows
    // whether it came from these facts or from the bytes.
    ImageFacts other;
    other.width = 7;
    other.height = 3;
    other.palette = {"#101010"};
    const std::string png = png_bytes(solid_image(100, 50, {255, 255, 255}));
    EXPECT_EQ(inspect_and_prepare_image(png, "image/png", {"a"}, std::nullopt, &other).width, 7u);  // not decoded
    const std::string jpeg = testing::jpeg_bytes(solid_image(30, 20, {255, 255, 255}));
    // For a JPEG the same facts are ignored: size and palette are those of the decoded picture.
    const PreparedImage j = inspect_and_prepare_image(jpeg, "image/jpeg", {"a"}, std::nullopt, &other);
    EXPECT_EQ(j.width, 30u);
    EXPECT_EQ(j.palette, std::vector<std::string>{"#f0f0f0"});
}

}  // namespace
}  // namespace brevonix::media
