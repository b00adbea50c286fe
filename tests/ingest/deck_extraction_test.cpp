/*
 * Checks that the pictures embedded in a stored .pptx become image assets of their own, linked to
 * the deck. Each test builds a package from zip entries, ingests it as a deck, runs the extraction
 * on the deck's id and then compares the returned items with index rows, edges, tags and stored
 * files. The cases cover order and numbering, what a picture inherits, generated titles and
 * prompts, refused sources and an entry with a false size. Pictures already in the vault are
 * matched to their existing assets, so tests that expect new ones must use distinct image
 * contents.
 */
#include "ingest/deck_extraction.h"

#include <gtest/gtest.h>

#include "db/asset_detail.h"
#include "ingest/ingest_fixture.h"
#include "media/zip_fixture.h"
#include "media/zip_size_patch.h"

namespace brevonix::testing {
namespace {

using Strings = std::vector<std::string>;

// Fixture whose helpers run the whole path: add_deck zips and ingests, extract calls the code
// under test, and holds_picture and titles reduce the outcome to something easy to compare.
class DeckExtraction : public IngestFixture {
protected:
    DeckExtraction() { organiser_rules_only(); }
    // A deck asset whose package holds `entries`, with the payload's other fields as given.
    std::string add_deck(const ZipEntries& entries, models::IngestAssetPayload p = payload("claude")) {
        // Fills in only a missing name, so a test that makes several decks can name each one
        // itself.
        if (!p.file_name) p.file_name = "deck.pptx";
        return ingest(p, zip_bytes(entries)).asset_id;
    }
    std::vector<db::AssetListItem> extract(const std::string& deck_id) {
        // 7001 is the port that the thumb_url check looks for later; change both together.
        return vault::extract_pptx_images_to_vault(vault_, *db_, deck_id, 7001, "mk");
    }
    std::string extract_error(const std::string& deck_id) {
        try {
            extract(deck_id);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }
    // The stored picture is the package's, with the vault's text chunks before a PNG's end.
    static bool holds_picture(const std::string& stored, const std::string& picture) {
        // A PNG ends with a 12-byte IEND chunk: 4 bytes length, 4 type, no data and 4 CRC. Leaving
        // it out of the comparison tolerates chunks inserted before it. For a JPEG this merely
        // leaves its last 12 bytes unchecked. The picture must have at least 12 bytes, or the
        // unsigned subtraction wraps.
        const std::size_t head = picture.size() - 12;
        return stored.size() >= picture.size() && stored.compare(0, head, picture, 0, head) == 0;
    }
    static Strings titles(const std::vector<db::AssetListItem>& items) {
        Strings out;
        // A missing title becomes visible text, so the list keeps one entry per item.
        for (const auto& item : items) out.push_back(item.title.value_or("<none>"));
        return out;
    }
};

// The package lists image10 before image2, and plain text order would do the same, so the expected
// image1, image2, image10 shows that the digits are compared as a number. The GIF is skipped and
// uses up no number.
TEST_F(DeckExtraction, PicturesBecomeNumberedChildrenInNaturalOrder) {
    db_->exec("INSERT INTO projects (id, name, created_at) VALUES ('prj_q3', 'Q3', 1)");
    auto p = payload("claude");
    p.title = "  Q3 Review  ";
    p.user_prompt = "季度汇报";
    p.external_conv_id = "conv-9";
    p.canonical_url = "https://example.com/c/conv-9";
    p.project_id = "prj_q3";
    p.tags = Strings{"汇报"};
    // Different numbers give different pictures, so the children are not merged into one asset.
    const std::string png1 = numbered_png(1), png10 = numbered_png(10);
    const std::string jpeg2 = jpeg_bytes(solid_image(8, 6, {200, 30, 30}));
    const std::string deck = add_deck({{"ppt/slides/slide1.xml", "<p:sld/>"},
                                       {"ppt/media/image1.png", png1},
                                       {"ppt/media/image10.png", png10},
                                       {"ppt/media/image2.jpeg", jpeg2},
                                       {"ppt/media/image3.gif", "GIF89a"}},
                                      p);
    ASSERT_EQ(field(deck, "media_type"), "presentation");

    const auto items = extract(deck);
    EXPECT_EQ(titles(items), (Strings{"Q3 Review · 内嵌图 #01", "Q3 Review · 内嵌图 #02", "Q3 Review · 内嵌图 #03"}));
    // Stops the test on a wrong count, because the loop below indexes files and contents by the
    // item's position.
    ASSERT_EQ(items.size(), 3u);
    const Strings files = {"image1.png", "image2.jpeg", "image10.png"};
    const Strings contents = {png1, jpeg2, png10};
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& id = items[i].id;
        EXPECT_TRUE(holds_picture(read_file(stored_file(id)), contents[i])) << files[i];
        EXPECT_EQ(field(id, "user_prompt"), "[PPT 拆图 · " + files[i] + "] 季度汇报");
        EXPECT_EQ(field(id, "media_type"), "image");
        EXPECT_EQ(field(id, "provider"), "claude");
        EXPECT_EQ(field(id, "origin_type"), "local_edit");
        EXPECT_EQ(field(id, "project_id"), "prj_q3");
        EXPECT_EQ(field(id, "conversation_id"), field(deck, "conversation_id"));
        EXPECT_EQ(items[i].root_asset_id, field(deck, "root_asset_id"));
        EXPECT_EQ(db::fetch_tags_for_asset(*db_, id), (Strings{"PPT 拆图", "汇报"}));
        EXPECT_EQ(value("SELECT edge_type FROM asset_edges WHERE parent_asset_id = '" + deck + "' AND child_asset_id = '" +
                        id + "'"),
                  "cross_modal_derive");
        // The item's media links carry the caller's port and key.
        EXPECT_NE(items[i].thumb_url.find(":7001/"), std::string::npos);
    }
    // One deck and three pictures; the GIF adds no asset.
    EXPECT_EQ(asset_count(), 4);

