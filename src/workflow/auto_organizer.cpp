#include "workflow/auto_organizer.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "common/text.h"

namespace brevonix::automation {

namespace {

// A table row's keywords or name fragments; unused places stay empty.
using Words = std::array<std::string_view, 9>;

struct ModalityRow {
    std::string_view media_type;
    std::string_view tag;  // empty: no tag
    bool aspect;
};

constexpr std::array<ModalityRow, 8> kModalityTags = {{
    {"svg", "矢量图形", true},
    {"html", "互动网页", false},
    {"code", "代码片段", false},
    {"video", "AI视频", true},
    {"audio", "音频素材", false},
    {"image", "", true},
    {"document", "文档资料", false},
    {"presentation", "演示幻灯片", false},
}};

constexpr std::string_view kPresentationTag = "演示幻灯片";

constexpr std::array<std::string_view, 11> kPresentationKeywords = {
    "ppt", "slide", "slides", "keynote", "幻灯片", "封面页", "目录页", "过渡页", "汇报方案", "演示文稿", "策划方案",
};

struct StyleRow {
    std::string_view tag;
    Words keywords;
};

constexpr std::string_view kIconStyleTag = "UI与图标";

constexpr std::array<StyleRow, 11> kStyleRows = {{
    {"海报视觉", {"海报", "poster", "banner", "小红书", "主视觉", "kv"}},
    {"电商产品", {"产品图", "包装设计", "mockup", "电商", "详情页", "主图", "礼盒", "packaging"}},
    {"人物角色", {"人物", "角色", "女孩", "男孩", "肖像", "头像", "portrait", "character", "模特"}},
    {kIconStyleTag, {"icon", "图标", "logo", "ui", "app界面", "网页设计", "landing page", "dashboard"}},
    {"国风美学", {"国风", "水墨", "古风", "宋代", "新中式", "敦煌", "青花", "掐丝珐琅", "chinese style"}},
    {"写实摄影", {"摄影", "实拍", "胶片", "photorealistic", "studio lighting", "85mm", "35mm", "raw photo"}},
    {"3D渲染", {"3d", "c4d", "blender", "octane", "isometric", "等距", "盲盒"}},
    {"极简风", {"极简", "minimal", "minimalist", "留白", "swiss style"}},
    {"插画漫画", {"插画", "手绘", "漫画", "二次元", "水彩", "illustration", "anime", "watercolor"}},
    {"信息图", {"信息图", "流程图", "架构图", "思维导图", "infographic", "diagram"}},
    {"科幻赛博", {"赛博", "科幻", "太空", "cyberpunk", "sci-fi", "futuristic"}},
}};

// The walk over the style rows stops once the outcome holds more than this many tags.
constexpr std::size_t kStyleTagStop = 5;

struct ProviderRow {
    Words fragments;
    std::string_view tag;
};

constexpr std::array<ProviderRow, 9> kProviderRows = {{
    {{"dall-e"}, "DALL-E"},
    {{"imagen"}, "Imagen"},
    {{"grok"}, "Grok"},
    {{"claude"}, "Claude"},
    {{"sora"}, "Sora"},
    {{"seedream", "doubao"}, "豆包"},
    {{"qwen", "wanx"}, "千问"},
    {{"hunyuan", "yuanbao"}, "元宝"},
    {{"deepseek"}, "DeepSeek"},
}};

struct CategoryGroup {
    bool by_presentation;  // applies when the presentation test holds, not by keywords
    Words keywords;
    Words name_fragments;
};

constexpr std::array<CategoryGroup, 5> kCategoryGroups = {{
    {true, {}, {"PPT", "演示", "海报", "概念", "插画", "品牌"}},
    {false,
     {"产品", "包装", "品牌", "mockup", "电商", "详情页", "礼盒", "咖啡", "packaging"},
     {"产品", "品牌", "视觉"}},
    {false,
     {"角色", "人物", "肖像", "头像", "女孩", "猫", "场景", "portrait", "character"},
     {"角色", "场景", "设定"}},
    {false,
     {"海报", "封面", "插画", "小红书", "信息图", "水彩", "poster", "illustration", "banner"},
     {"插画", "海报", "概念"}},
    {false,
     {"icon", "图标", "logo", "ui", "按钮", "app界面", "网页设计", "dashboard"},
     {"UI", "图标", "素材"}},
}};

constexpr std::size_t kExtractedChars = 400;
constexpr std::size_t kUserPromptCharsB = 320;
constexpr std::size_t kRevisedPromptCharsB = 240;
constexpr std::size_t kExtractedCharsB = 160;
constexpr std::size_t kPresentationLines = 6;

std::string_view organizer_text_or_empty(const std::optional<std::string>& s) {
    return s ? std::string_view(*s) : std::string_view();
}

bool organizer_non_blank(const std::optional<std::string>& s) { return s && !text::trim(*s).empty(); }

bool any_keyword_matches(std::string_view haystack, std::span<const std::string_view> keywords) {
    for (std::string_view k : keywords)
        if (!k.empty() && contains_keyword_bounded(haystack, k)) return true;
    return false;
}

std::string joined_lower_cased(std::initializer_list<std::string_view> parts) {
    std::size_t size = parts.size();
    for (std::string_view p : parts) size += p.size();
    std::string joined;
    joined.reserve(size);
    bool first = true;
    for (std::string_view p : parts) {
        if (!first) joined += ' ';
        first = false;
        joined.append(p);
    }
    return text::to_lower(joined);
}

// A numbered-slide line: "P" or "p" then a digit, "slide " in any case, or "第…页".
bool is_numbered_slide_line(std::string_view line) {
    line = text::trim(line);
    while (!line.empty() && line.front() == '#') line.remove_prefix(1);
    line = text::trim(line);
    if (line.size() >= 2 && (line[0] == 'p' || line[0] == 'P') && line[1] >= '0' && line[1] <= '9') return true;
    // Only the ASCII letters need folding: no other character lower-cases into "slide ".
    constexpr std::string_view kSlide = "slide ";
    if (line.size() >= kSlide.size() && std::equal(kSlide.begin(), kSlide.end(), line.begin(), [](char want, char c) {
            return want == ((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
        }))
        return true;
    return line.starts_with("第") && line.find("页") != std::string_view::npos;
}

bool has_numbered_slide_line(std::string_view prompt) {
    std::size_t start = 0;
    for (std::size_t n = 0; n < kPresentationLines && start <= prompt.size(); ++n) {
        std::size_t end = prompt.find('\n', start);
        if (end == std::string_view::npos) end = prompt.size();
        if (is_numbered_slide_line(prompt.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

std::string_view aspect_tag_for(std::uint32_t width, std::uint32_t height) {
    const double ratio = static_cast<double>(width) / static_cast<double>(height);
    if (ratio < 0.87) return "竖版构图";
    if (ratio > 1.15) return "横版宽屏";
    return "方图";
}

bool takes_style_tags(std::string_view media_type) {
    return media_type == "svg" || media_type == "html" || media_type == "presentation" || media_type == "image" ||
           media_type == "video";
}

void apply_user_rules(const models::AutomationConfig& config, std::string_view match_a, AutoOrganizeOutcome& out) {
    for (const auto& rule : config.rules) {
        if (!rule.enabled || rule.keywords.empty()) continue;
        bool matched = false;
        for (const auto& raw : rule.keywords) {
            const std::string_view trimmed = text::trim(raw);
            if (trimmed.empty()) continue;
            if (contains_keyword_bounded(match_a, text::to_lower(trimmed))) {
                matched = true;
                break;
            }
        }
        if (!matched) continue;
        if (!out.project_id && rule.target_project_id) out.project_id = rule.target_project_id;
        if (!out.category_id && rule.target_category_id) out.category_id = rule.target_category_id;
        for (const auto& tag : rule.add_tags) {
            const std::string_view trimmed = text::trim(tag);
            if (!trimmed.empty()) push_unique(out.tags, trimmed);
        }
    }
}

void apply_builtin_tags(const AutoOrganizeInput& in, std::string_view match_b, bool presentation,
                        AutoOrganizeOutcome& out) {
    bool aspect = false;
    for (const auto& row : kModalityTags) {
        if (row.media_type != in.media_type) continue;
        if (!row.tag.empty()) push_unique(out.tags, row.tag);
        aspect = row.aspect;
        break;
    }
    if (in.media_type == "code" && organizer_non_blank(in.code_language))
        push_unique(out.tags, text::to_upper(text::trim(*in.code_language)));
    if (aspect && in.width.value_or(0) != 0 && in.height.value_or(0) != 0)
        push_unique(out.tags, aspect_tag_for(*in.width, *in.height));

    if (presentation) push_unique(out.tags, kPresentationTag);

    if (takes_style_tags(in.media_type)) {
        for (const auto& row : kStyleRows) {
            if (presentation && row.tag == kIconStyleTag) continue;
            if (!any_keyword_matches(match_b, row.keywords)) continue;
            push_unique(out.tags, row.tag);
            if (out.tags.size() > kStyleTagStop) break;
        }
    }

    if (organizer_non_blank(in.model)) {
        const std::string model = text::to_lower(*in.model);
        for (const auto& row : kProviderRows) {
            const bool hit = std::any_of(row.fragments.begin(), row.fragments.end(), [&](std::string_view f) {
                return !f.empty() && model.find(f) != std::string::npos;
            });
            if (hit) {
                push_unique(out.tags, row.tag);
                break;
            }
        }
    }
}

std::optional<std::string> builtin_category(const std::vector<models::CategoryRecord>& categories,
                                            std::string_view match_b, bool presentation) {
    for (const auto& group : kCategoryGroups) {
        const bool applies = group.by_presentation ? presentation : any_keyword_matches(match_b, group.keywords);
        if (!applies) continue;
        for (const auto& category : categories)
            for (std::string_view fragment : group.name_fragments)
                if (!fragment.empty() && category.name.find(fragment) != std::string::npos) return category.id;
    }
    return std::nullopt;
}

}  // namespace

bool is_managed_style_tag(std::string_view tag) noexcept {
    if (tag == kPresentationTag) return true;
    return std::any_of(kStyleRows.begin(), kStyleRows.end(), [&](const StyleRow& row) { return row.tag == tag; });
}

AutoOrganizeOutcome run_auto_organizer_multimodal(const models::AutomationConfig& config,
                                                  const std::vector<models::CategoryRecord>& categories,
                                                  const AutoOrganizeInput& in) {
    const std::string user = in.user_prompt ? strip_prompt_boilerplate(*in.user_prompt) : std::string();
    const std::string revised = in.revised_prompt ? strip_prompt_boilerplate(*in.revised_prompt) : std::string();
    const std::string_view extracted = text::take_chars(organizer_text_or_empty(in.extracted_text), kExtractedChars);
    const std::string_view title = organizer_text_or_empty(in.conversation_title);

    const std::string match_b =
        joined_lower_cased({text::take_chars(user, kUserPromptCharsB), text::take_chars(revised, kRevisedPromptCharsB), title,
                      text::take_chars(extracted, kExtractedCharsB)});

    AutoOrganizeOutcome out;
    const bool any_rule = std::any_of(config.rules.begin(), config.rules.end(),
                                      [](const auto& r) { return r.enabled && !r.keywords.empty(); });
    if (any_rule) {
        const std::string match_a = joined_lower_cased({user, revised, organizer_text_or_empty(in.thread_context), title, extracted});
        apply_user_rules(config, match_a, out);
    }

    const bool presentation =
        in.media_type == "presentation" || any_keyword_matches(match_b, kPresentationKeywords) || has_numbered_slide_line(user);

    if (config.auto_tag) apply_builtin_tags(in, match_b, presentation, out);
    if (config.auto_categorize && !categories.empty() && !out.category_id)
        out.category_id = builtin_category(categories, match_b, presentation);
    return out;
}

}  // namespace brevonix::automation
