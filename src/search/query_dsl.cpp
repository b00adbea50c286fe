/*
 * Turns a typed search line into structured filters plus free text, and renames a tag inside such
 * a line without disturbing the rest of it. Both jobs cut the line at white space outside double
 * quotes. For a search, each token is checked for a leading "-", then for "#" or a key and colon;
 * the key picks the value parser, whose result is written into the one ParsedDslQuery being
 * filled. Whatever is not accepted becomes a search term, so parsing has no error result. Tokens
 * are applied from left to right, and the current time is passed in, not read here.
 */
#include "search/query_dsl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/ascii_search.h"
#include "common/color.h"
#include "common/text.h"

namespace brevonix::query_dsl {

namespace {

// Three bytes in UTF-8, so code that steps over a separator must use its size and not assume one
// byte.
constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";  // U+FF1A

using WordTable = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Compares exactly and returns the first match, so the caller must pass a word already lower-cased
// and trimmed, and the tables must hold their words in lower case.
std::optional<std::string> lookup(const WordTable& table, std::string_view folded) {
    for (const auto& [word, canonical] : table)
        if (word == folded) return std::string(canonical);
    return std::nullopt;
}

// For the word parsers that receive raw text: the pieces of "x | wx" arrive as "x " and " wx" and
// would match nothing untrimmed.
std::string fold(std::string_view word) { return text::to_lower(text::trim(word)); }

// The canonical names are listed as words too, because the lookup has no fallback: without its own
// row, "image" would be refused and the token would turn into a search term.
const WordTable kMediaWords = {
    {"img", "image"},        {"pic", "image"},         {"image", "image"},          {"photo", "image"},
    {"图片", "image"},       {"图像", "image"},        {"vid", "video"},            {"mp4", "video"},
    {"video", "video"},      {"视频", "video"},        {"audio", "audio"},          {"sound", "audio"},
    {"music", "audio"},      {"音频", "audio"},        {"ppt", "presentation"},     {"pptx", "presentation"},
    {"slide", "presentation"}, {"slides", "presentation"}, {"演示", "presentation"}, {"幻灯片", "presentation"},
    {"presentation", "presentation"}, {"md", "document"}, {"doc", "document"},       {"pdf", "document"},
    {"docx", "document"},    {"文档", "document"},     {"document", "document"},    {"markdown", "document"},
    {"csv", "spreadsheet"},  {"tsv", "spreadsheet"},   {"xlsx", "spreadsheet"},     {"sheet", "spreadsheet"},
    {"excel", "spreadsheet"}, {"table", "spreadsheet"}, {"表格", "spreadsheet"},    {"数据表", "spreadsheet"},
    {"spreadsheet", "spreadsheet"}, {"mmd", "diagram"}, {"drawio", "diagram"},       {"图表", "diagram"},
    {"diagram", "diagram"},  {"mermaid", "diagram"},   {"flowchart", "diagram"},    {"流程图", "diagram"},
    {"架构图", "diagram"},   {"excalidraw", "diagram"}, {"sub", "subtitle"},        {"srt", "subtitle"},
    {"vtt", "subtitle"},     {"lrc", "subtitle"},      {"字幕", "subtitle"},        {"caption", "subtitle"},
    {"subtitle", "subtitle"}, {"captions", "subtitle"}, {"zip", "archive"},         {"bundle", "archive"},
    {"archive", "archive"},  {"package", "archive"},   {"压缩包", "archive"},       {"工程包", "archive"},
    {"3d", "model3d"},       {"glb", "model3d"},       {"obj", "model3d"},          {"stl", "model3d"},
    {"mesh", "model3d"},     {"gltf", "model3d"},      {"模型", "model3d"},         {"model3d", "model3d"},
    {"3d模型", "model3d"},   {"svg", "svg"},           {"vector", "svg"},           {"矢量", "svg"},
    {"htm", "html"},         {"web", "html"},          {"html", "html"},            {"网页", "html"},
    {"artifact", "html"},    {"互动网页", "html"},     {"code", "code"},            {"script", "code"},
    {"代码", "code"},
};

// "1:1" is listed here, and this table is asked before the numeric parser, so it becomes the named
// shape "square", while "2:2" becomes the numeric ratio 2 to 2.
const WordTable kAspectWords = {
    {"h", "landscape"},  {"wide", "landscape"}, {"landscape", "landscape"}, {"横版", "landscape"},
    {"横向", "landscape"}, {"宽屏", "landscape"}, {"v", "portrait"},        {"tall", "portrait"},
    {"portrait", "portrait"}, {"竖版", "portrait"}, {"竖向", "portrait"},   {"sq", "square"},
    {"1:1", "square"},   {"square", "square"},  {"方图", "square"},         {"方形", "square"},
};

// One word stands for a whole order; there is no separate word for the direction. "size" gives
// "largest" and "name" gives "title".
const WordTable kSortWords = {
    {"newest", "newest"},   {"latest", "newest"},      {"最新", "newest"},        {"oldest", "oldest"},
    {"最早", "oldest"},     {"name", "title"},         {"title", "title"},        {"标题", "title"},
    {"名称", "title"},      {"stars", "rating"},       {"rating", "rating"},      {"评分", "rating"},
    {"size", "largest"},    {"largest", "largest"},    {"最大", "largest"},       {"体积", "largest"},
    {"pixels", "resolution"}, {"resolution", "resolution"}, {"分辨率", "resolution"}, {"random", "random"},
    {"shuffle", "random"},  {"随机", "random"},        {"updated", "modified"},   {"modified", "modified"},
    {"修改时间", "modified"},
};

const WordTable kProviderWords = {
    {"mj", "midjourney"},   {"midjourney", "midjourney"}, {"ps", "photoshop"},   {"photoshop", "photoshop"},
    {"gpt", "chatgpt"},     {"openai", "chatgpt"},     {"chatgpt", "chatgpt"},    {"xai", "grok"},
    {"grok", "grok"},       {"sora", "sora"},          {"kimi", "kimi"},          {"moonshot", "kimi"},
    {"qwen", "qwen"},       {"wanx", "qwen"},          {"tongyi", "qwen"},        {"qianwen", "qwen"},
    {"千问", "qwen"},       {"通义", "qwen"},          {"通义千问", "qwen"},      {"gamma", "gamma"},
    {"kling", "kling"},     {"klingai", "kling"},      {"可灵", "kling"},         {"local", "manual"},
    {"manual", "manual"},   {"本地", "manual"},        {"eagle", "eagle"},        {"claude", "claude"},
    {"anthropic", "claude"}, {"gemini", "gemini"},     {"google", "gemini"},      {"runway", "runway"},
    {"doubao", "doubao"},   {"seedream", "doubao"},    {"豆包", "doubao"},        {"yuanbao", "yuanbao"},
    {"hunyuan", "yuanbao"}, {"元宝", "yuanbao"},       {"混元", "yuanbao"},       {"腾讯元宝", "yuanbao"},
    {"jimeng", "jimeng"},   {"dreamina", "jimeng"},    {"即梦", "jimeng"},        {"lovart", "lovart"},
    {"editor", "web_editor"}, {"web_editor", "web_editor"}, {"deepseek", "deepseek"}, {"深度求索", "deepseek"},
    {"pixelwharf", "pixelwharf"},
};

enum class HasWord { Psd, Annotations, Notes };

// Expects a lower-cased word. Singular and plural forms are listed separately, as nothing is
// stemmed.
std::optional<HasWord> parse_has_word(std::string_view folded) {
    static constexpr std::pair<std::string_view, HasWord> kWords[] = {
        {"psd", HasWord::Psd},          {"psb", HasWord::Psd},          {"图层", HasWord::Psd},
        {"annotation", HasWord::Annotations}, {"annotations", HasWord::Annotations},
        {"标注", HasWord::Annotations}, {"批注", HasWord::Annotations}, {"note", HasWord::Notes},
        {"notes", HasWord::Notes},      {"备注", HasWord::Notes},
    };
    for (const auto& [word, kind] : kWords)
        if (word == folded) return kind;
    return std::nullopt;
}

// Several key words share one entry. A new entry needs its words in parse_key and a case in
// apply_filter, without which its tokens end up as search terms.
enum class Key {
    Tag, Extension, Pages, Duration, Has, Favorite, Untagged, Hit, Rating, Media, Aspect, Date, Sort, Color,
    Status, Published, Unpublished, Provider,
};

// Expects the key trimmed and lower-cased, which both callers do. An unknown key is normal input:
// "note:this" is no filter and stays text.
std::optional<Key> parse_key(std::string_view key) {
    static constexpr std::pair<std::string_view, Key> kKeys[] = {
        {"tag", Key::Tag},           {"tags", Key::Tag},           {"标签", Key::Tag},
        {"ext", Key::Extension},     {"format", Key::Extension},   {"后缀", Key::Extension},
        {"格式", Key::Extension},    {"页", Key::Pages},           {"page", Key::Pages},
        {"pages", Key::Pages},       {"页数", Key::Pages},         {"dur", Key::Duration},
        {"duration", Key::Duration}, {"时长", Key::Duration},      {"has", Key::Has},
        {"含", Key::Has},            {"包含", Key::Has},           {"fav", Key::Favorite},
        {"favorite", Key::Favorite}, {"star_only", Key::Favorite}, {"星标", Key::Favorite},
        {"收藏", Key::Favorite},     {"untagged", Key::Untagged},  {"未标", Key::Untagged},
        {"无标签", Key::Untagged},   {"hit", Key::Hit},            {"viral", Key::Hit},
        {"爆款", Key::Hit},          {"star", Key::Rating},        {"stars", Key::Rating},
        {"rating", Key::Rating},     {"星级", Key::Rating},        {"评分", Key::Rating},
        {"type", Key::Media},        {"kind", Key::Media},         {"media", Key::Media},
        {"类型", Key::Media},        {"模态", Key::Media},         {"ratio", Key::Aspect},
        {"aspect", Key::Aspect},     {"比例", Key::Aspect},        {"画幅", Key::Aspect},
        {"date", Key::Date},         {"time", Key::Date},          {"日期", Key::Date},
        {"时间", Key::Date},         {"sort", Key::Sort},          {"order", Key::Sort},
        {"排序", Key::Sort},         {"color", Key::Color},        {"colour", Key::Color},
        {"颜色", Key::Color},        {"色系", Key::Color},         {"stage", Key::Status},
        {"status", Key::Status},     {"状态", Key::Status},        {"流转", Key::Status},
        {"进度", Key::Status},       {"workflow", Key::Status},    {"pub", Key::Published},
        {"channel", Key::Published}, {"published", Key::Published}, {"已发", Key::Published},
        {"渠道", Key::Published},    {"已发布", Key::Published},   {"unpublished", Key::Unpublished},
        {"未发", Key::Unpublished},  {"未发布", Key::Unpublished}, {"provider", Key::Provider},
        {"source", Key::Provider},   {"来源", Key::Provider},
    };
    for (const auto& [word, k] : kKeys)
        if (word == key) return k;
    return std::nullopt;
}

// The standard decimal parsers: an optional "+" (and "-" when signed), then ASCII digits
// only, no overflow.
template <class T>
std::optional<T> parse_int(std::string_view s) {
    // std::from_chars does not take a leading "+", so it is removed by hand.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        // Without this check "+-5" would lose its plus and then be read as -5 by a signed parse.
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars stops at the first character it can't use and still reports success, so "12abc"
    // is caught only by comparing the end. A number too large for T sets the error code.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// from_chars also reads exponents, "inf" and "nan", so a caller has to check the range of what it
// gets; parse_numeric_ratio does.
std::optional<float> parse_float(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    float value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// The view is shortened only on a match, so a failed attempt leaves it intact for the next form to
// be tried.
bool consume_prefix(std::string_view& s, std::string_view prefix) {
    if (!s.starts_with(prefix)) return false;
    s.remove_prefix(prefix.size());
    return true;
}

bool consume_suffix(std::string_view& s, std::string_view suffix) {
    if (!s.ends_with(suffix)) return false;
    s.remove_suffix(suffix.size());
    return true;
}

// Stays at the maximum; wrapping to 0 would turn the strictest minimum into none at all.
std::uint32_t saturating_inc(std::uint32_t v) { return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1; }

// Each form gives a minimum, "=10" and a plain "10" included: ">=10", "10+" and "10" give 10, and
// ">10" gives 11.
std::optional<std::uint32_t> parse_min_pages(std::string_view v) {
    // Must come before the ">" test, which would otherwise leave "=10" behind for parse_int to
    // refuse.
    if (consume_prefix(v, ">=")) return parse_int<std::uint32_t>(text::trim(v));
    if (consume_prefix(v, ">")) {
        auto n = parse_int<std::uint32_t>(text::trim(v));
        return n ? std::optional(saturating_inc(*n)) : std::nullopt;
    }
    if (consume_prefix(v, "=")) return parse_int<std::uint32_t>(text::trim(v));
    if (consume_suffix(v, "+")) return parse_int<std::uint32_t>(text::trim(v));
    return parse_int<std::uint32_t>(v);
}

// The result is in seconds and always a minimum. ">2m" loses its ">", then its "m", becomes 2 * 60
// = 120 and, being exclusive, ends as 121; "90s" and "90" both give 90.
std::optional<std::uint32_t> parse_min_duration(std::string_view v) {
    bool exclusive = false;
    // ">=" needs no action beyond being removed, since inclusive is the default; it is tried first
    // so that ">" does not take half of it.
    if (!consume_prefix(v, ">=")) {
        if (consume_prefix(v, ">"))
            exclusive = true;
        else
            consume_prefix(v, "=");
    }
    v = text::trim(v);
    // The plus is taken off before the unit, so "5m+" is read, while "5+m" leaves "5+" and is
    // refused.
    if (consume_suffix(v, "+")) v = text::trim(v);
    std::uint64_t multiplier = 1;
    if (consume_suffix(v, "秒") || consume_suffix(v, "s")) {
        v = text::trim(v);
    } else if (consume_suffix(v, "分") || consume_suffix(v, "m")) {
        multiplier = 60;
        v = text::trim(v);
    }
    const auto n = parse_int<std::uint32_t>(v);
    if (!n) return std::nullopt;
    // The product is formed in 64 bits, where a 32-bit count times 60 always fits, and is then
    // capped: 100000000 minutes would be 6,000,000,000 seconds and becomes 4,294,967,295.
    const std::uint64_t secs = std::min<std::uint64_t>(*n * multiplier, std::numeric_limits<std::uint32_t>::max());
    const auto result = static_cast<std::uint32_t>(secs);
    return exclusive ? saturating_inc(result) : result;
}

// A missing end means that the token says nothing about that side, which lets two tokens supply
// one end each.
struct RatingBounds {
    std::optional<std::int32_t> min;
    std::optional<std::int32_t> max;
};

std::optional<RatingBounds> parse_rating(std::string_view v) {
    // Takes 64 bits so that adding or subtracting one at the limits of a 32-bit number can't
    // overflow. The result is kept within 0 to 5: "9" is read as 5.
    auto clamp = [](std::int64_t n) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, 5)); };
    auto number = [](std::string_view s) { return parse_int<std::int32_t>(text::trim(s)); };
    std::optional<std::int32_t> n;
    // The two-character operators are tested before their one-character beginnings. Once an
    // operator has matched no other form is tried, so ">=x" falls through to the final nullopt.
    if (consume_prefix(v, ">=")) {
        if ((n = number(v))) return RatingBounds{clamp(*n), std::nullopt};
    } else if (consume_prefix(v, ">")) {
        if ((n = number(v))) return RatingBounds{clamp(std::int64_t{*n} + 1), std::nullopt};
    } else if (consume_prefix(v, "<=")) {
        if ((n = number(v))) return RatingBounds{std::nullopt, clamp(*n)};
    } else if (consume_prefix(v, "<")) {
        if ((n = number(v))) return RatingBounds{std::nullopt, clamp(std::int64_t{*n} - 1)};
    } else if (consume_prefix(v, "=")) {
        if ((n = number(v))) return RatingBounds{clamp(*n), clamp(*n)};
    } else if (consume_suffix(v, "+")) {
        if ((n = number(v))) return RatingBounds{clamp(*n), std::nullopt};
    } else if ((n = parse_int<std::int32_t>(v))) {
        // A plain number is an exact rating here, unlike a page count: "3" gives 3 to 3, while
        // "3+" gives 3 with no upper end.
        return RatingBounds{clamp(*n), clamp(*n)};
    }
    return std::nullopt;
}

// Milliseconds on the same clock as the `now` that is passed in. Without `to` the range has no
// upper end.
struct DateBounds {
    std::int64_t from;
    std::optional<std::int64_t> to;
};

// A fixed 24 hours. The relative dates are multiples of it or of an hour and follow no calendar or
// time zone.
constexpr std::int64_t kDayMs = 86'400'000;

// A relative date whose span does not fit in 64 bits is not a date: the token stays text.
std::optional<std::int64_t> before(std::int64_t now, std::int64_t n, std::int64_t unit) {
    std::int64_t span = 0, from = 0;
    // Plain signed arithmetic would be undefined on overflow, while these builtins report it.
    // 200,000,000,000 days times 86,400,000 exceeds the 64-bit range of about 9.2 * 10^18 and
    // gives nullopt.
    if (__builtin_mul_overflow(n, unit, &span) || __builtin_sub_overflow(now, span, &from)) return std::nullopt;
    return from;
}

// Expects a lower-cased value. The fixed words are compared first, as "today" would otherwise
// reach the unit switch by its last letter.
std::optional<DateBounds> parse_relative_date(std::string_view v, std::int64_t now) {
    if (v == "today" || v == "今天" || v == "今日") return DateBounds{now - kDayMs, std::nullopt};
    // The one form with an upper end: with `now` at 1,000,000,000 it runs from 827,200,000 to
    // 913,600,000, the day before the 24 hours that "today" covers.
    if (v == "yesterday" || v == "昨天") return DateBounds{now - 2 * kDayMs, now - kDayMs};
    if (v == "week" || v == "本周" || v == "近7天") return DateBounds{now - 7 * kDayMs, std::nullopt};
    if (v == "month" || v == "本月" || v == "近30天") return DateBounds{now - 30 * kDayMs, std::nullopt};
    if (v == "year" || v == "今年") return DateBounds{now - 365 * kDayMs, std::nullopt};
    std::string_view rest = v;
    // This unit is several bytes long, so it is tested as a suffix; the switch below looks at a
    // single byte.
    if (consume_suffix(rest, "天")) {
        auto n = parse_int<std::int64_t>(rest);
        if (!n) return std::nullopt;
        auto from = before(now, *n, kDayMs);
        return from ? std::optional(DateBounds{*from, std::nullopt}) : std::nullopt;
    }
    // back() needs at least one byte.
    if (v.empty()) return std::nullopt;
    std::int64_t unit = 0;
    switch (v.back()) {
        case 'd': unit = kDayMs; break;
        case 'h': unit = 3'600'000; break;
        case 'w': unit = 7 * kDayMs; break;
        // "m" is 30 days here but minutes in a duration: "2m" reaches back 60 days, or
        // 5,184,000,000 ms.
        case 'm': unit = 30 * kDayMs; break;
        case 'y': unit = 365 * kDayMs; break;
        default: return std::nullopt;
    }
    // A unit letter alone leaves an empty number, which parse_int refuses.
    auto n = parse_int<std::int64_t>(v.substr(0, v.size() - 1));
    if (!n) return std::nullopt;
    auto from = before(now, *n, unit);
    return from ? std::optional(DateBounds{*from, std::nullopt}) : std::nullopt;
}

// Returns at least one part and keeps empty ones: "a||b" gives "a", "" and "b". The parts are
// views into `s`, whose text must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// The list keeps the order in which values were first named; a repeat changes nothing.
void push_unique(std::vector<std::string>& list, std::string value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// Each recognised piece of a "|" list joins the target once; false when none is recognised.
template <class Parse>
bool add_word_list(std::string_view value, std::vector<std::string>& target, Parse&& parse) {
    // Tracked apart from `target`, which may already hold words of an earlier token. With "wx|foo"
    // the unknown piece is dropped and the filter stands; with "foo|bar" the result is false and
    // the whole token becomes text.
    bool any = false;
    for (std::string_view piece : split(value, '|')) {
        if (auto word = parse(piece)) {
            push_unique(target, std::move(*word));
            any = true;
        }
    }
    return any;
}

// A tag value: kept whole when negated; split into an any-of group at "|" otherwise.
void add_tag(ParsedDslQuery& q, std::string_view tag, bool negated) {
    // "-#a|b" therefore excludes one tag named "a|b", not two tags.
    if (negated) {
        q.excluded_tags.emplace_back(tag);
        return;
    }
    // A single name goes to `tags`; "#a|b" instead adds one group of "a" and "b", and each further
    // such token adds a group of its own.
    if (tag.find('|') == std::string_view::npos) {
        q.tags.emplace_back(tag);
        return;
    }
    std::vector<std::string> group;
    for (std::string_view piece : split(tag, '|')) {
        piece = text::trim(piece);
        if (!piece.empty()) group.emplace_back(piece);
    }
    // A value made only of "|" and spaces leaves no alternatives, and no empty group is stored for
    // it.
    if (!group.empty()) q.tag_any_groups.push_back(std::move(group));
}

// Leading dots and case don't matter: ".PNG" gives "png". What remains must be 1 to 12 ASCII
// letters or digits.
std::optional<std::string> parse_extension(std::string_view value) {
    while (!value.empty() && value.front() == '.') value.remove_prefix(1);
    std::string ext = text::to_lower(value);
    if (ext.empty() || ext.size() > 12) return std::nullopt;
    for (char c : ext)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
    return ext;
}

// Applies one key:value filter; false when the value is not accepted for the key.
bool apply_filter(ParsedDslQuery& q, Key key, std::string_view value, bool negated, std::int64_t now) {
    // Tags are given the unfolded `value` below, so their spelling is kept; the table lookups need
    // `folded`.
    const std::string folded = text::to_lower(value);
    switch (key) {
        case Key::Tag: add_tag(q, value, negated); return true;
        case Key::Extension: {
            auto ext = parse_extension(value);
            if (!ext) return false;
            // A filter with a single value is overwritten by a later token: "ext:png ext:jpg"
            // leaves "jpg".
            q.extension = std::move(ext);
            return true;
        }
        case Key::Pages: {
            auto n = parse_min_pages(folded);
            if (!n) return false;
            q.min_pages = n;
            return true;
        }
        case Key::Duration: {
            auto n = parse_min_duration(folded);
            if (!n) return false;
            q.min_duration_secs = n;
            return true;
        }
        case Key::Has: {
            auto word = parse_has_word(folded);
            if (!word) return false;
            auto& field = *word == HasWord::Psd ? q.has_psd : *word == HasWord::Annotations ? q.has_annotations : q.has_notes;
            // "-has:psd" stores false, which is a filter of its own and differs from leaving the
            // field unset.
            field = !negated;
            return true;
        }
        case Key::Favorite:
        case Key::Untagged:
        case Key::Hit: {
            auto b = parse_bool_word(value);
            if (!b) return false;
            auto& field = key == Key::Favorite ? q.favorite : key == Key::Untagged ? q.untagged : q.hit;
            // Negation flips the answer, so "-fav:yes" and "fav:no" store the same false.
            field = negated ? !*b : *b;
            return true;
        }
        case Key::Rating: {
            auto bounds = parse_rating(folded);
            if (!bounds) return false;
            // Only the ends that were given are written, so "rating:>=2 rating:<=4" adds up to 2
            // to 4. A plain number gives both ends and replaces both.
            if (bounds->min) q.min_rating = bounds->min;
            if (bounds->max) q.max_rating = bounds->max;
            return true;
        }
        case Key::Media: {
            auto kind = lookup(kMediaWords, folded);
            if (!kind) return false;
            q.media_type = std::move(kind);
            return true;
        }
        case Key::Aspect: {
            // A named shape and a numeric ratio exclude each other: each one clears the other, so
            // the last token decides.
            if (auto aspect = lookup(kAspectWords, folded)) {
                q.aspect = std::move(aspect);
                q.ratio.reset();
                return true;
            }
            auto ratio = parse_numeric_ratio(folded);
            if (!ratio) return false;
            q.ratio = ratio;
            q.aspect.reset();
            return true;
        }
        case Key::Date: {
            auto bounds = parse_relative_date(folded, now);
            if (!bounds) return false;
            q.date_from = bounds->from;
            // Written even when absent, so that "date:yesterday date:week" does not keep the upper
            // end of the first token.
            q.date_to = bounds->to;
            return true;
        }
        case Key::Sort: {
            auto sort = lookup(kSortWords, folded);
            if (!sort) return false;
            q.sort = std::move(sort);
            return true;
        }
        case Key::Color: {
            // A hex colour is tried before the colour names, on the unfolded value.
            if (auto rgb = parse_hex_rgb(value)) {
                static constexpr char kHex[] = "0123456789abcdef";
                std::string hex = "#";
                // The digits are written anew from the parsed bytes, so the stored form is always
                // "#" and six lower-case digits: a byte of 26 has the halves 1 and 10 and gives
                // "1a".
                for (std::uint8_t c : {rgb->r, rgb->g, rgb->b}) {
                    hex.push_back(kHex[c >> 4]);
                    hex.push_back(kHex[c & 15]);
                }
                q.color_hex = std::move(hex);
                return true;
            }
            auto family = normalize_color_family(value);
            if (!family) return false;
            q.color_family = std::move(family);
            return true;
        }
        case Key::Status:
            return add_word_list(value, negated ? q.excluded_workflow_statuses : q.workflow_statuses,
                                 [](std::string_view w) { return parse_workflow_status_word(w); });
        case Key::Published:
        case Key::Unpublished: {
            // Negation swaps the two lists: "-pub:x" is stored like "unpub" would be, as an
            // unpublished channel, and "-unpublished:x" as a published one.
            const bool published = (key == Key::Published) != negated;
            return add_word_list(value, published ? q.published_channels : q.unpublished_channels,
                                 [](std::string_view w) { return parse_publish_channel_word(w); });
        }
        case Key::Provider: {
            // The value is looked up whole, without splitting at "|": "mj|ps" matches nothing and
            // stays text, while two separate tokens add two entries.
            auto provider = lookup(kProviderWords, folded);
            if (!provider) return false;
            (negated ? q.excluded_providers : q.providers).push_back(std::move(*provider));
            return true;
        }
    }
    return false;
}

// The key and value of a key:value token: split at the first ASCII colon, else at the first
// full-width colon.
std::optional<std::pair<std::string_view, std::string_view>> split_key_value(std::string_view token) {
    // Only the first colon splits, so "ratio:16:9" gives the key "ratio" and the value "16:9".
    std::size_t at = token.find(':');
    std::size_t width = 1;
    if (at == std::string_view::npos) {
        at = token.find(kFullWidthColon);
        width = kFullWidthColon.size();
    }
    if (at == std::string_view::npos) return std::nullopt;
    // Both views point into `token`; renamed_tag_token relies on this when it measures the key by
    // pointer difference.
    return std::pair{token.substr(0, at), token.substr(at + width)};
}

// `token` must not be empty, as its first character is read; the flush in parse_search_dsl sees to
// that.
void handle_token(ParsedDslQuery& q, std::string_view token, std::int64_t now) {
    // A lone "-" has nothing to negate and is searched for as it is.
    if (token == "-") {
        q.terms.emplace_back(token);
        return;
    }
    bool negated = false;
    // One minus is taken off, so "--a" excludes the text "-a". The size check also ensures that a
    // character is left for front() below.
    if (token.size() > 1 && token.front() == '-') {
        negated = true;
        token.remove_prefix(1);
    }
    // Reads `token` when called, after the minus is gone: "-foo:bar", whose key is unknown,
    // excludes the text "foo:bar".
    auto free_text = [&] { (negated ? q.excluded_terms : q.terms).emplace_back(token); };

    if (token.front() == '#') {
        const std::string_view tag = text::trim(token.substr(1));
        if (tag.empty()) return free_text();
        add_tag(q, tag, negated);
        return;
    }
    const auto kv = split_key_value(token);
    if (!kv) return free_text();
    const std::string_view value = text::trim(kv->second);
    const auto key = parse_key(text::to_lower(text::trim(kv->first)));
    // The order matters: the key is dereferenced only once it is known to exist. apply_filter
    // returns false before it has written anything, so a token is never both a filter and a term.
    if (value.empty() || !key || !apply_filter(q, *key, value, negated, now)) free_text();
}

// One tag filter token rewritten, or nothing when it is none or names no `from`. `token` is
// the token's text without its quotes.
std::optional<std::string> renamed_tag_token(std::string_view token, std::string_view from, std::string_view to) {
    // Recognises tags by the same steps as handle_token, and the two must stay in step. `prefix`
    // gathers what precedes the value, so that it can be put back as typed.
    std::string_view rest = token;
    std::string prefix;
    if (rest.size() > 1 && rest.front() == '-') {
        prefix = "-";
        rest.remove_prefix(1);
    }
    const bool negated = !prefix.empty();
    std::string_view value;
    // The token can be empty here, as a pair of quotes with nothing between them has no text.
    if (!rest.empty() && rest.front() == '#') {
        prefix += '#';
        value = text::trim(rest.substr(1));
    } else {
        const auto kv = split_key_value(rest);
        // A missing key also differs from Key::Tag, so unknown keys and other filters both end
        // here.
        if (!kv || parse_key(text::to_lower(text::trim(kv->first))) != Key::Tag) return std::nullopt;
        // The value is a view into `rest`, so the distance between them is the length of the key
        // with its colon: 4 bytes for "tag:cat". The key thus keeps its own spelling, and either
        // kind of colon is covered.
        prefix.append(rest.substr(0, kv->second.data() - rest.data()));
        value = text::trim(kv->second);
    }
    if (value.empty()) return std::nullopt;
    // A negated filter keeps its value whole; any other splits into alternatives at "|".
    std::vector<std::string_view> pieces = negated ? std::vector<std::string_view>{value} : split(value, '|');
    bool hit = false;
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view piece = negated ? pieces[i] : text::trim(pieces[i]);
        // Tag filters match names without regard to ASCII case, as the query itself does.
        const bool same = media_multimodal::equals_ascii_ci(piece, from);
        // Runs on after a match, since a name may occur more than once among the alternatives.
        hit = hit || same;
        if (i > 0) joined += '|';
        joined.append(same ? to : piece);
    }
    // With no match the caller copies the token from the query itself, quotes and inner spaces
    // included.
    if (!hit) return std::nullopt;
    // The new name inside quotes when it holds white space; the quotes are no part of the name.
    bool spaced = false;
    // The loop has no step of its own because next_code_point moves `at` forward.
    for (std::size_t at = 0; at < to.size();)
        if (text::is_whitespace(text::next_code_point(to, at))) spaced = true;
    return spaced ? prefix + '"' + joined + '"' : prefix + joined;
}

}  // namespace

