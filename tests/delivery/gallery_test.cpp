// The offline proposal gallery: which assets become cards, what a card inlines, and how the
// page's placeholders are filled.
#include <gtest/gtest.h>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "delivery/gallery_template.h"
#include "delivery/offline_gallery.h"
#include "delivery_fixture.h"
#include "share_fixture.h"

namespace brevonix::delivery {
namespace {

using codec::ojson;

class Gallery : public testing::ShareVaultTest {
protected:
    std::filesystem::path page_path() const { return tmp_ / "out" / "gallery.html"; }

    std::uint64_t run(const std::vector<std::string>& ids, OfflineGalleryOptions o = {}) {
        auto db = open();
        return export_offline_gallery_html_with_options(vault_, db, ids, page_path(), o);
    }

    // The cards and the configuration the page carries.
    ojson cards() const { return between("const ITEMS = ", ";\nconst CFG"); }
    ojson config() const { return between("const CFG = ", ";\n"); }
    std::string page() const { return read_file_bytes(page_path()); }

private:
    ojson between(const std::string& start, const std::string& end) const {
        const std::string p = page();
        const auto a = p.find(start);
        EXPECT_NE(a, std::string::npos);
        const auto b = p.find(end, a + start.size());
        std::string json = p.substr(a + start.size(), b - a - start.size());
        return ojson::parse(json);
    }
};

TEST_F(Gallery, SkippedIdsKeepTheirNumbersAndNothingReadableFails) {
    {
        auto db = open();
        add_asset(db, "ast_a", "image", testing::drawn_image(40, 20), "title = 'Poster'", "a.png");
        add_asset(db, "ast_c", "code", "int main() {}", "", "c.cpp");
        add_asset(db, "ast_gone", "image", std::nullopt);
    }
    EXPECT_EQ(run({"ast_a", "ast_missing", "ast_c"}), 2u);
    const auto c = cards();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0]["index"], 1);
    EXPECT_EQ(c[1]["index"], 3);
    EXPECT_TRUE(c[0]["data_url"].get<std::string>().starts_with("data:image/jpeg;base64,"));
    EXPECT_NE(page().find("共 2 项提案作品"), std::string::npos);

    try {
        run({});
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "请至少选择 1 项资产生成离线提案画廊");
    }
    try {
        run({"ast_missing", "ast_gone"});
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "未能读取任何有效资产用于生成离线提案画廊");
    }
}

TEST_F(Gallery, AtMost120IdsAreRead) {
    {
        auto db = open();
        add_asset(db, "ast_code", "code", "x = 1", "", "x.py");
    }
    std::vector<std::string> ids(130, "ast_code");
    EXPECT_EQ(run(ids), 120u);
    EXPECT_EQ(cards().back()["index"], 120);
}

TEST_F(Gallery, VideoAndAudioAreInlinedUpToTheirCaps) {
    {
        auto db = open();
        add_asset(db, "ast_v1", "video", std::string(kMaxGalleryVideoBytes, 'v'), "mime_type = 'video/mp4'", "v1.mp4");
        add_asset(db, "ast_v2", "video", std::string(kMaxGalleryVideoBytes + 1, 'v'), "mime_type = 'video/mp4'", "v2.mp4");
        add_asset(db, "ast_a1", "audio", std::string(kMaxGalleryAudioBytes, 'a'), "mime_type = 'audio/mpeg'", "a1.mp3");
        add_asset(db, "ast_a2", "audio", std::string(kMaxGalleryAudioBytes + 1, 'a'), "mime_type = 'audio/mpeg'", "a2.mp3");
    }
    std::filesystem::create_directories(db::local_cache_dir(vault_) / "thumbs");
    media::write_atomic_impl(db::local_cache_dir(vault_) / "thumbs" / "ast_v2.webp", "RIFFthumb", false);
    EXPECT_EQ(run({"ast_v1", "ast_v2", "ast_a1", "ast_a2"}), 4u);
    const auto c = cards();
    EXPECT_TRUE(c[0].contains("data_url"));
    EXPECT_FALSE(c[1].contains("data_url"));
    EXPECT_EQ(c[1]["poster_url"], "data:image/webp;base64,UklGRnRodW1i");
    EXPECT_TRUE(c[2].contains("data_url"));
    EXPECT_FALSE(c[3].contains("data_url"));
}

