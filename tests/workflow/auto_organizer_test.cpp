/*
 * Drives the auto organizer end to end and checks the tags, project id and category id it returns.
 * A test fills an OrganizerFacts, organise lends it to run_auto_organizer_multimodal together with
 * a config and a category list, and the outcome is compared with literal values. Tag lists are
 * mostly compared whole, so the order of the tags and the absence of extra ones matter too. The
 * default config has tagging and categorizing switched on, and tests that want user rules alone
 * switch both off. The tests share no state.
 */
#include <gtest/gtest.h>

#include "workflow/auto_organizer.h"

namespace brevonix::automation {
namespace {

using Tags = std::vector<std::string>;
using Opt = std::optional<std::string>;

// The facts of one asset, owned, for the borrowing input record.
struct OrganizerFacts {
    // An image without a size, text or model gets no tags at all, so a test that sets one field
    // sees only what that field adds.
    std::string media_type = "image";
    Opt extracted_text, code_language, user_prompt, revised_prompt, thread_context, conversation_title, model;
    std::optional<std::uint32_t> width, height;
};

// The record is filled by position, so this order must follow its declaration: several neighbours
// have the same type, and swapping two of them would still compile. The facts stay alive in the
// caller for the whole call.
AutoOrganizeOutcome organise(const OrganizerFacts& f, const models::AutomationConfig& config = {},
                             const std::vector<models::CategoryRecord>& categories = {}) {
    return run_auto_organizer_multimodal(config, categories,
                                         {f.media_type, f.extracted_text, f.code_language, f.user_prompt,
                                          f.revised_prompt, f.thread_context, f.conversation_title, f.model,
                                          f.width, f.height});
}

OrganizerFacts organizer_prompt(std::string media_type, std::string prompt) {
    OrganizerFacts f;
    f.media_type = std::move(media_type);
    f.user_prompt = std::move(prompt);
    return f;
}

models::CategoryRecord organizer_category(std::string id, std::string name) {
    models::CategoryRecord c;
    c.id = std::move(id);
    c.name = std::move(name);
    return c;
}

// Keywords and tags go in untouched, blanks and empty strings included, so trimming is left to the
// organizer. All rules share one id and name, since the checks look only at targets and tags.
models::AutomationRule organizer_rule(std::vector<std::string> keywords, Opt project, Opt category, Tags tags,
                                      bool enabled = true) {
    models::AutomationRule r;
    r.id = "r";
    r.name = "rule";
    r.enabled = enabled;
    r.keywords = std::move(keywords);
    r.target_project_id = std::move(project);
    r.target_category_id = std::move(category);
    r.add_tags = std::move(tags);
    return r;
}

// One size serves as both width and height, so a kind that takes an aspect tag shows "方图". Here
// svg, video and image do, while html, code, audio, document and presentation do not. The code
// language is trimmed and upper-cased, a blank one adds nothing, and it counts only for code. The
// kind is matched case-sensitively: "Image" gets no tag, not even for its square size.
TEST(AutoOrganizer, ModalityTagsByMediaType) {
    struct Case {
        const char* media_type;
        Opt code_language;
        std::optional<std::uint32_t> size;
        Tags expected;
    };
    const Case cases[] = {
        {"svg", {}, 1000, {"矢量图形", "方图"}},
        {"html", {}, 1000, {"互动网页"}},
        {"code", " python ", 1000, {"代码片段", "PYTHON"}},
        {"code", "  ", {}, {"代码片段"}},
        {"video", {}, 1000, {"AI视频", "方图"}},
        {"video", {}, {}, {"AI视频"}},
        {"audio", {}, 1000, {"音频素材"}},
        {"image", {}, 1000, {"方图"}},
        {"document", {}, 1000, {"文档资料"}},
        {"presentation", {}, 1000, {"演示幻灯片"}},
        {"Image", {}, 1000, {}},
        {"subtitle", "python", 1000, {}},
    };
    for (const auto& c : cases) {
        OrganizerFacts f;
        f.media_type = c.media_type;
        f.code_language = c.code_language;
        f.width = f.height = c.size;
        EXPECT_EQ(organise(f).tags, c.expected) << c.media_type;
    }
}

// The ratio is width over height, and both limits belong to the square: 870/1000 = 0.87 and
// 1150/1000 = 1.15 give "方图", while 0.869 is upright and 1.151 is wide. A zero or missing side
// gives no tag, which also keeps the division from meeting a zero height.
TEST(AutoOrganizer, AspectTagLimits) {
    struct Case {
        std::optional<std::uint32_t> width, height;
        Tags expected;
    };
    const Case cases[] = {
        {1000, 1000, {"方图"}},     {870, 1000, {"方图"}},      {1150, 1000, {"方图"}},
        {869, 1000, {"竖版构图"}},  {1151, 1000, {"横版宽屏"}}, {1920, 1080, {"横版宽屏"}},
        {0, 1000, {}},              {1000, 0, {}},              {std::nullopt, 1000, {}},
    };
    for (const auto& c : cases) {
        OrganizerFacts f;
        f.width = c.width;
        f.height = c.height;
        EXPECT_EQ(organise(f).tags, c.expected) << c.width.value_or(0) << "x" << c.height.value_or(0);
    }
}

TEST(AutoOrganizer, PresentationTest) {
    // Words need boundaries, so "pptx" and "slideshow" do not count. A page mark needs a number:
    // "P2" does, "PX" does not. Only the first six lines are searched for page marks, so "P7" on
    // line seven is missed. In the last case the instruction line is dropped first, which moves
    // "P6" from line seven to line six.
    const std::pair<const char*, bool> cases[] = {
        {"pptx export", false},
        {"a ppt about sales", true},
        {"keynote deck", true},
        {"季度汇报方案", true},
        {"intro\nP2 市场分析", true},
        {"## p3", true},
        {"PX plan", false},
        {"第三页：总结", true},
        {"第三章", false},
        {"### SLIDE 4: summary", true},
        {"slideshow", false},
        {"one\ntwo\nthree\nfour\nfive\nsix\nP7 late", false},
        {"Please generate a deck\none\ntwo\nthree\nfour\nfive\nP6 counted after the filter", true},
    };
    for (const auto& [prompt, expected] : cases) {
        // The kind is "document", so the presentation tag can come only from the prompt and not
        // from the media type.
        const Tags tags = organise(organizer_prompt("document", prompt)).tags;
        const bool has = std::find(tags.begin(), tags.end(), "演示幻灯片") != tags.end();
        EXPECT_EQ(has, expected) << prompt;
    }
}

TEST(AutoOrganizer, StyleRowsInOrderUntilMoreThanFiveTags) {
    // The limit is checked before a row is tried: with five tags after "国风美学", the photo row still
    // adds a sixth, and then the 3d and 极简 rows are skipped. The provider tag is outside this
    // limit and comes seventh.
    auto f = organizer_prompt("image", "poster mockup portrait 国风 摄影 3d 极简");
    f.width = f.height = 1000;
    f.model = "DALL-E-3";
    EXPECT_EQ(organise(f).tags, (Tags{"方图", "海报视觉", "电商产品", "人物角色", "国风美学", "写实摄影", "DALL-E"}));

    // A presentation never gets the icon row; other kinds than the five get no style tags.
    EXPECT_EQ(organise(organizer_prompt("presentation", "app icon 海报")).tags, (Tags{"演示幻灯片", "海报视觉"}));
    // Tags follow the order of the rows, not of the words: the icon comes first in the prompt but
    // its tag comes last.
    EXPECT_EQ(organise(organizer_prompt("html", "app icon 海报")).tags, (Tags{"互动网页", "海报视觉", "UI与图标"}));
    EXPECT_EQ(organise(organizer_prompt("document", "app icon 海报")).tags, (Tags{"文档资料"}));
    // "no poster" is negated and "guide" merely contains "ui", so only "c4d" counts.
    EXPECT_EQ(organise(organizer_prompt("image", "no poster, a guide for c4d")).tags, (Tags{"3D渲染"}));
}

TEST(AutoOrganizer, MatchTextsAreCleanedAndBounded) {
    // Boilerplate lines do not count; the style test sees only the first 320 characters of the
    // user prompt, 240 of the revised prompt and 160 of the extracted text.
    EXPECT_EQ(organise(organizer_prompt("image", "Please generate a poster\nBlue sky")).tags, Tags{});
    // 318 letters and a blank put "海" at character 320 and "报" at 321, so the cut splits the
    // keyword. With one letter less it ends exactly at 320. In bytes it would end at 324, so the
    // limit counts characters.
    EXPECT_EQ(organise(organizer_prompt("image", std::string(318, 'x') + " 海报")).tags, Tags{});
    EXPECT_EQ(organise(organizer_prompt("image", std::string(317, 'x') + " 海报")).tags, (Tags{"海报视觉"}));

    struct Case {
        Opt OrganizerFacts::*field;
        std::string value;
        Tags expected;
    };
    // Each padded pair sits on its limit: 236 + 4 = 240 and 154 + 6 = 160 just fit, and one more
    // dot cuts off the last letter of the keyword.
    const Case cases[] = {
        {&OrganizerFacts::revised_prompt, std::string(236, '.') + " c4d", {"3D渲染"}},
        {&OrganizerFacts::revised_prompt, std::string(237, '.') + " c4d", {}},
        {&OrganizerFacts::extracted_text, std::string(154, '.') + " anime", {"插画漫画"}},
        {&OrganizerFacts::extracted_text, std::string(155, '.') + " anime", {}},
        {&OrganizerFacts::conversation_title, "Cyberpunk city", {"科幻赛博"}},
        {&OrganizerFacts::thread_context, "isometric", {}},  // only the user rules look at it
    };
    for (const auto& c : cases) {
        OrganizerFacts f;
        f.*c.field = c.value;
        EXPECT_EQ(organise(f).tags, c.expected) << c.value;
    }
}

TEST(AutoOrganizer, ProviderTagFromTheFirstMatchingRow) {
    // Rows are tried in a fixed order and the first hit ends the search, so "claude-sora" is
    // Claude although it also contains "sora". Letter case does not matter, and several names may
    // share a tag, as "qwen" and "wanx" do. An unlisted, blank or missing model adds nothing.
    const std::pair<Opt, Tags> cases[] = {
        {"dall-e-3", {"DALL-E"}},        {"Imagen 3", {"Imagen"}},     {"grok-2-image", {"Grok"}},
        {"claude-sora", {"Claude"}},     {"sora", {"Sora"}},           {"Doubao-Seedream-3", {"豆包"}},
        {"qwen-image", {"千问"}},        {"WANX2.1", {"千问"}},        {"hunyuan-image", {"元宝"}},
        {"yuanbao", {"元宝"}},           {"deepseek-vl", {"DeepSeek"}}, {"gpt-image-1", {}},
        {"   ", {}},                     {std::nullopt, {}},
    };
    for (const auto& [model, expected] : cases) {
        OrganizerFacts f;
        f.media_type = "audio";
        f.model = model;
        Tags want{"音频素材"};
        want.insert(want.end(), expected.begin(), expected.end());
        EXPECT_EQ(organise(f).tags, want) << model.value_or("<none>");
    }
}

TEST(AutoOrganizer, UserRulesAlwaysApplyFirstProjectAndCategoryWin) {
    models::AutomationConfig config;
    config.auto_tag = false;
    config.auto_categorize = false;
    // The disabled rule and the one without keywords do not fire. One matching keyword is enough,
    // after trimming and without regard to case, and blank keywords are ignored. Rule tags are
    // trimmed, and empty or repeated ones are dropped. Each firing rule adds its tags, even when
    // its project or category comes too late to be used.
    config.rules = {
        organizer_rule({"coffee"}, "p-off", "c-off", {"off"}, false),
        organizer_rule({"  ", " COFFEE "}, std::nullopt, "c1", {" 咖啡 ", "", "brand"}),
        organizer_rule({"nomatch", "包装"}, "p1", "c2", {"brand", "pack"}),
        organizer_rule({"包装"}, "p2", std::nullopt, {"late"}),
        organizer_rule({}, "p3", "c3", {"empty"}),
        organizer_rule({"isometric"}, std::nullopt, std::nullopt, {"from thread"}),
    };
    auto f = organizer_prompt("image", "Coffee packaging, 礼盒包装");
    f.thread_context = "isometric";
    f.width = f.height = 1000;
    const auto out = organise(f, config, {organizer_category("cat", "品牌视觉")});
    EXPECT_EQ(out.tags, (Tags{"咖啡", "brand", "pack", "late", "from thread"}));
    // Project and category are settled separately: the coffee rule sets "c1" but no project, so
    // the next firing rule still supplies "p1" while its "c2" is ignored.
    EXPECT_EQ(out.project_id, "p1");
    EXPECT_EQ(out.category_id, "c1");

    // A rule's keyword inside a longer word, or negated, does not fire it.
    config.rules = {organizer_rule({"ui"}, "p", std::nullopt, {"ui"})};
    EXPECT_EQ(organise(organizer_prompt("image", "a guide, no ui"), config).tags, Tags{});
    // Extracted text beyond its first 400 characters is not looked at.
    OrganizerFacts g;
    // 399 dots and a blank fill all 400 characters, leaving "ui" outside. With 397 dots the
    // keyword ends exactly at 400.
    g.extracted_text = std::string(399, '.') + " ui";
    EXPECT_EQ(organise(g, config).tags, Tags{});
    g.extracted_text = std::string(397, '.') + " ui";
    EXPECT_EQ(organise(g, config).project_id, "p");
}

TEST(AutoOrganizer, BuiltInCategoryByGroupsInOrder) {
    // "ill" stands first on purpose: "packaging" in an image must still pick "brand", which shows
    // that the prompt's group chooses the category and not the list order. A group that matches
    // the prompt but finds no category passes the search on to later groups.
    const std::vector<models::CategoryRecord> mixed = {organizer_category("ill", "插画"),
                                                       organizer_category("brand", "品牌视觉"),
                                                       organizer_category("role", "角色设定"),
                                                       organizer_category("ui", "UI素材")};
    struct Case {
        const char* media_type;
        const char* prompt;
        std::vector<models::CategoryRecord> categories;
        Opt expected;
    };
    const Case cases[] = {
        {"image", "packaging for tea", mixed, "brand"},
        {"presentation", "packaging for tea", mixed, "ill"},  // group 0 scans in category order
        {"image", "一只猫", mixed, "role"},
        {"image", "a poster", mixed, "ill"},
        {"image", "dashboard", mixed, "ui"},
        {"image", "咖啡 poster", {organizer_category("p", "海报合集")}, "p"},  // group 1 finds none, group 3 does
        {"image", "咖啡", {organizer_category("p", "海报合集")}, std::nullopt},
        {"image", "a guide", mixed, std::nullopt},
        {"presentation", "packaging", {organizer_category("x", "ppt")}, std::nullopt},  // names are case-sensitive
        {"image", "packaging", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(organise(organizer_prompt(c.media_type, c.prompt), {}, c.categories).category_id, c.expected)
            << c.prompt;

    models::AutomationConfig off;
    off.auto_categorize = false;
    EXPECT_EQ(organise(organizer_prompt("image", "packaging"), off, mixed).category_id, std::nullopt);
    models::AutomationConfig ruled;
    // The rule's id is returned as it is, although "mine" is not in the list, and it takes
    // precedence over "brand", which the same prompt would otherwise get.
    ruled.rules = {organizer_rule({"tea"}, std::nullopt, "mine", {})};
    EXPECT_EQ(organise(organizer_prompt("image", "packaging for tea"), ruled, mixed).category_id, "mine");
}

// Kind, size, model and the poster category would each yield something with the switches on. The
// config has no rules, so the whole outcome must stay empty.
TEST(AutoOrganizer, BothSwitchesOffLeaveOnlyTheRules) {
    models::AutomationConfig config;
    config.auto_tag = false;
    config.auto_categorize = false;
    auto f = organizer_prompt("presentation", "ppt poster");
    f.model = "sora";
    f.width = f.height = 500;
    const auto out = organise(f, config, {organizer_category("c", "海报")});
    EXPECT_EQ(out.tags, Tags{});
    EXPECT_EQ(out.category_id, std::nullopt);
    EXPECT_EQ(out.project_id, std::nullopt);
}

}  // namespace
}  // namespace brevonix::automation
