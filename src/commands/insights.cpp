/*
 * Builds one report from a series of SQL queries and two reads that start from the vault folder.
 * The totals come first because later shares divide by them; the cross-media edges, the three
 * grouped lists and the workflow counts follow. The live filter, the media type default and the
 * finalised test are macros, so the queries that use them agree on what they count. The noexcept
 * readers absorb a failed query, while the grouped lists pass the failure to the caller.
 */
#include "commands/insights.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "catalogue/collections.h"
#include "common/errors.h"
#include "db/catalogue.h"
#include "db/sql_row.h"

namespace brevonix::vault {

namespace {

// Every scan of the live assets reads the report's covering index, not the wide asset rows.
#define LIVE_ASSETS "assets INDEXED BY idx_assets_insights"
// A NULL asset_kind has to become 'primary' first: NULL != 'annotation_ref' is NULL in SQL, which
// WHERE treats as false, and the asset would drop out of the report. These macros join the query
// text as adjacent literals, so each must stay a string literal.
#define LIVE "is_archived = 0 AND COALESCE(asset_kind, 'primary') != 'annotation_ref'"
#define MEDIA_TYPE "COALESCE(NULLIF(media_type, ''), 'image')"
// An asset that passes several of the tests still counts once: a cover rated 5 and published adds
// 1 to the sum.
#define FINALISED \
    "(is_cover = 1 OR rating >= 4 OR COALESCE(NULLIF(workflow_status, ''), 'draft') IN ('ready', 'published'))"

// An empty whole gives 0, so nothing divides by zero: 3 of 12 is 0.25, 0 of 0 is 0. The clamp is
// there because part and whole can come from separate queries; 11 of 10 gives 1.0.
double ratio(std::int64_t part, std::int64_t whole) {
    if (whole < 1) return 0;
    return std::clamp(static_cast<double>(part) / static_cast<double>(whole), 0.0, 1.0);
}

// A bare cast would wrap -1 to the largest 64-bit value.
std::uint64_t non_negative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

// read_totals fills this by position, so the field order and the column order of its query have to
// change together.
struct Totals {
    std::int64_t live = 0, favorites = 0, bytes = 0, chains = 0, covers = 0, high_rated = 0, slides = 0, pages = 0,
                 words = 0, duration = 0, week = 0, month = 0;
};

// The live assets' totals from the report's covering index (the same figures as the catalogue
// counts, without the conversations those also count), and the number of lineage chains from
// the index that orders each chain's members.
Totals read_totals(SQLite::Database& db, std::int64_t now) noexcept {
    // All or nothing: if the second query fails, the totals from the first are dropped too.
    try {
        SQLite::Statement st(db,
                             "SELECT COUNT(*), COALESCE(SUM(is_favorite = 1), 0), COALESCE(SUM(file_size), 0), "
                             "COALESCE(SUM(is_cover = 1), 0), COALESCE(SUM(rating >= 4), 0), "
                             "COALESCE(SUM(CASE WHEN " MEDIA_TYPE " = 'presentation' THEN COALESCE(page_count, 0) END), 0), "
                             "COALESCE(SUM(CASE WHEN " MEDIA_TYPE " = 'document' THEN COALESCE(page_count, 0) END), 0), "
                             "COALESCE(SUM(COALESCE(word_count, 0)), 0), COALESCE(SUM(COALESCE(duration_ms, 0)), 0), "
                             "COALESCE(SUM(source_created_at >= ?1), 0), COALESCE(SUM(source_created_at >= ?2), 0) "
                             "FROM " LIVE_ASSETS " WHERE " LIVE);
        // The periods are counted back from now rather than by calendar: 604,800,000 ms is 7 times
        // 86,400,000. An asset within the week counts in the month too.
        st.bind(1, now - kInsightsWeekMs);
        st.bind(2, now - kInsightsMonthMs);
        if (!st.executeStep()) return {};
        // The 0 holds the place of chains, which the next query supplies; from covers on, each
        // field therefore takes the column one below its own position.
        Totals t{db::row::i64(st, 0), db::row::i64(st, 1), db::row::i64(st, 2), 0,
                 db::row::i64(st, 3), db::row::i64(st, 4), db::row::i64(st, 5), db::row::i64(st, 6),
                 db::row::i64(st, 7), db::row::i64(st, 8), db::row::i64(st, 9), db::row::i64(st, 10)};
        // One row per distinct root, then a count of those rows: assets with the roots A, A and B
        // make 2 chains.
        SQLite::Statement chains(db,
                                 "SELECT COUNT(*) FROM (SELECT root_asset_id FROM assets INDEXED BY idx_assets_chain_pick "
                                 "WHERE " LIVE " GROUP BY root_asset_id)");
        if (!chains.executeStep()) return {};
        t.chains = db::row::i64(chains, 0);
        return t;
    } catch (const std::exception&) {
        return {};
    }
}

// Edges between two assets that are not archived (reference copies included) that derive one
// media kind from another: by their type, or because the two ends differ in media type.
std::int64_t count_cross_modal_edges(SQLite::Database& db) noexcept {
    try {
        // The inner joins drop an edge whose parent or child row is gone. A video-to-image edge
        // counts whatever its type, an image-to-image edge only with one of the two listed types,
        // and an edge that meets both tests counts once.
        SQLite::Statement st(db,
                             "SELECT COUNT(*) FROM asset_edges e "
                             "JOIN assets p INDEXED BY idx_assets_edge_ends ON p.id = e.parent_asset_id "
                             "JOIN assets c INDEXED BY idx_assets_edge_ends ON c.id = e.child_asset_id "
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
            // The readers append their item as the last step, so a skipped row leaves no
            // half-filled item behind. An exception other than a column error ends the whole
            // query.
            try {
                read(st);
            } catch (const db::ColumnError&) {
            }
        }
    });
}

std::map<std::string, std::int64_t> read_workflow_counts(SQLite::Database& db) noexcept {
    // Seeding these four states makes them appear with 0 when no asset has them; another state
    // found in the data is added under its own name.
    std::map<std::string, std::int64_t> counts{{"draft", 0}, {"review", 0}, {"ready", 0}, {"published", 0}};
    try {
        SQLite::Statement st(db,
                             "SELECT COALESCE(NULLIF(workflow_status, ''), 'draft') AS ws, COUNT(*) FROM " LIVE_ASSETS
                             " WHERE " LIVE " GROUP BY ws");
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
    r.generated_at = now;
    // Has to precede the grouped lists, whose readers divide by r.total_assets.
    const Totals t = read_totals(db, now);
    r.total_assets = t.live;
    r.favorite_assets = t.favorites;
    r.total_bytes = non_negative(t.bytes);
    r.unassigned_assets = db::count_unassigned_assets(db);
    r.template_count = static_cast<std::int64_t>(read_prompt_templates(vault_root).size());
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
             "SELECT " MEDIA_TYPE " AS mt, COUNT(*) AS n, COALESCE(SUM(file_size), 0) FROM " LIVE_ASSETS " WHERE " LIVE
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
             "COALESCE(SUM(" FINALISED "), 0) FROM " LIVE_ASSETS " WHERE " LIVE
             " GROUP BY provider ORDER BY n DESC, provider ASC",
             [&](const SQLite::Statement& st) {
                 ProviderInsightItem item;
                 item.provider = db::row::text(st, 0);
                 item.count = db::row::i64(st, 1);
                 item.share_ratio = ratio(item.count, r.total_assets);
                 item.cover_count = db::row::i64(st, 2);
                 item.high_rated_count = db::row::i64(st, 3);
                 // Measured against the provider's own assets, not the whole vault: 2 finalised of
                 // 8 gives 0.25.
                 item.finalization_rate = ratio(db::row::i64(st, 4), item.count);
                 r.by_provider.push_back(std::move(item));
             });
    // Only an asset's own project counts here, not its further project links.
    each_row(db,
             "SELECT p.id, p.name, p.color, COALESCE(g.n, 0) AS n, COALESCE(g.covers, 0), COALESCE(g.favorites, 0), "
             "COALESCE(g.high_rated, 0), COALESCE(g.finalised, 0), COALESCE(g.bytes, 0) FROM projects p LEFT JOIN "
             "(SELECT project_id, COUNT(*) AS n, SUM(is_cover = 1) AS covers, SUM(is_favorite = 1) AS favorites, "
             "SUM(rating >= 4) AS high_rated, SUM(" FINALISED ") AS finalised, SUM(file_size) AS bytes "
             "FROM " LIVE_ASSETS " WHERE " LIVE " AND project_id IS NOT NULL GROUP BY project_id) g "
             "ON g.project_id = p.id ORDER BY n DESC, p.sort_order ASC, p.created_at ASC",
             [&](const SQLite::Statement& st) {
                 // The LEFT JOIN keeps a project without live assets: its counts and its
                 // completion ratio are 0, and it sorts after the projects that have some.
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
    // One asset per chain counts as its start and the rest as iterations: 10 live assets in 4
    // chains give 6.
    r.total_iterations = std::max<std::int64_t>(0, r.total_assets - r.total_lineage_chains);
    return r;
}

}  // namespace brevonix::vault
