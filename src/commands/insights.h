#pragma once
// The insights report: what the open vault holds (counts, sizes, words, durations, pages),
// how far work has come (covers, high ratings, workflow states, per provider and per
// project), its lineage and cross-media derivations, and where the vault and its index live.
// Read-only.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "vault/health.h"

namespace brevonix::vault {

struct MediaTypeInsightItem {
    static constexpr std::string_view kRecordName = "MediaTypeInsightItem";
    std::string media_type;
    std::int64_t count = 0;
    std::uint64_t total_bytes = 0;
    double share_ratio = 0;

    template <class F>
    void fields(F& f) {
        f.req("media_type", media_type);
        f.req("count", count);
        f.req("total_bytes", total_bytes);
        f.req("share_ratio", share_ratio);
    }
};

struct ProviderInsightItem {
    static constexpr std::string_view kRecordName = "ProviderInsightItem";
    std::string provider;
    std::int64_t count = 0;
    double share_ratio = 0;
    std::int64_t cover_count = 0;
    std::int64_t high_rated_count = 0;
    double finalization_rate = 0;

    template <class F>
    void fields(F& f) {
        f.req("provider", provider);
        f.req("count", count);
        f.req("share_ratio", share_ratio);
        f.req("cover_count", cover_count);
        f.req("high_rated_count", high_rated_count);
        f.req("finalization_rate", finalization_rate);
    }
};

struct ProjectProgressInsightItem {
    static constexpr std::string_view kRecordName = "ProjectProgressInsightItem";
    std::string project_id;
    std::string project_name;
    std::optional<std::string> color;
    std::int64_t total_assets = 0;
    std::int64_t cover_assets = 0;
    std::int64_t favorite_assets = 0;
    std::int64_t high_rated_assets = 0;
    double completion_ratio = 0;
    std::uint64_t total_bytes = 0;

    template <class F>
    void fields(F& f) {
        f.req("project_id", project_id);
        f.req("project_name", project_name);
        f.opt("color", color);
        f.req("total_assets", total_assets);
        f.req("cover_assets", cover_assets);
        f.req("favorite_assets", favorite_assets);
        f.req("high_rated_assets", high_rated_assets);
        f.req("completion_ratio", completion_ratio);
        f.req("total_bytes", total_bytes);
    }
};

struct WorkspaceInsightsReport {
    static constexpr std::string_view kRecordName = "WorkspaceInsightsReport";
    std::int64_t generated_at = 0;
    std::int64_t total_assets = 0;
    std::uint64_t total_bytes = 0;
    std::int64_t favorite_assets = 0;
    std::int64_t cover_assets = 0;
    std::int64_t high_rated_assets = 0;
    std::int64_t unassigned_assets = 0;
    std::int64_t total_lineage_chains = 0;
    std::int64_t total_iterations = 0;
    std::int64_t cross_modal_edges = 0;
    std::int64_t recent_7d_count = 0;
    std::int64_t recent_30d_count = 0;
    std::int64_t template_count = 0;
    std::int64_t total_words = 0;
    std::int64_t total_duration_ms = 0;
    std::int64_t total_slides = 0;
    std::int64_t total_pages = 0;
    std::vector<MediaTypeInsightItem> by_media_type;
    std::vector<ProviderInsightItem> by_provider;
    std::vector<ProjectProgressInsightItem> by_project;
    std::map<std::string, std::int64_t> workflow_counts;
    VaultStorageHealthInfo vault_health;

    template <class F>
    void fields(F& f) {
        f.req("generated_at", generated_at);
        f.req("total_assets", total_assets);
        f.req("total_bytes", total_bytes);
        f.req("favorite_assets", favorite_assets);
        f.req("cover_assets", cover_assets);
        f.req("high_rated_assets", high_rated_assets);
        f.req("unassigned_assets", unassigned_assets);
        f.req("total_lineage_chains", total_lineage_chains);
        f.req("total_iterations", total_iterations);
        f.req("cross_modal_edges", cross_modal_edges);
        f.req("recent_7d_count", recent_7d_count);
        f.req("recent_30d_count", recent_30d_count);
        f.req("template_count", template_count);
        f.req("total_words", total_words);
        f.req("total_duration_ms", total_duration_ms);
        f.req("total_slides", total_slides);
        f.req("total_pages", total_pages);
        f.req("by_media_type", by_media_type);
        f.req("by_provider", by_provider);
        f.req("by_project", by_project);
        f.req("workflow_counts", workflow_counts);
        f.req("vault_health", vault_health);
    }
};

inline constexpr std::int64_t kInsightsWeekMs = 604'800'000;
inline constexpr std::int64_t kInsightsMonthMs = 2'592'000'000;

// The report at time `now` (UTC epoch milliseconds). "Live" assets are those neither archived
// nor annotated reference copies; every figure but the cross-media edges counts live assets
// only. A media type that is empty counts as "image", an empty workflow state as "draft"; an
// asset is finalised when it is a cover, rated 4 or more, or "ready" or "published". The
// totals, edges and workflow counts fall back to zero when their query fails; the three
// grouped lists (media types, providers, projects) throw AppError with SQLite's text.
WorkspaceInsightsReport compute_workspace_insights(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                   std::int64_t now);

}  // namespace brevonix::vault