TEST_F(Gallery, TextsAreEscapedAndPlaceholdersFilledOnce) {
    {
        auto db = open();
        add_asset(db, "ast_t", "code", "y", "title = '</script><b>__BRAND__ & __JSON_DATA__'", "t.py");
    }
    OfflineGalleryOptions o;
    o.title = "A & B </x> __TITLE__";
    o.brand_name = "Studio & Co";
    o.hide_ai_provider = false;
    o.gallery_lang = "EN";
    o.theme = " Light ";
    run({"ast_t"}, o);
    const std::string p = page();
    EXPECT_NE(p.find("<h1>A &amp; B &lt;/x&gt; __TITLE__</h1>"), std::string::npos);
    EXPECT_NE(p.find("Studio &amp; Co"), std::string::npos);
    EXPECT_NE(p.find("data-theme=\"paper\""), std::string::npos);
    EXPECT_NE(p.find("--accent: #0e7c86"), std::string::npos);
    EXPECT_NE(p.find("lang=\"en\""), std::string::npos);
    EXPECT_EQ(p.find("</script><b>"), std::string::npos);
    EXPECT_NE(p.find("<\\/script><b>__BRAND__ & __JSON_DATA__"), std::string::npos);
    const auto c = cards();
    EXPECT_EQ(c[0]["title"], "</script><b>__BRAND__ & __JSON_DATA__");
    EXPECT_EQ(c[0]["provider"], "CHATGPT");
    const auto cfg = config();
    EXPECT_EQ(cfg["brand"], "Studio &amp; Co");
    EXPECT_EQ(cfg["lang"], "en");
    EXPECT_EQ(cfg["downloadFileName"], "A_&_B_x___TITLE-client-approval.json");
    EXPECT_TRUE(cfg["clientName"].is_null());
    // Configuration keys in byte order.
    std::vector<std::string> keys;
    for (const auto& [k, v] : cfg.items()) keys.push_back(k);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // The gallery's escape leaves apostrophes as the galleries already written have them.
    EXPECT_EQ(escape_html_text("a&<>\"'"), "a&amp;&lt;&gt;&quot;'");
}

TEST_F(Gallery, TitlesHideWhatComesFromPrompts) {
    {
        auto db = open();
        add_asset(db, "ast_p", "code", "z", "title = 'neon city', user_prompt = 'a neon city at dusk'", "p.py");
    }
    OfflineGalleryOptions o;
    o.gallery_lang = "en";
    run({"ast_p"}, o);
    EXPECT_EQ(cards()[0]["title"], "Proposal Item #01");
    EXPECT_FALSE(cards()[0].contains("provider"));  // hidden unless asked
    o.include_prompts = true;
    run({"ast_p"}, o);
    EXPECT_EQ(cards()[0]["title"], "neon city");
    EXPECT_EQ(cards()[0]["prompt"], "a neon city at dusk");
    o.gallery_lang = "en-US";
    run({"ast_p"}, o);
    EXPECT_NE(page().find("lang=\"zh-CN\""), std::string::npos);
}

TEST(GalleryTemplate, EveryPlaceholderIsInTheBuiltPage) {
    const std::string_view t = offline_gallery_template();
    for (const char* p : {"__HTML_LANG__", "__TITLE__", "__ACCENT__", "__WATERMARK_CSS__", "__THEME__", "__LOGO_HTML__",
                          "__BRAND__", "__TAGLINE__", "__META_PILLS__", "__SUB_LINE__", "__THEME_BTN__", "__PRINT_BTN__",
                          "__COPY_BTN__", "__EXPORT_BTN__", "__PRINT_SIGNOFF__", "__FOOTER_HTML__", "__LB_COPY__",
                          "__LB_CLOSE__", "__JSON_DATA__", "__CONFIG_JSON__"})
        EXPECT_NE(t.find(p), std::string_view::npos) << p;
    EXPECT_EQ(fill_gallery_template("a__X__b__Y__c___X__", {{"__X__", "__Y__"}, {"__Y__", "2"}}), "a__Y__b2c___Y__");
}

}  // namespace
}  // namespace brevonix::delivery
