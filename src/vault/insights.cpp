#include "vault/insights.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "catalogue/collections.h"
#include "common/errors.h"
#include "db/catalogue.h"
#include "db/sql_row.h"

namespace brevonix::vault {

namespace {

#define LIVE "is_archived = 0 AND COALESCE(asset_kind, 'primary') != 'annotation_ref'"
#define MEDIA_TYPE "COALESCE(NULLIF(media_type, ''), 'image')"
#define FINALISED \
    "(is_cover = 1 OR rating >= 4 OR COALESCE(NULLIF(workflow_status, ''), 'draft') IN ('ready', 'published'))"

double ratio(std::int64_t part, std::int64_t whole) {
    if (whole < 1) return 0;
    return std::clamp(static_cast<double>(part) / static_cast<double>(whole), 0.0, 1.0);
}

std::uint64_t non_negative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

struct Totals {
    std::int64_t chains = 0, covers = 0, high_rated = 0, slides = 0, pages = 0, words = 0, duration = 0, week = 0,
                 month = 0;
};

Totals read_totals(SQLite::Database& db, std::int64_t now) noexcept {
    try {
        SQLite::Statement st(db,
                             "SELECT COUNT(DISTINCT root_asset_id), "
                             "COALESCE(SUM(is_cover = 1), 0), COALESCE(SUM(rating >= 4), 0), "
                             "COALESCE(SUM(CASE WHEN " MEDIA_TYPE " = 'presentation' THEN COALESCE(page_count, 0) END), 0), "
                             "COALESCE(SUM(CASE WHEN " MEDIA_TYPE " = 'document' THEN COALESCE(page_count, 0) END), 0), "
                             "COALESCE(SUM(COALESCE(word_count, 0)), 0), COALESCE(SUM(COALESCE(duration_ms, 0)), 0), "
                             "COALESCE(SUM(source_created_at >= ?1), 0), COALESCE(SUM(source_created_at >= ?2), 0) "
                             "FROM assets WHERE " LIVE);
        st.bind(1, now - kInsightsWeekMs);
        st.bind(2, now - kInsightsMonthMs);
        if (!st.executeStep()) return {};
        return Totals{db::row::i64(st, 0), db::row::i64(st, 1), db::row::i64(st, 2),
                      db::row::i64(st, 3), db::row::i64(st, 4), db::row::i64(st, 5),
                      db::row::i64(st, 6), db::row::i64(st, 7), db::row::i64(st, 8)};
    } catch (const std::exception&) {
        return {};
    }
}

// Edges between two assets that are not archived (reference copies included) that derive one
// media kind from another: by their type, or because the two ends differ in media type.
std::int64_t count_cross_modal_edges(SQLite::Database& db) noexcept {
    try {
        SQLite::Statement st(db,
                             "SELECT COUNT(*) FROM asset_edges e "
                             "JOIN assets p ON p.id = e.parent_asset_id JOIN assets c ON c.id = e.child_asset_id "
                             "WHERE p.is_archived = 0 AND c.is_archived = 0 AND "
                             "(e.edge_type IN ('video_frame_extract', 'cross_modal_derive') OR "
                             "COALESCE(NULLIF(p.media_type, ''), 'image') != COALESCE(NULLIF(c.media_type, ''), 'image'))");
        return st.executeStep() ? db::row::i64(st, 0) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Runs a grouped query, handing each row to `read`; a row whose columns cannot be read is
// skipped. Preparing or running the query fails with SQLite's text.
template <class Read>
void each_row(SQLite::Database& db, const char* sql, Read&& read) {
    db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, sql);
        while (st.executeStep()) {
            try {
                read(st);
            } catch (const db::ColumnError&) {
            }
        }
    });
}

std::map<std::string, std::int64_t> read_workflow_counts(SQLite::Database& db) noexcept {
    std::map<std::string, std::int64_t> counts{{"draft", 0}, {"review", 0}, {"ready", 0}, {"published", 0}};
    try {
        SQLite::Statement st(db,
                             "SELECT COALESCE(NULLIF(workflow_status, ''), 'draft') AS ws, COUNT(*) FROM assets "
                             "WHERE " LIVE " GROUP BY ws");
        while (st.executeStep()) counts[db::row::text(st, 0)] = db::row::i64(st, 1);
    } catch (const std::exception&) {
        // What was read so far stands.
    }
    return counts;
}

}  // namespace