    // A second run finds every picture in the vault and lists the same assets again.
    const auto again = extract(deck);
    EXPECT_EQ(asset_count(), 4);
    ASSERT_EQ(again.size(), 3u);
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].id, items[i].id);
}

// Missing and blank values must give the same fallback title and prompt. A real prompt is trimmed
// and follows the bracketed file name, so " 提示 " becomes "[PPT 拆图 · image1.png] 提示". The
// extraction tag is added to the deck's tags but not doubled when the deck already has it.
TEST_F(DeckExtraction, TitlePromptAndTagVariants) {
    struct Case {
        std::optional<std::string> title;
        std::optional<std::string> prompt;
        std::optional<Strings> tags;
        std::string want_title;
        std::string want_prompt;
        Strings want_tags;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "演示文稿 · 内嵌图 #01", "从演示文稿提取的内嵌图片：image1.png",
         {"PPT 拆图"}},
        {"   ", "  \n ", Strings{"PPT 拆图", "z"}, "演示文稿 · 内嵌图 #01", "从演示文稿提取的内嵌图片：image1.png",
         {"PPT 拆图", "z"}},
        {"Deck", " 提示 ", Strings{"b", "a"}, "Deck · 内嵌图 #01", "[PPT 拆图 · image1.png] 提示", {"PPT 拆图", "a", "b"}},
    };
    // Runs through 40, 41 and 42, giving each deck its own file name and picture. With a repeated
    // picture the extraction would return the earlier asset, whose title and prompt belong to
    // another case.
    int n = 40;
    for (const Case& c : cases) {
        auto p = payload();
        p.title = c.title;
        p.user_prompt = c.prompt;
        p.tags = c.tags;
        p.file_name = "deck" + std::to_string(n) + ".pptx";
        const std::string deck = add_deck({{"ppt/media/image1.png", numbered_png(n++)}}, p);
        // The ingest drops a blank prompt; the deck's stored prompt may still be blank text.
        if (c.prompt) db_->exec("UPDATE assets SET user_prompt = '" + *c.prompt + "' WHERE id = '" + deck + "'");
        const auto items = extract(deck);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].title, c.want_title);
        EXPECT_EQ(field(items[0].id, "user_prompt"), c.want_prompt);
        EXPECT_EQ(db::fetch_tags_for_asset(*db_, items[0].id), c.want_tags);
    }
}

// A source that is not a presentation is refused with an error, while a readable deck without
// usable pictures gives an empty list.
TEST_F(DeckExtraction, RefusalsAndDecksWithoutPictures) {
    EXPECT_EQ(extract_error("no-such-deck"), "演示文稿资产不存在: no-such-deck");

    auto pdf = payload();
    pdf.file_name = "report.pdf";
    const std::string pdf_id = ingest(pdf, "%PDF-1.4\n%%EOF\n").asset_id;
    const std::string image_id = ingest(payload(), numbered_png(1)).asset_id;
    for (const std::string& id : {pdf_id, image_id})
        EXPECT_EQ(extract_error(id), "仅支持从 .pptx 演示文稿中提取内嵌图片") << field(id, "media_type");

    // A presentation whose file is no package reaches the reader and fails there.
    db_->exec("UPDATE assets SET media_type = 'presentation' WHERE id = '" + pdf_id + "'");
    // Only the start of the message is compared, since the rest is the reader's own reason.
    // Changing media_type by hand gets the PDF past the type check first.
    EXPECT_EQ(extract_error(pdf_id).rfind("无法解析 PPTX 压缩结构: ", 0), 0u) << extract_error(pdf_id);

    // Counted after the PDF and the image are stored, so the final + 2 stands for the two decks
    // alone and shows that extraction added nothing.
    const int before = asset_count();
    const std::string no_media = add_deck({{"ppt/slides/slide1.xml", "<p:sld/>"}});
    auto other = payload();
    other.file_name = "formats.pptx";
    const std::string other_formats = add_deck(
        {{"ppt/media/image1.gif", "GIF89a"}, {"ppt/media/image2.emf", "emf"}, {"ppt/media/image3.svg", "<svg/>"}},
        other);
    EXPECT_TRUE(extract(no_media).empty());
    EXPECT_TRUE(extract(other_formats).empty());
    EXPECT_EQ(asset_count(), before + 2);
}

TEST_F(DeckExtraction, APictureWhoseRecordedSizeLiesIsLeftOut) {
    // The first picture claims 16 bytes but inflates to far more; reading stops past the claim.
    const std::string big = numbered_png(5, 300, 300);
    // The claimed 16 bytes must be smaller than the real picture, or the recorded size would not
    // be a lie.
    ASSERT_GT(big.size(), 16u);
    const std::string package = with_recorded_size(
        zip_bytes({{"ppt/media/image1.png", big}, {"ppt/media/image2.png", numbered_png(6)}}), "ppt/media/image1.png",
        16);
    // Ingested directly, since add_deck would zip fresh entries and lose the patched size.
    auto p = payload();
    p.file_name = "lying.pptx";
    const std::string deck = ingest(p, package).asset_id;
    const auto items = extract(deck);
    ASSERT_EQ(items.size(), 1u);
    // The second picture gets #01: numbers count the pictures that were taken, not their places in
    // the package.
    EXPECT_EQ(items[0].title, "演示文稿 · 内嵌图 #01");
    EXPECT_TRUE(holds_picture(read_file(stored_file(items[0].id)), numbered_png(6)));
}

}  // namespace
}  // namespace brevonix::testing