// Builds a copy in which only tokens naming the old tag change; white space and other tokens are
// taken over byte for byte. Renaming "cat" to "dog" turns "sun  #cat|bird" into "sun  #dog|bird",
// with both spaces kept.
std::string rename_tag_in_query(std::string_view query, std::string_view old_name, std::string_view new_name) {
    const std::string_view from = text::trim(old_name);
    const std::string_view to = text::trim(new_name);
    // A name the language cannot write as one tag leaves the query as it is.
    if (from.empty() || to.empty() || to.find('"') != std::string_view::npos ||
        to.find('|') != std::string_view::npos)
        return std::string(query);
    std::string out;
    std::string token;
    std::size_t token_start = 0;
    bool quoted = false;
    // Kept apart from `token` being empty: a bare pair of quotes has no text but is still part of
    // the query and must be copied.
    bool in_token = false;
    auto flush = [&](std::size_t end) {
        if (!in_token) return;
        const auto renamed = renamed_tag_token(token, from, to);
        // The slice of the query still has its quotes, which `token` has lost.
        out.append(renamed ? std::string_view(*renamed) : query.substr(token_start, end - token_start));
        token.clear();
        in_token = false;
    };
    std::size_t pos = 0;
    while (pos < query.size()) {
        const std::size_t start = pos;
        const char32_t cp = text::next_code_point(query, pos);
        if (!quoted && text::is_whitespace(cp)) {
            // The token ends where this white space starts; the white space is copied after it,
            // which keeps the order.
            flush(start);
            out.append(query.substr(start, pos - start));
            continue;
        }
        if (!in_token) {
            in_token = true;
            token_start = start;
        }
        // A quote has already opened a token above, so it lies within the copied slice although it
        // adds nothing to the text.
        if (cp == U'"') quoted = !quoted;
        else token.append(query.substr(start, pos - start));
    }
    // The last token has no white space after it. A quote left open also ends here.
    flush(query.size());
    return out;
}

