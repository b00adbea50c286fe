/*
 * Builds decks with build_test_pptx_bytes and inspects them in two ways. parse_pptx_bytes shows
 * that titles, bullets and colours survive the round trip, while entries_of opens the package with
 * libzip and exposes the raw parts. The raw view matters because a mistake shared by writer and
 * reader would cancel out in the round trip.
 */
#include "media/sample_deck.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <string>

#include "media/office_readers.h"
#include "media_fixtures.h"
#include "zip_fixture.h"

namespace brevonix::media_multimodal {
namespace {

using std::string;
using Strings = std::vector<string>;

// The deck a new vault receives.
const std::vector<DeckSlide> kSampleDeck = {
    {"翠隼 · QUON 4.1 全模态商业发行提案",
     {"本地优先的生成式创作工作室 — 图片 / 视频 / PPT / 文档 / 矢量 / 互动网页统一本地金库",
      "100% File-over-App 架构：原始文件 + meta.json 永久自主可控"}},
    {"创作者全链路痛点与解决方案",
     {"跨平台零碎归档：自动捕获 ChatGPT / Claude / Gemini / Sora / Gamma / 即梦 资产",
      "全模态 FTS5 毫秒检索：直接搜 PPT 内页文字、PDF 摘录、代码与提示词"}},
    {"跨模态血缘演进与在线精修",
     {"视频抽帧 -> 视觉参考图 -> 互动网页原型，一棵 DAG 血缘树全链路可回溯",
      "内置 Markdown / SVG / HTML / 代码在线版本编辑，一键保存 V2 并设为定稿封面"}},
    {"工作室级商业交付",
     {"批量脱敏导出 + 按模态自动分文件夹", "单文件离线全模态提案画廊：支持客户星标、逐页翻阅 PPT 与导出 JSON 反馈"}},
};

struct Entry {
    string name;
    string data;
    zip_uint16_t method = 0;
    time_t mtime = 0;
};

// Returns the entries in archive order, which the layout test compares and then indexes by
// position. The bytes go through a temporary file because zip_open takes a path. An archive that
// cannot be opened gives an empty list, so callers check names or the count as well.
std::vector<Entry> entries_of(const string& bytes) {
    testing::TempDir dir;
    testing::write_file(dir / "deck.pptx", bytes);
    int error = 0;
    zip_t* archive = zip_open((dir / "deck.pptx").c_str(), ZIP_RDONLY, &error);
    if (!archive) return {};
    std::vector<Entry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        // st.name points into memory owned by the archive, so it is copied before the archive is
        // closed. st.size is the uncompressed size, and zip_fread fills the buffer with unpacked
        // data.
        Entry entry{st.name, string(st.size, '\0'), st.comp_method, st.mtime};
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, entry.data.data(), st.size);
        zip_fclose(file);
        entries.push_back(std::move(entry));
    }
    // zip_discard closes the archive without trying to write anything back.
    zip_discard(archive);
    return entries;
}

TEST(SampleDeck, ReadsBackThroughThePresentationReader) {
    const auto a = parse_pptx_bytes(build_test_pptx_bytes(kSampleDeck));
    EXPECT_EQ(a.page_count, 4u);
    EXPECT_EQ(a.title, kSampleDeck[0].title);
    ASSERT_TRUE(a.preview_meta && a.preview_meta->slides);
    const auto& slides = *a.preview_meta->slides;
    ASSERT_EQ(slides.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // Slide indices start at 1, positions in the vector at 0.
        EXPECT_EQ(slides[i].index, i + 1);
        EXPECT_EQ(slides[i].title, kSampleDeck[i].title);
        EXPECT_EQ(slides[i].bullets, kSampleDeck[i].bullets);
        EXPECT_FALSE(slides[i].notes);
    }
    ASSERT_TRUE(a.extracted_text);
    EXPECT_EQ(a.extracted_text->rfind("[Slide 1] " + kSampleDeck[0].title + "\n", 0), 0u);
    // Colours come from the generated thumbnail: dark blue-green.
    ASSERT_TRUE(a.dominant_hex);
    // The first three characters are the hash sign and the two digits of the red channel; green
    // and blue are left open.
    EXPECT_EQ(a.dominant_hex->substr(0, 3), "#10");
    EXPECT_TRUE(a.thumb_webp);
}

