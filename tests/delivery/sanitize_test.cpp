// The cleaners of delivered files and the leak check that reads each written file back.
#include <gtest/gtest.h>
#include <zip.h>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "delivery/sanitize.h"
#include "delivery_fixture.h"
#include "media/clean_encode.h"
#include "media/image_ops.h"
#include "media/png_text_chunks.h"
#include "support/temp_dir.h"

namespace brevonix::delivery {
namespace {

TEST(CleanEncodeTools, CwebpIsAskedForTheClampedQualityAndKeepsOnlyTheProfileWhenStripping) {
    EXPECT_EQ(cwebp_arguments(10, true, "/t/in.png", "/t/out.webp"),
              (std::vector<std::string>{"-quiet", "-q", "10", "-metadata", "icc", "/t/in.png", "-o", "/t/out.webp"}));
    EXPECT_EQ(cwebp_arguments(100, false, "a", "b")[4], "all");
}

TEST(SanitizeSvg, CommentsAndMetadataGo) {
    struct Case {
        std::string in, out;
    };
    for (const auto& c : std::vector<Case>{
             {"<!-- made by FoliTrove --><svg/><!-- open", "<svg/>"},
             {"<svg><METADATA id=\"m\">prompt</MetaData><g/></svg>", "<svg><g/></svg>"},
             {"<svg><metadata/><g/></svg>", "<svg><g/></svg>"},
             {"<svg><metadata>secret<g/></svg>", "<svg>secret<g/></svg>"},
             {"<svg><metadatax/><metadata>secret</metadata></svg>", "<svg><metadatax/><metadata>secret</metadata></svg>"},
             {"<svg><metadata", "<svg>"},
         })
        EXPECT_EQ(sanitize_svg_bytes(c.in), c.out) << c.in;
}

TEST(SanitizeSvg, LeakCheckOfTheSvgRoute) {
    const DeliveryRoute svg{.strip_metadata = true, .svg_route = true};
    EXPECT_EQ(verify_exported_file_sanitization(sanitize_svg_bytes("<svg><!--x--><metadata>y</metadata></svg>"), "svg",
                                                "svg", svg),
              "svg_sanitized");
    // An element whose name only starts like metadata stops the removal; what follows stays.
    const std::string kept = sanitize_svg_bytes("<svg><metadatax/><metadata>p</metadata></svg>");
    EXPECT_EQ(verify_exported_file_sanitization(kept, "svg", "svg", svg), "unverified");
    EXPECT_EQ(verify_exported_file_sanitization("<svg><!--x--></svg>", "svg", "svg", {.svg_route = true}),
              "passthrough_non_raster");
}

TEST(SanitizeXml, ElementContentEmptiedOnlyForTheExactName) {
    EXPECT_EQ(strip_xml_element_text("<a><Company>Acme</Company><Company1>x</Company1><Company/><Company >y</Company></a>",
                                     "Company"),
              "<a><Company></Company><Company1>x</Company1><Company/><Company ></Company></a>");
    EXPECT_EQ(strip_xml_element_text("<Company>open", "Company"), "<Company>open");
}

std::vector<std::pair<std::string, std::string>> zip_entries(const std::string& bytes, bool check_dates = true) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    EXPECT_NE(z, nullptr);
    std::vector<std::pair<std::string, std::string>> out;
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        if (check_dates) {
            std::tm tm{};
            ::localtime_r(&st.mtime, &tm);
            EXPECT_EQ(tm.tm_year + 1900, 1980) << st.name;
            EXPECT_EQ(tm.tm_mon, 0) << st.name;
            EXPECT_EQ(tm.tm_mday, 1) << st.name;
        }
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        std::string data(static_cast<std::size_t>(st.size), '\0');
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out.emplace_back(st.name, data);
    }
    zip_discard(z);
    return out;
}

TEST(SanitizeOoxml, PropertiesEmptiedAndEntriesDated1980) {
    const auto clean = sanitize_ooxml_bytes(testing::traced_docx());
    ASSERT_TRUE(clean);
    const auto entries = zip_entries(*clean);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[1].second,
              "<Properties><Company></Company><Company1>keep me</Company1><Company/><Manager></Manager>"
              "<Application></Application></Properties>");
    // The core part is found whatever the letter case of its name.
    EXPECT_EQ(entries[2].first, "docProps/Core.xml");
    EXPECT_EQ(entries[2].second,
              "<cp:coreProperties><dc:creator></dc:creator><cp:keywords></cp:keywords><dc:title>Kept title</dc:title>"
              "</cp:coreProperties>");
    EXPECT_EQ(entries[3].second.size(), 160u);
    EXPECT_EQ(entries[3].second.find("seed"), std::string::npos);
    EXPECT_EQ(entries[4].second, "<w:document><w:body>Hello client</w:body></w:document>");

    EXPECT_FALSE(sanitize_ooxml_bytes("this is no zip"));
    EXPECT_FALSE(sanitize_ooxml_bytes(""));
}