WorkspaceInsightsReport compute_workspace_insights(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                   std::int64_t now) {
    WorkspaceInsightsReport r;
    const db::AssetTotals totals = db::count_assets(db);
    r.total_assets = totals.live;
    r.favorite_assets = totals.favorites;
    r.total_bytes = non_negative(totals.total_bytes);
    r.unassigned_assets = db::count_unassigned_assets(db);
    r.template_count = static_cast<std::int64_t>(read_prompt_templates(vault_root).size());
    r.generated_at = now;

    const Totals t = read_totals(db, now);
    r.total_lineage_chains = t.chains;
    r.cover_assets = t.covers;
    r.high_rated_assets = t.high_rated;
    r.total_slides = t.slides;
    r.total_pages = t.pages;
    r.total_words = t.words;
    r.total_duration_ms = t.duration;
    r.recent_7d_count = t.week;
    r.recent_30d_count = t.month;
    r.cross_modal_edges = count_cross_modal_edges(db);

    each_row(db,
             "SELECT " MEDIA_TYPE " AS mt, COUNT(*) AS n, COALESCE(SUM(file_size), 0) FROM assets WHERE " LIVE
             " GROUP BY mt ORDER BY n DESC, mt ASC",
             [&](const SQLite::Statement& st) {
                 MediaTypeInsightItem item;
                 item.media_type = db::row::text(st, 0);
                 item.count = db::row::i64(st, 1);
                 item.total_bytes = non_negative(db::row::i64(st, 2));
                 item.share_ratio = ratio(item.count, r.total_assets);
                 r.by_media_type.push_back(std::move(item));
             });
    each_row(db,
             "SELECT provider, COUNT(*) AS n, COALESCE(SUM(is_cover = 1), 0), COALESCE(SUM(rating >= 4), 0), "
             "COALESCE(SUM(" FINALISED "), 0) FROM assets WHERE " LIVE " GROUP BY provider ORDER BY n DESC, provider ASC",
             [&](const SQLite::Statement& st) {
                 ProviderInsightItem item;
                 item.provider = db::row::text(st, 0);
                 item.count = db::row::i64(st, 1);
                 item.share_ratio = ratio(item.count, r.total_assets);
                 item.cover_count = db::row::i64(st, 2);
                 item.high_rated_count = db::row::i64(st, 3);
                 item.finalization_rate = ratio(db::row::i64(st, 4), item.count);
                 r.by_provider.push_back(std::move(item));
             });
    // Only an asset's own project counts here, not its further project links.
    each_row(db,
             "SELECT p.id, p.name, p.color, COUNT(a.id) AS n, COALESCE(SUM(a.is_cover = 1), 0), "
             "COALESCE(SUM(a.is_favorite = 1), 0), COALESCE(SUM(a.rating >= 4), 0), "
             "COALESCE(SUM(a.is_cover = 1 OR a.rating >= 4 OR "
             "COALESCE(NULLIF(a.workflow_status, ''), 'draft') IN ('ready', 'published')), 0), "
             "COALESCE(SUM(a.file_size), 0) FROM projects p LEFT JOIN assets a ON a.project_id = p.id "
             "AND a.is_archived = 0 AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref' "
             "GROUP BY p.id ORDER BY n DESC, p.sort_order ASC, p.created_at ASC",
             [&](const SQLite::Statement& st) {
                 ProjectProgressInsightItem item;
                 item.project_id = db::row::text(st, 0);
                 item.project_name = db::row::text(st, 1);
                 item.color = db::row::opt_text(st, 2);
                 item.total_assets = db::row::i64(st, 3);
                 item.cover_assets = db::row::i64(st, 4);
                 item.favorite_assets = db::row::i64(st, 5);
                 item.high_rated_assets = db::row::i64(st, 6);
                 item.completion_ratio = ratio(db::row::i64(st, 7), item.total_assets);
                 item.total_bytes = non_negative(db::row::i64(st, 8));
                 r.by_project.push_back(std::move(item));
             });

    r.workflow_counts = read_workflow_counts(db);
    r.vault_health = vault_storage_health_info(vault_root);
    r.total_iterations = std::max<std::int64_t>(0, r.total_assets - r.total_lineage_chains);
    return r;
}

}  // namespace brevonix::vault
