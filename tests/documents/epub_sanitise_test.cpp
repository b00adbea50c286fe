#include "documents/epub_sanitise.h"
#include "documents/xml_scanners.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "common/encoding.h"
#include "common/read_budget.h"

namespace brevonix::media_extended {
namespace {

// True when every start tag of the fragment has its end tag in order ("<x />" stands alone).
bool balanced(std::string_view html) {
    std::vector<std::string> open;
    std::size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        const std::size_t gt = html.find('>', pos);
        if (gt == std::string_view::npos) return false;
        std::string_view tag = html.substr(pos + 1, gt - pos - 1);
        pos = gt + 1;
        if (tag.ends_with('/')) continue;
        const bool closing = tag.starts_with('/');
        if (closing) tag.remove_prefix(1);
        const std::string name(tag.substr(0, tag.find(' ')));
        if (!closing) {
            open.push_back(name);
        } else {
            if (open.empty() || open.back() != name) return false;
            open.pop_back();
        }
    }
    return open.empty();
}

std::string sanitise(std::string_view body, const std::map<std::string, std::string>& files = {},
                     std::size_t* budget_out = nullptr) {
    std::size_t budget = budget_out ? *budget_out : 0;
    const EpubImageLoader loader = [&](const std::string& path) -> std::optional<EpubImage> {
        for (const auto& [name, bytes] : files)
            if (epub_text::ascii_lower(name) == epub_text::ascii_lower(path)) return EpubImage{name, bytes};
        return std::nullopt;
    };
    std::string out = sanitize_epub_chapter_html(body, "OEBPS/Text", loader, budget);
    if (budget_out) *budget_out = budget;
    return out;
}

TEST(EpubPaths, ResolveAgainstTheChapterFolder) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"OEBPS/Text", "../Images/a%20b.png?x=1#y", "OEBPS/Images/a b.png"},
        {"OEBPS", "/cover.xhtml", "cover.xhtml"},
        {"", "../../x.html", "x.html"},
        {"A/", ".\\b\\.\\c.xhtml", "A/b/c.xhtml"},
        {"", "100%zz", "100%zz"},
    };
    for (const auto& [base, reference, expected] : cases)
        EXPECT_EQ(normalize_epub_rel_path(base, reference), expected) << base << " + " << reference;
}

TEST(EpubSanitiser, RemovesActiveContentAndRebuildsAllowedElements) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<p>a</p><script>alert(1)</script><style>p{}</style><link rel=x href=y/><object data=z>o</object><p>b</p>",
         "<p>a</p><p>b</p>"},
        {"<p class=\"x\" style=\"color:red\" onclick=\"evil()\">t</p>", "<p>t</p>"},
        {"<xhtml:p>t</xhtml:p><p/>", "<p>t</p><p></p>"},
        {"a<br/>b<br>c</br>", "a<br />b<br />c"},
        {"<stylesheet>kept</stylesheet><scripture>too</scripture>", "kepttoo"},
        {"<!-- c --><!DOCTYPE html><?pi x?><p>x</p>", "<p>x</p>"},
        {"<p>before</p><input type=text><p>after</p>", "<p>before</p>"},
        {"<p>x<!-- open", "<p>x</p>"},
        {"<a href=\" HTTPS://ex.com/?a=1&amp;b='2'\">go</a>",
         "<a href=\"HTTPS://ex.com/?a=1&amp;b=&apos;2&apos;\" target=\"_blank\" rel=\"noopener noreferrer\">go</a>"},
        {"<a href=\"mailto:x@y\">m</a> <a href=\"ch2.xhtml#n\">n</a> <a>o</a>", "<span>m</span> <span>n</span> <span>o</span>"},
        {"<a href=\"javascript:alert(1)\">j</a>", "<span>j</span>"},
        {"<img src=\"https://remote.example/x.png\"/><p>t</p>", "<p>t</p>"},
    };
    for (const auto& [body, expected] : cases) {
        const std::string out = sanitise(body);
        EXPECT_EQ(out, expected) << body;
        EXPECT_TRUE(balanced(out)) << out;
    }
}

TEST(EpubSanitiser, OutputIsBalancedWhateverTheInput) {
    // Unclosed elements are closed, stray end tags dropped, a rewritten span closed as a span.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<div><p>one<b>two</div>three", "<div><p>one<b>two</b></p></div>three"},
        {"</p></li>text<em>x", "text<em>x</em>"},
        {"<a href=\"#n\"><b>x</a>", "<span><b>x</b></span>"},
        {"<ul><li>a<li>b</ul>", "<ul><li>a<li>b</li></li></ul>"},
    };
    for (const auto& [body, expected] : cases) {
        const std::string out = sanitise(body);
        EXPECT_EQ(out, expected) << body;
        EXPECT_TRUE(balanced(out)) << out;
    }
}