TEST(SanitizeNames, ExtensionsAndSegments) {
    for (const char* e : {"docx", " PPTX ", "Xlsx"}) EXPECT_TRUE(is_ooxml_extension(e)) << e;
    for (const char* e : {"", "doc", "docxx"}) EXPECT_FALSE(is_ooxml_extension(e)) << e;
    for (const char* e : {"mp4", " MOV", "webm", "wav"}) EXPECT_TRUE(is_media_container_extension(e)) << e;
    EXPECT_FALSE(is_media_container_extension("avi"));

    EXPECT_EQ(sanitize_filename_segment("  Summer / poster: final  cut ", 80), "Summer_poster_final_cut");
    EXPECT_EQ(sanitize_filename_segment("._._", 80), "");
    EXPECT_EQ(sanitize_filename_segment("夏日海报", 2), "夏日");
    EXPECT_EQ(sanitize_filename_segment("a\u3000b", 80), "a_b");  // Unicode white space
}

TEST(LeakCheck, RasterTracesAreFound) {
    const std::string png = testing::drawn_image(8, 8);
    media::PngItxtMeta meta;
    meta.asset_id = "ast_1";
    meta.user_prompt = "a prompt";
    const std::string jpeg = testing::drawn_image(8, 8, ".jpg");
    struct Case {
        std::string bytes;
        const char* ext;
        const char* status;
    };
    for (const auto& c : std::vector<Case>{
             {png, "png", "verified_clean"},
             {testing::png_with_chunk(png, "tEXt", std::string("PaRaMeTeRs\0steps 30", 19)), "png", "unverified"},
             {testing::png_with_chunk(png, "tEXt", std::string("Title\0harmless", 14)), "png", "verified_clean"},
             {media::inject_png_itxt_chunks(png, meta), "png", "unverified"},
             {testing::jpeg_with_comment("made with FoliTrove"), "jpg", "unverified"},
             {jpeg, "jpeg", "verified_clean"},
             {png, "tif", "verified_clean"},  // a PNG by its signature
             {jpeg, "gif", "unverified"},
         })
        EXPECT_EQ(raster_leak_check(c.bytes, c.ext), c.status) << c.ext;

    // A picture re-encoded from its pixels carries nothing of the source's text.
    const std::string traced = media::inject_png_itxt_chunks(png, meta);
    const auto clean = encode_image_clean(traced, "png", 90, std::nullopt, true);
    EXPECT_EQ(verify_exported_file_sanitization(clean.bytes, clean.ext, "image",
                                                {.image_route = true, .reencoded = true, .strip_metadata = true}),
              "verified_clean");
    EXPECT_EQ(verify_exported_file_sanitization(traced, "png", "image", {.image_route = true, .strip_metadata = true}),
              "passthrough_non_raster");
    EXPECT_EQ(verify_exported_file_sanitization(clean.bytes, "png", "image", {.image_route = true, .reencoded = true}),
              "unverified");
}

TEST(CleanEncodeTools, TheBuiltInWebpKeepsNoMetadataChunk) {
    const std::string tagged = testing::drawn_image(8, 8, ".webp[lossless]");
    ASSERT_EQ(raster_leak_check(tagged, "webp"), "unverified");  // the codec's own EXIF chunk
    const std::string clean = strip_webp_metadata_chunks(tagged);
    EXPECT_EQ(raster_leak_check(clean, "webp"), "verified_clean");
    EXPECT_LT(clean.size(), tagged.size());
    EXPECT_EQ(media::decode_web_image(clean).width(), 8);
    // A chunk that runs past the end: not understood, so left as it is.
    const std::string truncated("RIFF\x12\0\0\0WEBPEXIF\xFF\0\0\0ab", 22);
    EXPECT_EQ(strip_webp_metadata_chunks(truncated), truncated);
}

TEST(LeakCheck, WebpExifIsFound) {
    testing::TempDir dir;
    const auto webp = testing::webp_with_exif(dir.path());
    ASSERT_TRUE(webp) << "webpmux failed";
    EXPECT_EQ(raster_leak_check(*webp, "webp"), "unverified");
    const auto clean = encode_image_clean(*webp, "webp", 80, std::nullopt, true);
    EXPECT_EQ(raster_leak_check(clean.bytes, clean.ext), "verified_clean");
}

TEST(SanitizeMedia, ContainerLosesItsTitle) {
    testing::TempDir dir;
    const auto tagged = dir.path() / "tagged.mp4";
    ASSERT_TRUE(testing::make_tagged_mp4(tagged, "prompt: neon city by FoliTrove"));
    ASSERT_NE(testing::ffprobe_tags(tagged).find("neon city"), std::string::npos);

    const auto clean = sanitize_media_container_bytes(read_file_bytes(tagged), " .MP4 ");
    ASSERT_TRUE(clean);
    const auto out = dir.path() / "clean.mp4";
    media::write_atomic_impl(out, *clean, false);
    EXPECT_EQ(testing::ffprobe_tags(out).find("neon city"), std::string::npos);
    EXPECT_EQ(clean->find("FoliTrove"), std::string::npos);

    EXPECT_FALSE(sanitize_media_container_bytes("not a video", "mp4"));
    EXPECT_FALSE(sanitize_media_container_bytes(*clean, "avi"));
    // A set cancel flag stops the tool before it delivers anything.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(sanitize_media_container_file(tagged, "mp4", dir.path() / "c.mp4", &cancel));
}

}  // namespace
}  // namespace brevonix::delivery
