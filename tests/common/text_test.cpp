/*
 * Pins the text helpers on literal UTF-8 input: lower casing, trimming, character classes, cutting
 * by bytes or by characters, and decoding of damaged bytes. The string helpers work on UTF-8,
 * while the class predicates take a single code point. No state is shared, so the tests can run in
 * any order.
 */
#include "common/text.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace brevonix::text {
namespace {

TEST(Text, LowerCasingIsFullAndLocaleIndependent) {
    EXPECT_EQ(to_lower("Hello WORLD"), "hello world");
    EXPECT_EQ(to_lower("ÀÉÎ ΣΑΣ"), "àéî σας");      // final sigma
    // The input is two bytes and the result three, so a lower-cased string can outgrow its source.
    EXPECT_EQ(to_lower("İ"), "i\xCC\x87");          // one character becomes two
    EXPECT_EQ(to_lower("中文 ABC"), "中文 abc");
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim("\u3000\u00A0 hi there\t\n\u2003"), "hi there");
    EXPECT_EQ(trim_start("  x  "), "x  ");
    EXPECT_EQ(trim_end("  x  "), "  x");
    EXPECT_EQ(trim("\u200B x"), "\u200B x");  // zero-width space is not white space
    EXPECT_EQ(trim("   "), "");
}

TEST(Text, CharacterClasses) {
    EXPECT_TRUE(is_alphabetic(U'中'));
    EXPECT_TRUE(is_alphabetic(U'é'));
    EXPECT_FALSE(is_alphabetic(U'3'));
    EXPECT_TRUE(is_numeric(U'3'));
    EXPECT_TRUE(is_numeric(U'½'));
    EXPECT_TRUE(is_numeric(U'٣'));
    EXPECT_FALSE(is_alphanumeric(U'-'));
    EXPECT_TRUE(is_whitespace(U'\u3000'));
    // The ASCII answers, given without asking ICU, are Unicode's own.
    for (char32_t cp = 0; cp < 0x80; ++cp)
        EXPECT_EQ(is_whitespace(cp), u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE) != 0)
            << static_cast<unsigned>(cp);
    EXPECT_TRUE(is_whitespace(U'\u0085'));
    // ICU's u_isWhitespace accepts U+001F, but the White_Space property does not include it.
    EXPECT_FALSE(is_whitespace(U'\u001F'));
}

TEST(Text, TruncationNeverSplitsACharacter) {
    const std::string s = "ab中文";  // 2 + 3 + 3 bytes
    // Limits count bytes. The first Chinese character fills bytes 3 to 5, so limits 3 and 4 fall
    // back to 2.
    const std::pair<std::size_t, const char*> cases[] = {{0, ""}, {2, "ab"}, {3, "ab"}, {4, "ab"},
                                                         {5, "ab中"}, {7, "ab中"}, {8, "ab中文"}, {99, "ab中文"}};
    for (const auto& [limit, expected] : cases) EXPECT_EQ(truncate_utf8_bytes(s, limit), expected) << limit;
    EXPECT_EQ(take_chars(s, 3), "ab中");
    EXPECT_EQ(char_count(s), 4u);
}

TEST(Text, LossyDecodingReplacesEachBadSequenceOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain 中文", "plain 中文"},
        {"a\xFF" "b", "a\uFFFDb"},
        {"\xE4\xB8" "x", "\uFFFDx"},            // truncated 3-byte sequence: one replacement
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate: each byte replaced
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
        {"end\xF0\x9F", "end\uFFFD"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(from_utf8_lossy(in), out);
        // Decoding leaves valid input unchanged and alters invalid input, so equality doubles as
        // the expected validity.
        EXPECT_EQ(is_valid_utf8(in), in == out);
    }
}

}  // namespace
}  // namespace brevonix::text
