/*
 * Answers one family by reading its members through the root index and then the edges between
 * them. The ids met in the first pass are kept in a set, and the second pass accepts an edge only
 * when both ends are in it. Failing to read the members is an error for the caller, while failing
 * to read the edges only empties that part of the answer. Title, cover, modalities and counts are
 * derived last, from the sorted nodes.
 */
#include "db/lineage_detail.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <unordered_set>

#include "common/text.h"
#include "db/sql_row.h"

namespace brevonix::db {

namespace {

// INDEXED BY makes the statement fail to prepare when `idx_assets_root` is missing, and that
// failure reaches the caller as an AppError. Columns are read by position, 0 to 17; the root is
// not among them because it is the bound value.
constexpr const char* kChainMemberQuery =
    "SELECT a.id, a.project_id, a.origin_type, a.provider,\n"
    "a.user_prompt, a.revised_prompt, a.source_created_at, a.updated_at,\n"
    "a.thumb_rel_path, a.width, a.height, a.title, a.is_cover,\n"
    "a.source_project_rel_path,\n"
    "COALESCE(NULLIF(a.media_type, ''), 'image') AS media_type,\n"
    "a.file_name, a.duration_ms, a.page_count\n"
    "FROM assets a INDEXED BY idx_assets_root\n"  // not the live assets in time order, whole
    "WHERE a.root_asset_id = ?1\n"
    "AND a.is_archived = 0\n"
    "AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref'\n"
    "ORDER BY a.source_created_at ASC, a.ingested_at ASC";

// ?1 stands in both joins but is one parameter, so a single bind sets the root for parent and
// child.
constexpr const char* kChainEdgeQuery =
    "SELECT e.parent_asset_id, e.child_asset_id, e.edge_type\n"
    "FROM asset_edges e\n"
    "JOIN assets p ON p.id = e.parent_asset_id AND p.root_asset_id = ?1 AND p.is_archived = 0 AND "
    "COALESCE(p.asset_kind, 'primary') != 'annotation_ref'\n"
    "JOIN assets c ON c.id = e.child_asset_id AND c.root_asset_id = ?1 AND c.is_archived = 0 AND "
    "COALESCE(c.asset_kind, 'primary') != 'annotation_ref'";

}  // namespace

std::optional<LineageChainSummary> get_lineage_chain_detail(SQLite::Database& db, std::uint16_t port,
                                                            const std::string& media_key,
                                                            const std::string& root_asset_id) {
    // The trimmed id is what is bound, compared and answered, so " abc " opens the family "abc".
    const std::string root(text::trim(root_asset_id));
    if (root.empty()) return std::nullopt;

    LineageChainSummary s;
    std::unordered_set<std::string> members;
    std::int64_t latest = 0;
    sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, kChainMemberQuery);
        st.bind(1, root);
        while (st.executeStep()) {
            NodeColumns c;
            c.id = row::text(st, 0);
            auto project_id = row::opt_text(st, 1);
            c.origin_type = row::text(st, 2);
            c.provider = row::text(st, 3);
            c.user_prompt = row::opt_text(st, 4);
            c.revised_prompt = row::opt_text(st, 5);
            c.source_created_at = row::i64(st, 6);
            const std::int64_t updated_at = row::i64(st, 7);
            c.thumb_rel_path = row::opt_text(st, 8);
            c.width = row::opt_u32(st, 9);
            c.height = row::opt_u32(st, 10);
            c.title = row::opt_text(st, 11);
            c.is_cover = row::i32(st, 12);
            c.source_project_rel_path = row::opt_text(st, 13);
            c.media_type = row::opt_text(st, 14);
            c.file_name = row::opt_text(st, 15);
            c.duration_ms = row::opt_i64(st, 16);
            c.page_count = row::opt_i64(st, 17);

            // A project id made only of spaces is passed over, and the first usable one in time
            // order stays.
            if (!s.project_id && project_id && !text::trim(*project_id).empty()) s.project_id = std::move(project_id);
            // The id is copied into the set before `c` is moved into the node below.
            members.insert(c.id);
            latest = std::max({latest, updated_at, c.source_created_at});
            s.nodes.push_back(make_lineage_node(std::move(c), port, media_key));
        }
    });
    // Returning here also guarantees that `front()` and the cover lookup below have a node to work
    // on.
    if (s.nodes.empty()) return std::nullopt;
    sort_nodes_by_time(s.nodes);

    try {
        SQLite::Statement st(db, kChainEdgeQuery);
        st.bind(1, root);
        while (st.executeStep()) {
            try {
                models::LineageEdgeItem edge{row::text(st, 0), row::text(st, 1), row::text(st, 2)};
                // The edges come from a second statement, so their ends are checked against the
                // nodes that were really read: the answer holds no edge to a node it lacks.
                if (members.contains(edge.parent_asset_id) && members.contains(edge.child_asset_id))
                    s.edges.push_back(std::move(edge));
            } catch (const ColumnError&) {
            }
        }
    } catch (const SQLite::Exception&) {
        // Edges read before the failure are dropped as well, so that a partial set is not taken
        // for the whole.
        s.edges.clear();  // answered without edges rather than not at all
    }

    std::vector<std::string> media_types, providers;
    for (const auto& n : s.nodes) {
        media_types.push_back(n.media_type);
        providers.push_back(n.provider);
    }
    // Both references point into `s.nodes`, which must not change size until the fields below are
    // copied from them.
    const LineageNodeItem& cover = s.nodes[cover_index(s.nodes)];
    const LineageNodeItem& first = s.nodes.front();
    s.root_asset_id = root;
    s.title = chain_title(cover.title, first.title, first.user_prompt);
    s.cover_asset_id = cover.id;
    s.modalities = collect_modalities(media_types);
    s.providers = collect_providers(providers);
    s.is_cross_modal = s.modalities.size() > 1;
    s.latest_updated_at = latest;
    s.node_count = s.nodes.size();
    s.edge_count = s.edges.size();
    return s;
}

}  // namespace brevonix::db