// `now_ms` matters only to relative dates. Empty or blank input gives a ParsedDslQuery with
// nothing added.
ParsedDslQuery parse_search_dsl(std::string_view input, std::int64_t now_ms) {
    ParsedDslQuery q;
    std::string token;
    bool quoted = false;
    auto flush = [&] {
        // Runs of white space and empty quotes leave no text and are passed over, which keeps
        // handle_token's precondition.
        if (!token.empty()) handle_token(q, token, now_ms);
        token.clear();
    };
    std::size_t pos = 0;
    while (pos < input.size()) {
        const std::size_t start = pos;
        const char32_t cp = text::next_code_point(input, pos);
        // Quotes may open in the middle of a token and are dropped: tag:"big cat" becomes the
        // single token "tag:big cat". An unclosed quote takes in the rest of the input.
        if (cp == U'"') {
            quoted = !quoted;
        } else if (!quoted && text::is_whitespace(cp)) {
            flush();
        } else {
            // The input's own bytes are copied, so nothing is encoded again.
            token.append(input.substr(start, pos - start));
        }
    }
    flush();
    return q;
}

// Nullopt means neither yes nor no, which apply_filter turns into a refused value rather than
// false.
std::optional<bool> parse_bool_word(std::string_view word) {
    const std::string w = fold(word);
    if (w == "1" || w == "y" || w == "yes" || w == "true" || w == "是" || w == "有") return true;
    if (w == "0" || w == "n" || w == "no" || w == "false" || w == "否" || w == "无") return false;
    return std::nullopt;
}

