#include "db/lineage_records.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "common/text.h"
#include "db/media_urls.h"

namespace brevonix::db {

namespace {
constexpr std::size_t kTitleChars = 48;
constexpr std::string_view kUntitledChain = "未命名创作脉络";
}  // namespace

std::string node_media_type(const std::optional<std::string>& stored) {
    if (!stored || text::trim(*stored).empty()) return "image";
    return *stored;
}

std::optional<std::uint64_t> clamp_duration(const std::optional<std::int64_t>& v) {
    if (!v) return std::nullopt;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(*v, 0));
}

std::optional<std::uint32_t> clamp_count(const std::optional<std::int64_t>& v) {
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(*v, 0, std::numeric_limits<std::uint32_t>::max()));
}

LineageNodeItem make_lineage_node(NodeColumns c, std::uint16_t port, const std::string& media_key) {
    const MediaUrls urls = media_urls_versioned(port, media_key, c.id, c.thumb_rel_path.has_value(), std::nullopt);
    LineageNodeItem node;
    node.id = std::move(c.id);
    node.media_type = node_media_type(c.media_type);
    node.file_name = std::move(c.file_name);
    node.title = std::move(c.title);
    node.origin_type = std::move(c.origin_type);
    node.provider = std::move(c.provider);
    node.user_prompt = std::move(c.user_prompt);
    node.revised_prompt = std::move(c.revised_prompt);
    node.is_cover = c.is_cover != 0;
    node.has_psd_source = c.source_project_rel_path.has_value();
    node.source_created_at = c.source_created_at;
    node.thumb_url = urls.thumb;
    node.original_url = urls.original;
    node.width = c.width;
    node.height = c.height;
    node.duration_ms = clamp_duration(c.duration_ms);
    node.page_count = clamp_count(c.page_count);
    return node;
}

void sort_nodes_by_time(std::vector<LineageNodeItem>& nodes) {
    std::stable_sort(nodes.begin(), nodes.end(), [](const LineageNodeItem& a, const LineageNodeItem& b) {
        return a.source_created_at < b.source_created_at;
    });
}

std::vector<std::string> collect_modalities(const std::vector<std::string>& media_types) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& m : media_types)
        if (seen.insert(m).second) out.push_back(m);
    return out;
}

std::vector<std::string> collect_providers(const std::vector<std::string>& providers) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& p : providers)
        if (!text::trim(p).empty() && seen.insert(p).second) out.push_back(p);
    return out;
}

std::string chain_title(const std::optional<std::string>& cover_title, const std::optional<std::string>& first_title,
                        const std::optional<std::string>& first_prompt) {
    for (const auto* candidate : {&cover_title, &first_title, &first_prompt}) {
        if (!*candidate) continue;
        const std::string_view trimmed = text::trim(**candidate);
        if (!trimmed.empty()) return std::string(text::take_chars(trimmed, kTitleChars));
    }
    return std::string(kUntitledChain);
}

}  // namespace brevonix::db
