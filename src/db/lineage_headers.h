#pragma once
// Paging through the lineage families without loading their nodes: light chain headers,
// filtered by project, search text and media mix, with the counters the view shows beside
// its filters.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::db {

inline constexpr std::string_view kUnassignedProjectFilter = "__unassigned__";

struct LineageChainHeadersQuery {
    static constexpr std::string_view kRecordName = "LineageChainHeadersQuery";
    // Absent or empty: no filter; "__unassigned__": chains without any project; otherwise the
    // project and its sub-projects.
    std::optional<std::string> project_id;
    std::optional<std::string> search;
    // "cross_modal" or "single_modal" (exactly); anything else filters nothing.
    std::optional<std::string> filter_kind;
    std::optional<std::uint64_t> limit;  // 60 when absent; 0 counts as 1, more than 300 as 300
    std::optional<std::uint64_t> offset;

    template <class F>
    void fields(F& f) {
        f.opt("project_id", project_id);
        f.opt("search", search);
        f.opt("filter_kind", filter_kind);
        f.opt("limit", limit);
        f.opt("offset", offset);
    }
};

struct LineageChainHeader {
    static constexpr std::string_view kRecordName = "LineageChainHeader";
    std::string root_asset_id;
    std::string title;
    std::optional<std::string> project_id;
    std::vector<std::string> project_ids;
    std::string cover_asset_id;
    std::string cover_thumb_url;
    std::string cover_media_type;
    std::uint64_t node_count = 0;
    std::uint64_t edge_count = 0;
    bool is_cross_modal = false;
    std::vector<std::string> modalities;
    std::vector<std::string> providers;
    std::int64_t latest_updated_at = 0;
    std::vector<std::string> preview_thumbs;

    template <class F>
    void fields(F& f) {
        f.req("root_asset_id", root_asset_id);
        f.req("title", title);
        f.opt("project_id", project_id);
        f.req("project_ids", project_ids);
        f.req("cover_asset_id", cover_asset_id);
        f.req("cover_thumb_url", cover_thumb_url);
        f.req("cover_media_type", cover_media_type);
        f.req("node_count", node_count);
        f.req("edge_count", edge_count);
        f.req("is_cross_modal", is_cross_modal);
        f.req("modalities", modalities);
        f.req("providers", providers);
        f.req("latest_updated_at", latest_updated_at);
        f.req("preview_thumbs", preview_thumbs);
    }
};

struct LineageChainHeadersPage {
    static constexpr std::string_view kRecordName = "LineageChainHeadersPage";
    std::vector<LineageChainHeader> items;
    std::uint64_t total_all = 0;
    std::uint64_t total_matched = 0;
    std::uint64_t cross_modal_count = 0;  // after the project and search filters, before the kind filter
    std::uint64_t single_modal_count = 0;
    bool has_more = false;
    std::map<std::string, std::uint64_t> project_counts;  // over all chains, ancestors included
    std::uint64_t unassigned_count = 0;

    template <class F>
    void fields(F& f) {
        f.req("items", items);
        f.req("total_all", total_all);
        f.req("total_matched", total_matched);
        f.req("cross_modal_count", cross_modal_count);
        f.req("single_modal_count", single_modal_count);
        f.req("has_more", has_more);
        f.req("project_counts", project_counts);
        f.req("unassigned_count", unassigned_count);
    }
};

// Counters and filters cover every family, so they are exact; paging only limits what is
// answered. Without a search they come from `lineage_families` (kept current by triggers) and
// only the answered chains are read member by member; a search reads every member's texts.
// Throws AppError with SQLite's text when the members cannot be read; the
// project links, edges and project tree only add to the answer and never fail it.
LineageChainHeadersPage list_lineage_chain_headers(SQLite::Database& db, std::uint16_t port,
                                                   const std::string& media_key,
                                                   const LineageChainHeadersQuery& query);

}  // namespace brevonix::db
