#pragma once
// The lineage views' records and the rules they share. A lineage family (chain) is the set of
// assets with one `root_asset_id`; its live members are its nodes, newest last.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "models/lineage_edge.h"

namespace brevonix::db {

struct LineageNodeItem {
    static constexpr std::string_view kRecordName = "LineageNodeItem";
    std::string id;
    std::string media_type;
    std::optional<std::string> file_name;
    std::optional<std::string> title;
    std::string origin_type;
    std::string provider;
    std::optional<std::string> user_prompt;
    std::optional<std::string> revised_prompt;
    bool is_cover = false;
    bool has_psd_source = false;
    std::int64_t source_created_at = 0;
    std::string thumb_url;
    std::string original_url;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::uint32_t> page_count;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("media_type", media_type);
        f.opt("file_name", file_name);
        f.opt("title", title);
        f.req("origin_type", origin_type);
        f.req("provider", provider);
        f.opt("user_prompt", user_prompt);
        f.opt("revised_prompt", revised_prompt);
        f.req("is_cover", is_cover);
        f.req("has_psd_source", has_psd_source);
        f.req("source_created_at", source_created_at);
        f.req("thumb_url", thumb_url);
        f.req("original_url", original_url);
        f.opt("width", width);
        f.opt("height", height);
        f.opt("duration_ms", duration_ms);
        f.opt("page_count", page_count);
    }
};

struct LineageChainSummary {
    static constexpr std::string_view kRecordName = "LineageChainSummary";
    std::string root_asset_id;
    std::string title;
    std::optional<std::string> project_id;
    std::string cover_asset_id;
    std::uint64_t node_count = 0;
    std::uint64_t edge_count = 0;
    bool is_cross_modal = false;
    std::vector<std::string> modalities;
    std::vector<std::string> providers;
    std::int64_t latest_updated_at = 0;
    std::vector<LineageNodeItem> nodes;
    std::vector<models::LineageEdgeItem> edges;

    template <class F>
    void fields(F& f) {
        f.req("root_asset_id", root_asset_id);
        f.req("title", title);
        f.opt("project_id", project_id);
        f.req("cover_asset_id", cover_asset_id);
        f.req("node_count", node_count);
        f.req("edge_count", edge_count);
        f.req("is_cross_modal", is_cross_modal);
        f.req("modalities", modalities);
        f.req("providers", providers);
        f.req("latest_updated_at", latest_updated_at);
        f.req("nodes", nodes);
        f.req("edges", edges);
    }
};

// The columns a node is made from, as read from `assets`.
struct NodeColumns {
    std::string id;
    std::string origin_type;
    std::string provider;
    std::optional<std::string> user_prompt;
    std::optional<std::string> revised_prompt;
    std::int64_t source_created_at = 0;
    std::optional<std::string> thumb_rel_path;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::string> title;
    std::int32_t is_cover = 0;
    std::optional<std::string> source_project_rel_path;
    std::optional<std::string> media_type;
    std::optional<std::string> file_name;
    std::optional<std::int64_t> duration_ms;
    std::optional<std::int64_t> page_count;
};

// Media links without a version; the thumbnail link only when the asset has a thumbnail.
LineageNodeItem make_lineage_node(NodeColumns columns, std::uint16_t port, const std::string& media_key);

// NULL or white space only gives "image"; anything else is kept as stored.
std::string node_media_type(const std::optional<std::string>& stored);

// A negative stored value becomes 0; a page count beyond 32 bits stops at the largest.
std::optional<std::uint64_t> clamp_duration(const std::optional<std::int64_t>& v);
std::optional<std::uint32_t> clamp_count(const std::optional<std::int64_t>& v);

// Ascending by `source_created_at`; equal times keep their order.
void sort_nodes_by_time(std::vector<LineageNodeItem>& nodes);

// Distinct media types in order (compared exactly), and distinct providers that are not blank
// (kept and compared untrimmed).
std::vector<std::string> collect_modalities(const std::vector<std::string>& media_types);
std::vector<std::string> collect_providers(const std::vector<std::string>& providers);

// The index of the cover: the last node marked as cover, else the last node.
template <class Node>
std::size_t cover_index(const std::vector<Node>& nodes) {
    for (std::size_t i = nodes.size(); i-- > 0;)
        if (nodes[i].is_cover) return i;
    return nodes.empty() ? 0 : nodes.size() - 1;
}

// The first of the three texts that is not blank, trimmed and cut to 48 characters;
// "未命名创作脉络" when none is usable.
std::string chain_title(const std::optional<std::string>& cover_title, const std::optional<std::string>& first_title,
                        const std::optional<std::string>& first_prompt);

}  // namespace brevonix::db