// Folds the word itself, as it is handed the value as typed.
std::optional<std::string> normalize_color_family(std::string_view word) {
    static const WordTable kFamilies = {
        {"red", "red"},       {"红", "red"},         {"红色", "red"},      {"orange", "orange"}, {"橙", "orange"},
        {"暖橙", "orange"},   {"yellow", "yellow"},  {"黄", "yellow"},     {"金黄", "yellow"},   {"green", "green"},
        {"绿", "green"},      {"绿青", "green"},     {"blue", "blue"},     {"蓝", "blue"},       {"蓝靛", "blue"},
        {"purple", "purple"}, {"紫", "purple"},      {"紫粉", "purple"},   {"mono", "mono"},     {"bw", "mono"},
        {"gray", "mono"},     {"grey", "mono"},      {"黑白灰", "mono"},
    };
    return lookup(kFamilies, fold(word));
}

// Has a table of its own because words mean different things by key: "red" is a channel here and a
// colour family above.
std::optional<std::string> parse_publish_channel_word(std::string_view word) {
    static const WordTable kChannels = {
        {"x", "x"},           {"twitter", "x"},       {"推特", "x"},          {"wx", "wechat"},     {"mp", "wechat"},
        {"wechat", "wechat"}, {"微信", "wechat"},     {"公众号", "wechat"},   {"dy", "douyin"},     {"douyin", "douyin"},
        {"tiktok", "douyin"}, {"抖音", "douyin"},     {"xhs", "xhs"},         {"red", "xhs"},       {"小红书", "xhs"},
        {"xiaohongshu", "xhs"}, {"bili", "bilibili"}, {"b站", "bilibili"},    {"bilibili", "bilibili"},
        {"哔哩哔哩", "bilibili"}, {"zhihu", "zhihu"}, {"知乎", "zhihu"},
    };
    return lookup(kChannels, fold(word));
}