// Inputs shaped to make a scan look again from every start tag: with a quadratic scan each
// takes minutes, with a linear one a second or two under the sanitisers, so the bound below
// leaves a busy machine room and still fails the quadratic scan.
TEST(EpubTextScans, HostileRepetitionStaysLinear) {
    const auto started = std::chrono::steady_clock::now();
    std::string unclosed;
    for (int i = 0; i < 200'000; ++i) unclosed += "<h1>";
    EXPECT_EQ(find_tag_inner_text(unclosed + "<title>T</title>", {"h1", "title"}), "T");

    std::string stray;
    for (int i = 0; i < 100'000; ++i) stray += "<b>";
    for (int i = 0; i < 100'000; ++i) stray += "</i>";
    const std::string out = sanitise(stray + "x</b>");
    EXPECT_TRUE(out.starts_with("<b><b>"));
    EXPECT_TRUE(balanced(out));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

    // Under a spent read budget the chapter ends early, and still closes what it opened.
    std::string many;
    for (int i = 0; i < 20'000; ++i) many += "<p>x";
    const media_multimodal::ReadBudgetScope spent(std::chrono::milliseconds(0), 0);
    const std::string cut = sanitise(many);
    EXPECT_TRUE(balanced(cut));
    EXPECT_TRUE(cut.starts_with("<p>x<p>x"));
    EXPECT_LT(cut.size(), 4096u * 8);
}

TEST(EpubSanitiser, EmbedsPackagePicturesWithinTheBudget) {
    const std::map<std::string, std::string> files = {{"OEBPS/Images/pic.JPG", "jpegbytes"},
                                                      {"OEBPS/Images/logo.svg", "<svg/>"}};
    const std::string out = sanitise("<img src=\"../images/PIC.jpg\" alt='a \"b\"'/><img src=\"../Images/logo.svg\"/>"
                                     "<img xlink:href=\"../Images/pic.JPG\"/>",
                                     files);
    const std::string data = "data:image/jpeg;base64," + encoding::base64_encode("jpegbytes");
    EXPECT_EQ(out, "<img src=\"" + data + "\" alt=\"a &quot;b&quot;\" /><img src=\"" + data + "\" alt=\"\" />");

    std::string many;
    for (int i = 0; i < 30; ++i) many += "<img src=\"../Images/pic.JPG\"/>";
    std::size_t budget = 20;
    const std::string limited = sanitise(many, files, &budget);
    EXPECT_EQ(budget, kMaxEpubImages);
    std::size_t count = 0;
    for (std::size_t p = limited.find("<img"); p != std::string::npos; p = limited.find("<img", p + 1)) ++count;
    EXPECT_EQ(count, 4u);
}

TEST(EpubPlainText, ReadsAsLightMarkdown) {
    EXPECT_EQ(epub_chapter_plain_text("<h1>Title</h1><ul><li>one</li><li>two</li></ul>"), "# Title\n\n- one\n- two");
    EXPECT_EQ(epub_chapter_plain_text("<table><tr><td>a</td><td>b</td></tr></table>"), "a | b |");
    EXPECT_EQ(epub_chapter_plain_text("<p>first</p><p></p><p></p><p></p><p></p><p></p><p>second &amp; last</p>"),
              "first\n\nsecond & last");
    EXPECT_EQ(epub_chapter_plain_text("<br /><br /><p> </p>"), "");
}

TEST(EpubTextScans, FindTheFirstNonEmptyElement) {
    EXPECT_EQ(media_extended::find_tag_inner_text("<H1></H1><h1 class=x>A &amp; <b>B</b></h1>", {"h1"}), "A & B");
    EXPECT_EQ(media_extended::find_tag_inner_text("<h2>two</h2><TITLE>t</TITLE>", {"title", "h2"}), "t");
    EXPECT_EQ(media_extended::find_tag_inner_text("<h1/><h10>x</h10>", {"h1"}), std::nullopt);
    EXPECT_EQ(epub_text::attr_value("<item id='a' href=\"b\">", "id"), "a");
    EXPECT_EQ(media_extended::strip_html_tags_plain("<p>Hello&amp;</p><b>World</b>"), "Hello& World");
}

}  // namespace
}  // namespace brevonix::media_extended
