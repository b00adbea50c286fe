/*
 * Builds small archives in temporary directories and checks which pictures
 * extract_pptx_embedded_images returns, in what order, and how it fails on unreadable input.
 * names_of reduces a result to its file names, so one comparison covers both selection and order.
 * The last test calls natural_media_sort_key directly, and its keys account for the order the
 * first test expects from a whole archive.
 */
#include "media/pptx_images.h"

#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"
#include "zip_fixture.h"
#include "zip_size_patch.h"

namespace brevonix::media_multimodal {
namespace {

using std::string;
using testing::TempDir;
using testing::write_file;
using testing::write_zip;
using Strings = std::vector<string>;

Strings names_of(const std::vector<EmbeddedPicture>& pictures) {
    Strings names;
    for (const auto& p : pictures) names.push_back(p.file_name);
    return names;
}

TEST(PptxImages, NaturalOrderAndKinds) {
    TempDir dir;
    write_zip(dir / "deck.pptx", {
                                     {"ppt/slides/slide1.xml", "<p:sld/>"},
                                     {"ppt/media/image10.png", "ten"},
                                     {"ppt/media/image2.png", "two"},
                                     {"ppt/media/image1.jpeg", "one"},
                                     {"ppt/media/logo.webp", "logo"},
                                     {"ppt/media/Cover.jpg", "cover"},
                                     {"PPT/MEDIA/IMAGE5.PNG", "five"},
                                     {"ppt/media/slide3-image12.png", "three"},
                                     {"ppt/media/image4.gif", "gif"},
                                     {"ppt/media/image6.emf", "emf"},
                                     {"ppt/media/image7.png", ""},
                                     {"ppt/media/", ""},
                                     {"ppt/embeddings/image8.png", "elsewhere"},
                                     {"docProps/thumbnail.jpeg", "thumb"},
                                 });
    const auto pictures = extract_pptx_embedded_images(dir / "deck.pptx");
    // The numbers found in the names give 1, 2, 3, 5, 10; the two names without digits follow
    // alphabetically, ignoring case. slide3-image12.png sorts by its first number, 3, not by 12.
    // The gif, the emf, the zero-byte png, the folder entry and the pictures outside ppt/media are
    // dropped.
    EXPECT_EQ(names_of(pictures),
              (Strings{"image1.jpeg", "image2.png", "slide3-image12.png", "IMAGE5.PNG", "image10.png", "Cover.jpg",
                       "logo.webp"}));
    ASSERT_EQ(pictures.size(), 7u);
    EXPECT_EQ(pictures[0].bytes, "one");
    // Index 3 is IMAGE5.PNG, so the bytes must have moved together with the name during sorting.
    EXPECT_EQ(pictures[3].bytes, "five");
}

TEST(PptxImages, PicturesOver50MiBAreLeftOut) {
    TempDir dir;
    const string zip = testing::zip_bytes({{"ppt/media/image1.png", "big"}, {"ppt/media/image2.png", "small"}});
    // (50u << 20) + 1 is 52,428,801, one byte over the limit, while the stored data is still the
    // three bytes "big". The recorded size alone must exclude the entry, and its neighbour must
    // survive.
    write_file(dir / "big.pptx", testing::with_recorded_size(zip, "ppt/media/image1.png", (50u << 20) + 1));
    EXPECT_EQ(names_of(extract_pptx_embedded_images(dir / "big.pptx")), Strings{"image2.png"});
    // An entry whose recorded size understates its data is damaged, not cut short.
    write_file(dir / "lying.pptx", testing::with_recorded_size(zip, "ppt/media/image1.png", 2));
    EXPECT_EQ(names_of(extract_pptx_embedded_images(dir / "lying.pptx")), Strings{"image2.png"});
}

TEST(PptxImages, Errors) {
    TempDir dir;
    const auto missing = dir / "missing.pptx";
    try {
        extract_pptx_embedded_images(missing);
        // Reached only when nothing was thrown. ADD_FAILURE records the failure without throwing,
        // so the handler below cannot swallow it.
        ADD_FAILURE() << "a missing file was read";
    } catch (const AppError& e) {
        // rfind with start position 0 can match only at the beginning, which makes this a prefix
        // test; the detail after the colon stays free.
        EXPECT_EQ(string(e.what()).rfind("无法打开 PPTX 文件 " + missing.string() + ": ", 0), 0u) << e.what();
    }
    for (const string& bytes : {string("this is no zip archive"), string()}) {
        write_file(dir / "plain.pptx", bytes);
        try {
            extract_pptx_embedded_images(dir / "plain.pptx");
            ADD_FAILURE() << "a plain file was read as an archive";
        } catch (const AppError& e) {
            EXPECT_EQ(string(e.what()).rfind("无法解析 PPTX 压缩结构: ", 0), 0u) << e.what();
        }
    }
    write_zip(dir / "empty.pptx", {{"ppt/slides/slide1.xml", "<p:sld/>"}});
    // A readable archive without pictures is an empty result, not an error.
    EXPECT_TRUE(extract_pptx_embedded_images(dir / "empty.pptx").empty());
}

TEST(PptxImages, SortKey) {
    // 4294967295 is the largest 32-bit value. It stands both for names without a number and for
    // numbers too large to fit, so both sort last, and the lower-cased name then breaks ties.
    const std::pair<const char*, std::pair<std::uint32_t, string>> cases[] = {
        {"ppt/media/image2.png", {2, "image2.png"}},
        {"ppt/media/Image010.PNG", {10, "image010.png"}},
        {"ppt/media/slide3-image12.png", {3, "slide3-image12.png"}},
        {"ppt/media/cover.jpg", {4294967295u, "cover.jpg"}},
        {"ppt/media/v2/cover.jpg", {4294967295u, "cover.jpg"}},  // only the file name counts
        {"ppt/media/img.2024.jpg", {2024, "img.2024.jpg"}},      // the stem ends at the last dot
        {"ppt/media/img7.jpg.99", {7, "img7.jpg.99"}},
        {"ppt/media/image99999999999.png", {4294967295u, "image99999999999.png"}},
        {"image7", {7, "image7"}},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(natural_media_sort_key(name), key) << name;
}

}  // namespace
}  // namespace brevonix::media_multimodal