// Returns the two sides as given, neither divided nor reduced: "16:9" gives 16 and 9, and "1.5/1"
// gives 1.5 and 1.
std::optional<std::pair<float, float>> parse_numeric_ratio(std::string_view input) {
    const std::string_view s = text::trim(input);
    std::size_t at = std::string_view::npos;
    std::size_t width = 1;
    // Separators are tried in this order, not by their position in the text, and `width` remembers
    // how many bytes to skip.
    for (std::string_view sep : {std::string_view(":"), std::string_view("/"), kFullWidthColon}) {
        at = s.find(sep);
        width = sep.size();
        if (at != std::string_view::npos) break;
    }
    if (at == std::string_view::npos) return std::nullopt;
    const auto w = parse_float(text::trim(s.substr(0, at)));
    const auto h = parse_float(text::trim(s.substr(at + width)));
    if (!w || !h) return std::nullopt;
    // Above 0.05 and up to 64, so neither side can be zero, negative or infinite; NaN fails too,
    // as its comparisons are false. "1920:1080" is out of range and gives nullopt.
    auto in_range = [](float v) { return v > 0.05f && v <= 64.0f; };
    if (!in_range(*w) || !in_range(*h)) return std::nullopt;
    return std::pair{*w, *h};
}

}  // namespace brevonix::query_dsl
