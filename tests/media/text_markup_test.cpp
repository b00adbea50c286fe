/*
 * Pins down the text helpers that work on raw markup without a parser: word counting, byte-limited
 * truncation, attribute and title lookup, entity decoding and escaping, and the colour census.
 * Nearly all tests run a table of inputs through one function and print the input on failure. The
 * tables record lenient matching as expected results, so a stricter implementation would fail
 * here.
 */
#include "documents/text_markup.h"

#include <gtest/gtest.h>

namespace brevonix::media_multimodal {
namespace {

using std::nullopt;
using std::optional;
using std::string;

// Words are runs of letters and digits, except that each ideograph, kana or Hangul syllable counts
// alone. In "abc中def" the ideograph also splits the Latin run, giving abc, 中 and def.
TEST(TextMarkup, BilingualWordCount) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"", 0},
        {"abc中def", 3},
        {"hello, 你好", 3},
        {"日本語かなカナ", 7},         // ideographs, hiragana and katakana one by one
        {"한국어 text", 4},              // Hangul syllables too
        {"café 42 x1y2", 3},             // letters and digits of any script, runs joined
        {"Привет, мир!", 2},
        {"\xff\xfe \xef\xbf\xbd", 0},    // invalid bytes and U+FFFD are no words
        {"a-b_c", 3},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(count_words_bilingual(text), words) << text;
}

// The limit is in bytes, and a cut inside a character moves back to its start. 中 fills bytes 1 to
// 3, so limit 4 keeps it while limit 3 falls back to "a".
TEST(TextMarkup, TruncateKeepsWholeCharacters) {
    const string text = "a中b";  // 1 + 3 + 1 bytes
    EXPECT_EQ(truncate_utf8_bytes(text, 10), text);
    EXPECT_EQ(truncate_utf8_bytes(text, 5), text);
    EXPECT_EQ(truncate_utf8_bytes(text, 4), "a中");
    EXPECT_EQ(truncate_utf8_bytes(text, 3), "a");
    EXPECT_EQ(truncate_utf8_bytes(text, 1), "a");
    EXPECT_EQ(truncate_utf8_bytes(text, 0), "");
}

// Names match in either case and values need a closing quote of their own. The search is plain
// text: "width" is found inside stroke-width first, so 3 wins over the later 10.
TEST(TextMarkup, AttributeValues) {
    struct Case {
        const char* tag;
        const char* name;
        optional<string> value;
    };
    const Case cases[] = {
        {R"(<svg width="10" height='20'>)", "width", "10"},
        {R"(<svg width="10" height='20'>)", "height", "20"},
        {R"(<svg VIEWBOX="0 0 1 1">)", "viewBox", "0 0 1 1"},
        {R"(<svg viewBox=  " 0 0 2 2 ">)", "viewBox", "0 0 2 2"},  // spaces after "=", value trimmed
        {R"(<svg viewBox ="0 0 2 2">)", "viewBox", nullopt},       // none before "="
        {R"(<svg stroke-width="3" width="10">)", "width", "3"},     // no attribute boundaries
        {R"(<svg width=10>)", "width", nullopt},
        {R"(<svg width="10>)", "width", nullopt},
        {R"(<svg title="A &amp; B">)", "title", "A &amp; B"},        // entities as written
        {R"(<svg fill="Red">)", "FILL", "Red"},
    };
    for (const Case& c : cases) EXPECT_EQ(extract_xml_attr(c.tag, c.name), c.value) << c.tag << " " << c.name;
}

// The text between the tags is decoded and trimmed. Whitespace alone, or a tag that never closes,
// gives no title instead of an empty one.
TEST(TextMarkup, TitleInnerText) {
    const std::pair<const char*, optional<string>> cases[] = {
        {"<svg><title>A &amp; B</title></svg>", "A & B"},
        {"<html><TITLE lang='zh'> 色卡 </Title>", "色卡"},
        {"<titlebar>Bar</title>", "Bar"},  // a longer tag name matches too
        {"<title> \n </title>", nullopt},
        {"<title>open", nullopt},
        {"<title", nullopt},
        {"no title here", nullopt},
    };
    for (const auto& [text, title] : cases) EXPECT_EQ(extract_tag_inner_text(text), title) << text;
}

// Decoded output is not scanned again, so "&amp;lt;" stops at "&lt;". Whatever does not decode
// stays as written: surrogates, codes above 0x10FFFF, and 4294967296, which is 2^32 and would wrap
// to 0 in 32 bits. A plus sign before the digits is accepted, a minus sign is not.
TEST(TextMarkup, EntitiesDecodeInOnePass) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"&amp;lt;", "&lt;"},
        {"&lt;&gt;&amp;&quot;&apos;&nbsp;", "<>&\"' "},
        {"&bogus; &AMP;", "&bogus; &AMP;"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#xD800;", "&#xD800;"},
        {"&#x110000;", "&#x110000;"},
        {"&#4294967296;", "&#4294967296;"},
        {"&#65;&#X42;&#x+43;&#+68;", "ABCD"},
        {"&#-65;&#x;&#;", "&#-65;&#x;&#;"},
        {"a & b; c", "a & b; c"},
        {"&&amp;", "&&"},
        {"&amp", "&amp"},
        {"&#0000000065;", "A"},                  // ";" 12 bytes after "&"
        {"&#00000000065;", "&#00000000065;"},    // 13 bytes: too far
        {"&中;", "&中;"},
    };
    for (const auto& [text, decoded] : cases) EXPECT_EQ(decode_xml_entities(text), decoded) << text;
}

TEST(TextMarkup, EscapeRoundTrips) {
    EXPECT_EQ(escape_xml_text(R"(a&b<c>"d"'e')"), "a&amp;b&lt;c&gt;&quot;d&quot;&apos;e&apos;");
    // The text already holds "&amp;", which escapes to "&amp;amp;" and must come back with exactly
    // one level removed.
    const string text = "R&D <draft> \"x\" 'y' 中文 &amp;";
    EXPECT_EQ(decode_xml_entities(escape_xml_text(text)), text);
}

// Three-digit codes expand and letters become lower case before counting, so "#fff" and "#FFF" are
// one colour. The palette is ordered by count, then by code, and stops at six: in the last case
// #666666 drops out. The dominant colour skips neutrals, so #abcdef with two uses beats #ffffff
// with three.
TEST(TextMarkup, ColourCensus) {
    struct Case {
        const char* text;
        std::vector<string> palette;
        optional<string> dominant;
    };
    const Case cases[] = {
        {"#fff #fff #FFF #abcdef #ABCDEF", {"#ffffff", "#abcdef"}, "#abcdef"},
        {"#abcd #abcdef12 #abcdefg #12345 ##", {}, nullopt},
        {"fill:#000;stroke:#111111", {"#000000", "#111111"}, "#000000"},  // only neutrals: the first
        {"#0f0f0f #0f0f0f #123", {"#0f0f0f", "#112233"}, "#112233"},
        {"&#123; at the end #abc", {"#112233", "#aabbcc"}, "#112233"},       // equal counts by code
        {"#111 #222 #333 #444 #555 #666 #777 #777", {"#777777", "#111111", "#222222", "#333333", "#444444", "#555555"},
         "#777777"},
    };
    for (const Case& c : cases) {
        const HexColors colours = extract_svg_hex_colors(c.text);
        EXPECT_EQ(colours.palette, c.palette) << c.text;
        EXPECT_EQ(colours.dominant_hex, c.dominant) << c.text;
    }
}

}  // namespace
}  // namespace brevonix::media_multimodal
