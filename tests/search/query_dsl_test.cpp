#include "search/query_dsl.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace brevonix::query_dsl {
namespace {

constexpr std::int64_t kQueryNow = 1'700'000'000'000;
constexpr std::int64_t kDay = 86'400'000;

// Every field that is set, in declaration order, so that one line shows the whole result.
std::string describe(const ParsedDslQuery& q) {
    std::vector<std::string> parts;
    auto list = [&](const char* name, const std::vector<std::string>& v) {
        if (!v.empty()) parts.push_back(fmt::format("{}=[{}]", name, fmt::join(v, ",")));
    };
    auto opt = [&](const char* name, const auto& v) {
        if (v) parts.push_back(fmt::format("{}={}", name, *v));
    };
    list("terms", q.terms);
    list("excluded_terms", q.excluded_terms);
    list("tags", q.tags);
    list("excluded_tags", q.excluded_tags);
    for (const auto& g : q.tag_any_groups) list("any", g);
    list("providers", q.providers);
    list("excluded_providers", q.excluded_providers);
    list("statuses", q.workflow_statuses);
    list("excluded_statuses", q.excluded_workflow_statuses);
    list("published", q.published_channels);
    list("unpublished", q.unpublished_channels);
    opt("media", q.media_type);
    opt("ext", q.extension);
    opt("aspect", q.aspect);
    if (q.ratio) parts.push_back(fmt::format("ratio={}:{}", q.ratio->first, q.ratio->second));
    opt("hex", q.color_hex);
    opt("family", q.color_family);
    opt("sort", q.sort);
    if (q.date_from) parts.push_back(fmt::format("from=now-{}ms", kQueryNow - *q.date_from));
    if (q.date_to) parts.push_back(fmt::format("to=now-{}ms", kQueryNow - *q.date_to));
    opt("pages", q.min_pages);
    opt("dur", q.min_duration_secs);
    opt("min_rating", q.min_rating);
    opt("max_rating", q.max_rating);
    opt("psd", q.has_psd);
    opt("annotations", q.has_annotations);
    opt("notes", q.has_notes);
    opt("untagged", q.untagged);
    opt("fav", q.favorite);
    opt("hit", q.hit);
    return fmt::format("{}", fmt::join(parts, " "));
}

struct Case {
    const char* input;
    const char* expected;
};

void expect_cases(std::initializer_list<Case> cases) {
    for (const auto& c : cases) EXPECT_EQ(describe(parse_search_dsl(c.input, kQueryNow)), c.expected) << c.input;
}

TEST(ParseSearchDsl, TokensQuotesAndNegation) {
    expect_cases({
        {"", ""},
        {"cat -dog", "terms=[cat] excluded_terms=[dog]"},
        {"-", "terms=[-]"},
        {"\"a  b\" c", "terms=[a  b,c]"},
        {"x \"unclosed  rest", "terms=[x,unclosed  rest]"},
        {"\"\" ab\"cd\"ef", "terms=[abcdef]"},
        {"tag:\"red car\"", "tags=[red car]"},
        {"猫\u3000狗\u00a0鱼", "terms=[猫,狗,鱼]"},
        {"foo:bar", "terms=[foo:bar]"},
        {"type:", "terms=[type:]"},
        {"-foo:bar", "excluded_terms=[foo:bar]"},
    });
}

TEST(ParseSearchDsl, Tags) {
    expect_cases({
        {"cat #a|b", "terms=[cat] any=[a,b]"},
        {"cat #a||b", "terms=[cat] any=[a,b]"},
        {"cat #|", "terms=[cat]"},
        {"-#a|b", "excluded_tags=[a|b]"},
        {"# -#", "terms=[#] excluded_terms=[#]"},
        {"#Red", "tags=[Red]"},
        {"TAG:Cat", "tags=[Cat]"},
        {"标签：猫", "tags=[猫]"},
        {"tags:a|b -tag:c|d", "excluded_tags=[c|d] any=[a,b]"},
    });
}

TEST(ParseSearchDsl, KeysWithAndWithoutNegation) {
    expect_cases({
        {"type:foo", "terms=[type:foo]"},
        {"-type:video", "media=video"},
        {"-type:foo", "excluded_terms=[type:foo]"},
        {"类型：视频 模态:幻灯片", "media=presentation"},
        {"ext:.PNG", "ext=png"},
        {"ext:abcdefghijklm ext:p-g", "terms=[ext:abcdefghijklm,ext:p-g]"},
        {"has:psd -has:notes 含:批注", "psd=true annotations=true notes=false"},
        {"fav:yes", "fav=true"},
        {"-fav:yes", "fav=false"},
        {"fav:maybe", "terms=[fav:maybe]"},
        {"untagged:是 -hit:0", "untagged=true hit=true"},
        {"sort:最新", "sort=newest"},
        {"sort:Size", "sort=largest"},
        {"-sort:name", "sort=title"},
        {"source:mj provider:Midjourney", "providers=[midjourney,midjourney]"},
        {"source:foo", "terms=[source:foo]"},
        {"-来源:gpt", "excluded_providers=[chatgpt]"},
    });
}

TEST(ParseSearchDsl, StatusAndChannelListsDeduplicateAndFlipWithNegation) {
    expect_cases({
        {"status:draft|foo|draft", "statuses=[draft]"},
        {"status:foo", "terms=[status:foo]"},
        {"状态:待审|定稿 status:review", "statuses=[review,ready]"},
        {"-status:review", "excluded_statuses=[review]"},
        {"-pub:x", "unpublished=[x]"},
        {"-unpublished:x", "published=[x]"},
        {"pub:red|b站|xhs", "published=[xhs,bilibili]"},
    });
}

TEST(ParseSearchDsl, AspectAndRatio) {
    expect_cases({
        {"ratio:16:9", "ratio=16:9"},
        {"ratio:1:1", "aspect=square"},
        {"ratio:1.5", "terms=[ratio:1.5]"},
        {"ratio:100:1", "terms=[ratio:100:1]"},
        {"比例:竖版", "aspect=portrait"},
        {"ratio:16:9 ratio:wide", "aspect=landscape"},
        {"ratio:h aspect:4/3", "ratio=4:3"},
    });
}

TEST(ParseSearchDsl, NumericForms) {
    expect_cases({
        {"dur:>=5m", "dur=300"},
        {"dur:>5m", "dur=301"},
        {"dur:90s", "dur=90"},
        {"时长:2分", "dur=120"},
        {"dur:10+", "dur=10"},
        {"dur:10min", "terms=[dur:10min]"},
        {"dur:99999999m", "dur=4294967295"},
        {"rating:4", "min_rating=4 max_rating=4"},
        {"rating:>4", "min_rating=5"},
        {"rating:>9", "min_rating=5"},
        {"rating:<1", "max_rating=0"},
        {"rating:>=2 rating:<=4", "min_rating=2 max_rating=4"},
        {"star:3+", "min_rating=3"},
        {"评分:abc", "terms=[评分:abc]"},
        {"rating:>=3+", "terms=[rating:>=3+]"},
        {"pages:>3", "pages=4"},
        {"页:10+ ", "pages=10"},
        {"pages:-1", "terms=[pages:-1]"},
        {"pages:4294967296", "terms=[pages:4294967296]"},
    });
}

TEST(ParseSearchDsl, Colours) {
    expect_cases({
        {"color:#FF8800", "hex=#ff8800"},
        {"颜色:##abcdef", "hex=#abcdef"},
        {"color:红", "family=red"},
        {"colour:GREY", "family=mono"},
        {"color:teal", "terms=[color:teal]"},
    });
}

TEST(ParseSearchDsl, RelativeDatesCountBackFromTheGivenTime) {
    const std::string week = fmt::format("from=now-{}ms", 7 * kDay);
    expect_cases({
        {"date:7d", week.c_str()},
        {"date:7天", week.c_str()},
        {"date:week", week.c_str()},
        {"时间:近7天", week.c_str()},
    });
    const auto yesterday = parse_search_dsl("date:yesterday", kQueryNow);
    EXPECT_EQ(yesterday.date_from, kQueryNow - 2 * kDay);
    EXPECT_EQ(yesterday.date_to, kQueryNow - kDay);
    const auto then_today = parse_search_dsl("date:yesterday date:今天", kQueryNow);
    EXPECT_EQ(then_today.date_from, kQueryNow - kDay);
    EXPECT_EQ(then_today.date_to, std::nullopt);

    const std::pair<const char*, std::int64_t> units[] = {
        {"date:3h", 3 * 3'600'000LL}, {"date:2m", 60 * kDay}, {"date:1y", 365 * kDay},
        {"date:month", 30 * kDay},    {"date:今年", 365 * kDay},
    };
    for (const auto& [input, span] : units) EXPECT_EQ(parse_search_dsl(input, kQueryNow).date_from, kQueryNow - span) << input;
    // Spans beyond 64 bits and unknown words stay text.
    expect_cases({
        {"date:999999999999999999d", "terms=[date:999999999999999999d]"},
        {"date:soon", "terms=[date:soon]"},
    });
}

TEST(WordParsers, TrimAndLowerCaseBeforeComparing) {
    EXPECT_EQ(parse_bool_word(" YES "), true);
    EXPECT_EQ(parse_bool_word("无"), false);
    EXPECT_EQ(parse_bool_word("yess"), std::nullopt);
    EXPECT_EQ(parse_workflow_status_word(" Draft "), "draft");
    EXPECT_EQ(parse_workflow_status_word("审阅中"), "review");
    EXPECT_EQ(normalize_color_family("Grey"), "mono");
    EXPECT_EQ(parse_publish_channel_word("TikTok"), "douyin");
    EXPECT_EQ(parse_publish_channel_word("tik"), std::nullopt);
}

TEST(WordParsers, NumericRatio) {
    using Ratio = std::optional<std::pair<float, float>>;
    EXPECT_EQ(parse_numeric_ratio(" 16 : 9 "), Ratio({16.0f, 9.0f}));
    EXPECT_EQ(parse_numeric_ratio("4/3"), Ratio({4.0f, 3.0f}));
    EXPECT_EQ(parse_numeric_ratio("4：3"), Ratio({4.0f, 3.0f}));
    EXPECT_EQ(parse_numeric_ratio("64:0.06"), Ratio({64.0f, 0.06f}));
    for (const char* bad : {"16", "0.05:1", "65:1", "nan:1", "inf:1", "a:b", ":", "1:"})
        EXPECT_EQ(parse_numeric_ratio(bad), std::nullopt) << bad;
}

TEST(QueryDsl, RenamingATagRewritesOnlyItsTagFilters) {
    struct Case {
        const char* query;
        const char* from;
        const char* to;
        const char* want;
    };
    const Case cases[] = {
        {"#海报 cats", "海报", "海报视觉", "#海报视觉 cats"},
        {"  tag:海报\t-tag:海报  ", "海报", "视觉", "  tag:视觉\t-tag:视觉  "},
        {"TAGS：海报 标签:海报", "海报", "视觉", "TAGS：视觉 标签:视觉"},
        {"tag:插画|海报|x -#海报", "海报", "视觉", "tag:插画|视觉|x -#视觉"},
        {"tag:\"old one\" rest", "old one", "new", "tag:new rest"},
        {"#old", "old", "new name", "#\"new name\""},
        // The filter matches names without regard to ASCII case, so the rename does too.
        {"#cat -tag:CAT", "Cat", "Dog", "#Dog -tag:Dog"},
        // Words, other filters and longer names stay as typed.
        {"海报 ext:png #海报s provider:海报 \"#海报\"x", "海报", "视觉", "海报 ext:png #海报s provider:海报 \"#海报\"x"},
        {"-tag:a|b tag:a|b", "a", "z", "-tag:a|b tag:z|b"},
        {"#old", "old", "bad\"name", "#old"},
        {"#old", "old", "a|b", "#old"},
        {"\"\" #", "x", "y", "\"\" #"},
    };
    for (const Case& c : cases) EXPECT_EQ(rename_tag_in_query(c.query, c.from, c.to), c.want) << c.query;
    // What the rewritten query finds is what the old one found under the old name.
    const ParsedDslQuery renamed = parse_search_dsl(rename_tag_in_query("#old -tag:old tag:x|old", "old", "new name"), kQueryNow);
    EXPECT_EQ(describe(renamed), "tags=[new name] excluded_tags=[new name] any=[x,new name]");
}

}  // namespace
}  // namespace brevonix::query_dsl