TEST(SampleDeck, PackageLayout) {
    const auto entries = entries_of(build_test_pptx_bytes({{"A & B", {"x < y", "plain"}}, {"Second", {}}}));
    Strings names;
    for (const Entry& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (Strings{"[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml",
                              "ppt/_rels/presentation.xml.rels", "ppt/slides/slide1.xml", "ppt/slides/slide2.xml",
                              "docProps/thumbnail.jpeg"}));
    for (const Entry& e : entries) {
        EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
        struct tm local {};
        // Zip times carry no time zone and are read as local time, so they must be converted back
        // as local time. In UTC, midnight on 1 January 1980 would fall in 1979 for zones east of
        // Greenwich.
        localtime_r(&e.mtime, &local);
        EXPECT_EQ(local.tm_year + 1900, 1980) << e.name;
        if (e.name.ends_with(".xml") || e.name.ends_with(".rels")) {
            EXPECT_EQ(e.data.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n", 0), 0u);
        }
    }
    // Positions 4 and 2 are slide1.xml and presentation.xml in the order compared above; a new
    // part placed before them shifts both.
    const string& slide1 = entries[4].data;
    EXPECT_NE(slide1.find("<a:p><a:r><a:t>A &amp; B</a:t></a:r></a:p>"), string::npos);
    EXPECT_NE(slide1.find("<a:t>x &lt; y</a:t></a:r></a:p><a:p><a:r><a:t>plain</a:t>"), string::npos);
    // Slide ids start at 256, the lowest the presentation format allows, and rise together with
    // the relationship ids.
    EXPECT_NE(entries[2].data.find(R"(<p:sldId id="256" r:id="rId1"/><p:sldId id="257" r:id="rId2"/>)"),
              string::npos);

    const auto a = parse_pptx_bytes(build_test_pptx_bytes({{"A & B", {"x < y", "plain"}}}));
    ASSERT_TRUE(a.preview_meta && a.preview_meta->slides);
    EXPECT_EQ(a.preview_meta->slides->front().title, "A & B");
    EXPECT_EQ(a.preview_meta->slides->front().bullets, (Strings{"x < y", "plain"}));
}

TEST(SampleDeck, ThumbnailPicture) {
    const auto entries = entries_of(build_test_pptx_bytes({}));
    // The seven parts of the two-slide deck less its two slide files.
    ASSERT_EQ(entries.size(), 5u);  // the fixed parts and the picture
    ASSERT_EQ(entries.back().name, "docProps/thumbnail.jpeg");
    // libvips has to be started before the direct call to new_from_buffer below.
    media::ensure_vips();
    const string& jpeg = entries.back().data;
    const auto image = vips::VImage::new_from_buffer(jpeg.data(), jpeg.size(), "");
    EXPECT_EQ(image.width(), 320);
    EXPECT_EQ(image.height(), 180);
    // Within the light bar, and at the gradient's two far corners (JPEG blurs the thin bar's
    // colour a little).
    const auto near = [](std::vector<double> got, std::vector<double> want) {
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 10.0) << i;
    };
    // Red and blue grow with x and green with y, and the bar adds 80, 140 and 145 on top. At (100,
    // 28) that gives about 105.5, 173.5 and 198.4.
    near(image.getpoint(100, 28), {18 + 24 * 100 / 320.0 + 80, 26 + 48 * 28 / 180.0 + 140, 34 + 62 * 100 / 320.0 + 145});
    near(image.getpoint(2, 2), {18, 26, 34});
    // The same gradient without the bar: 18 + 24 * 317 / 320 is about 41.8 for red, and 26 + 48 *
    // 177 / 180 is 73.2 for green.
    near(image.getpoint(317, 177), {42, 73, 95});

    const auto a = parse_pptx_bytes(build_test_pptx_bytes({}));
    EXPECT_FALSE(a.preview_meta);
    EXPECT_FALSE(a.page_count);
    // Even a deck without slides has the generated thumbnail, so a colour is found although there
    // are no pages.
    EXPECT_TRUE(a.dominant_hex);
}

}  // namespace
}  // namespace brevonix::media_multimodal
