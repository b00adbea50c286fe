/*
 * Checks the text helpers reached through the organizer header: bounded keyword search with
 * negation, removal of instruction lines, choice of a display title and appending without
 * duplicates. Each test feeds literal strings to one helper and compares the result, so the tests
 * are independent of each other. Text is UTF-8, and lengths and windows are counted in characters,
 * not bytes.
 */
#include <gtest/gtest.h>

#include "workflow/auto_organizer.h"

namespace brevonix::automation {
namespace {

struct KeywordCase {
    const char* haystack;
    const char* keyword;
    bool expected;
};

// An ASCII letter or underscore next to the keyword blocks a match, while a hyphen, a blank or a
// Chinese character does not. The keyword is trimmed first, and a blank one matches nothing. A
// blocked occurrence does not end the search: "guide then ui" matches at the second "ui".
TEST(KeywordTest, AsciiKeywordsNeedWordBoundariesOthersMatchInsideWords) {
    const KeywordCase cases[] = {
        {"build", "ui", false},
        {"guide", "ui", false},
        {"ui kit", "ui", true},
        {"app-ui", "ui", true},
        {"my_ui", "ui", false},
        {"ui_kit", "ui", false},
        {"ui图标", "ui", true},
        {"应用图标设计", "图标", true},
        {"一个app界面设计", "app界面", true},
        {"3ds max", "3d", false},
        {"3d render", "3d", true},
        {"shot on 85mm.", "85mm", true},
        {"kvm host", "kv", false},
        {"sci-fi city", "sci-fi", true},
        {"a landing page hero", " landing page ", true},
        {"guide then ui", "ui", true},
        {"anything", "", false},
        {"anything", "   ", false},
        {"", "ui", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contains_keyword_bounded(c.haystack, c.keyword), c.expected) << c.haystack << " / " << c.keyword;
}

TEST(KeywordTest, NegationLooksAtTheEighteenCharactersBefore) {
    // Short negations such as "no " must stand directly before the keyword, whereas "no stock "
    // may be anywhere in the window. In "no stock image, a photo" it starts exactly 18 characters
    // back and still counts. One occurrence that is not negated is enough: in "不要哈哈哈" the second
    // "哈哈" starts one character later and matches.
    const KeywordCase cases[] = {
        {"no poster, just a photo", "poster", false},
        {"a poster without text", "poster", true},
        {"not poster", "poster", false},
        {"avoid poster", "poster", false},
        {"made without poster", "poster", false},
        {"piano poster", "poster", false},  // a plain suffix test: "piano " ends with "no "
        {"no stock photo look", "photo", false},
        {"no stock image, a photo", "photo", false},        // "no stock " inside the window
        {"no stock image of a photo", "photo", true},       // 20 characters back: out of the window
        {"no stock 好看的照片风格 photo", "photo", false},  // 17 characters (not bytes) back
        {"不要海报", "海报", false},
        {"禁止logo", "logo", false},
        {"避免 logo", "logo", true},  // the window ends with a blank, not with "避免"
        {"不含水印的海报", "海报", true},
        {"no logo here; logo on white", "logo", true},  // a later occurrence that is not negated
        {"不要哈哈哈", "哈哈", true},                   // overlapping occurrences are found
        {"no 3d", "3d", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contains_keyword_bounded(c.haystack, c.keyword), c.expected) << c.haystack << " / " << c.keyword;
}

TEST(KeywordTest, MalformedBytesBeforeAnOccurrenceKeepTheWindowBounded) {
    // The stray continuation bytes separate "no " from the keyword, so it must not negate. In the
    // second check they come before "no ", which still does.
    std::string hay = "no ";
    hay.append(100, '\x80');
    hay += " poster";
    EXPECT_TRUE(contains_keyword_bounded(hay, "poster"));
    EXPECT_FALSE(contains_keyword_bounded("\x80\x80no poster", "poster"));
}

TEST(BoilerplateFilter, DropsInstructionLinesAndKeepsTheRest) {
    // Lines are trimmed, empty ones dropped and the rest joined by a single newline. If nothing
    // would remain, the trimmed input comes back instead, so a prompt made only of instructions is
    // not lost.
    const std::pair<const char*, const char*> cases[] = {
        {"Please generate a poster\nBlue sky", "Blue sky"},
        {"Please generate a poster", "Please generate a poster"},
        {"  Please generate a poster  \n\n", "Please generate a poster"},
        {"  Cat  \r\n\r\n  Dog \n", "Cat\nDog"},
        {"OUTPUT REQUIREMENTS: png\nDo not include text\nStrictly follow the brief\nCat", "Cat"},
        {"Generate an image of a cat\nRender a single frame\nCreate a single icon\nGenerate a single logo\nKeep",
         "Keep"},
        {"Generate images of cats", "Generate images of cats"},
        {"x\rplease generate y", "x\rplease generate y"},  // a lone carriage return does not end a line
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(strip_prompt_boilerplate(in), out) << in;
}

TEST(DisplayTitle, FirstMeaningfulLineElseFallback) {
    using O = std::optional<std::string>;
    struct Case {
        O prompt, fallback, expected;
    };
    const std::string long_title(50, 'a');
    const std::string long_chinese = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五";
    // Instruction, ratio, resolution and size lines are skipped, then markup is removed. A line
    // left with one character, such as "__y__", is too short for a title, yet a fallback of one
    // character is accepted. The fallback is trimmed, and a blank one counts as missing. Titles
    // are cut to 42 characters: the 45 Chinese ones lose their last three.
    const Case cases[] = {
        {"Generate a single image of X\n## **夜景海报**\n画面比例：3:4", std::nullopt, "夜景海报"},
        {"aspect ratio 16:9", "封面", "封面"},
        {"Aspect Ratio: 1:1\n分辨率 4k\n尺寸 1024\n->•**星空** `v2`", std::nullopt, "星空 v2"},
        {"x", std::nullopt, std::nullopt},
        {"x\n__y__\n> **z", " 备 ", "备"},
        {"   ", "A", "A"},
        {std::nullopt, "  ", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
        {"### ** - 标题", std::nullopt, "- 标题"},  // marks after a blank stay
        {"- > 标题", std::nullopt, "> 标题"},
        {long_title, std::nullopt, std::string(42, 'a')},
        {long_chinese, std::nullopt, "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extract_clean_display_title(c.prompt, c.fallback), c.expected) << c.prompt.value_or("<none>");
}

TEST(PushUnique, ComparesBytesExactly) {
    std::vector<std::string> list;
    // Letter case makes a different entry, and the list keeps the order of first appearance.
    for (const char* t : {"Poster", "poster", "Poster", "海报", "海报"}) push_unique(list, t);
    EXPECT_EQ(list, (std::vector<std::string>{"Poster", "poster", "海报"}));
}

}  // namespace
}  // namespace brevonix::automation
