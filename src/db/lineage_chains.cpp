/*
 * Builds the list of lineage families in two passes over the database. The member query opens one
 * builder per root and fills it with nodes, while two maps remember which builder a root has and
 * which root a node has. The edge pass depends on those maps, so it comes second, and gives an
 * edge to a family when both ends belong to it. After that the nodes are sorted, title and cover
 * are chosen, and the builders are moved into summaries that are ordered newest first.
 */
#include "db/lineage_chains.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <unordered_map>

#include "db/sql_row.h"

namespace brevonix::db {

namespace {

// The reader takes these columns by position, 0 to 18, so the select list and the row reads have
// to change together. The inner query repeats the outer conditions on live rows, so a family of
// two with one archived member is left out instead of being listed with a single node.
constexpr const char* kMemberQuery =
    "SELECT a.id, a.root_asset_id, a.project_id, a.origin_type, a.provider,\n"
    "a.user_prompt, a.revised_prompt, a.source_created_at, a.updated_at,\n"
    "a.thumb_rel_path, a.width, a.height, a.title, a.is_cover,\n"
    "a.source_project_rel_path,\n"
    "COALESCE(NULLIF(a.media_type, ''), 'image') AS media_type,\n"
    "a.file_name, a.duration_ms, a.page_count\n"
    "FROM assets a\n"
    "WHERE a.is_archived = 0\n"
    "AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref'\n"
    "AND a.root_asset_id IN (\n"
    "SELECT root_asset_id\n"
    "FROM assets NOT INDEXED\n"
    "WHERE is_archived = 0\n"
    "AND COALESCE(asset_kind, 'primary') != 'annotation_ref'\n"
    "GROUP BY root_asset_id\n"
    "HAVING COUNT(*) >= 2\n"
    ")\n"
    "ORDER BY a.source_created_at ASC, a.ingested_at ASC";

// SQLite keeps the left table of a CROSS JOIN as the outer loop, so this walks the edges once and
// looks up both ends by id.
constexpr const char* kEdgeQuery =
    "SELECT e.parent_asset_id, e.child_asset_id, e.edge_type\n"
    "FROM asset_edges e\n"
    "CROSS JOIN assets p ON p.id = e.parent_asset_id AND p.is_archived = 0 AND COALESCE(p.asset_kind, 'primary') != "
    "'annotation_ref'\n"
    "CROSS JOIN assets c ON c.id = e.child_asset_id AND c.is_archived = 0 AND COALESCE(c.asset_kind, 'primary') != "
    "'annotation_ref'";

struct ChainBuilder {
    std::string root;
    std::vector<LineageNodeItem> nodes;
    std::optional<std::string> project_id;
    std::int64_t latest = 0;
    std::vector<models::LineageEdgeItem> edges;
};

}  // namespace

std::vector<LineageChainSummary> list_lineage_chains(SQLite::Database& db, std::uint16_t port,
                                                     const std::string& media_key) {
    // Families in the order their first member arrives, so that equal times sort the same
    // way at every call.
    std::vector<ChainBuilder> families;
    // Holds positions, not pointers, because `families` grows during the read and may move its
    // elements.
    std::unordered_map<std::string, std::size_t> family_of_root;
    std::unordered_map<std::string, std::string> root_of_node;

    sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, kMemberQuery);
        while (st.executeStep()) {
            NodeColumns c;
            c.id = row::text(st, 0);
            std::string root = row::text(st, 1);
            auto project_id = row::opt_text(st, 2);
            c.origin_type = row::text(st, 3);
            c.provider = row::text(st, 4);
            c.user_prompt = row::opt_text(st, 5);
            c.revised_prompt = row::opt_text(st, 6);
            c.source_created_at = row::i64(st, 7);
            const std::int64_t updated_at = row::i64(st, 8);
            c.thumb_rel_path = row::opt_text(st, 9);
            c.width = row::opt_u32(st, 10);
            c.height = row::opt_u32(st, 11);
            c.title = row::opt_text(st, 12);
            c.is_cover = row::i32(st, 13);
            c.source_project_rel_path = row::opt_text(st, 14);
            c.media_type = row::opt_text(st, 15);
            c.file_name = row::opt_text(st, 16);
            c.duration_ms = row::opt_i64(st, 17);
            c.page_count = row::opt_i64(st, 18);

            const std::int64_t latest = std::max(updated_at, c.source_created_at);
            root_of_node[c.id] = root;
            // The size before the push is the position the new builder will get; a known root
            // keeps its old one. Roots arriving as A, B, A get 0, 1 and again 0.
            auto [it, fresh] = family_of_root.try_emplace(root, families.size());
            if (fresh) families.push_back({root, {}, project_id, latest, {}});
            ChainBuilder& family = families[it->second];
            if (!fresh) {
                // Rows arrive oldest first, so the family takes the project of its earliest member
                // that has one.
                if (!family.project_id && project_id) family.project_id = std::move(project_id);
                family.latest = std::max(family.latest, latest);
            }
            // This is the last use of `c` in the row: its id and time had to be read before it is
            // moved away.
            family.nodes.push_back(make_lineage_node(std::move(c), port, media_key));
        }
    });
    if (families.empty()) return {};

    try {
        SQLite::Statement st(db, kEdgeQuery);
        while (st.executeStep()) {
            try {
                models::LineageEdgeItem edge{row::text(st, 0), row::text(st, 1), row::text(st, 2)};
                auto parent = root_of_node.find(edge.parent_asset_id);
                auto child = root_of_node.find(edge.child_asset_id);
                // An end may be missing from the map when its family has a single live member, and
                // an edge between two families belongs to neither.
                if (parent == root_of_node.end() || child == root_of_node.end() || parent->second != child->second)
                    continue;
                families[family_of_root.at(parent->second)].edges.push_back(std::move(edge));
            } catch (const ColumnError&) {
                // An unreadable edge is left out.
            }
        }
    } catch (const SQLite::Exception&) {
        // Edges are a garnish of the list: families are still answered without them.
    }

    std::vector<LineageChainSummary> out;
    out.reserve(families.size());
    for (ChainBuilder& family : families) {
        if (family.nodes.size() < 2) continue;
        // Sorted before the picks below, so that `cover_index` and `front()` work on the same
        // order that is answered.
        sort_nodes_by_time(family.nodes);
        std::vector<std::string> media_types, providers;
        for (const auto& n : family.nodes) {
            media_types.push_back(n.media_type);
            providers.push_back(n.provider);
        }
        const LineageNodeItem& cover = family.nodes[cover_index(family.nodes)];
        const LineageNodeItem& first = family.nodes.front();

        LineageChainSummary s;
        s.root_asset_id = family.root;
        s.title = chain_title(cover.title, first.title, first.user_prompt);
        s.project_id = std::move(family.project_id);
        s.cover_asset_id = cover.id;
        s.modalities = collect_modalities(media_types);
        s.providers = collect_providers(providers);
        s.is_cross_modal = s.modalities.size() > 1;
        s.latest_updated_at = family.latest;
        // Both counts are read before the vectors are moved out of the builder.
        s.node_count = family.nodes.size();
        s.edge_count = family.edges.size();
        s.nodes = std::move(family.nodes);
        s.edges = std::move(family.edges);
        out.push_back(std::move(s));
    }
    // Families with latest times 50, 90, 50 come out as 90, then the two 50s in the order they
    // were first met.
    std::stable_sort(out.begin(), out.end(), [](const LineageChainSummary& a, const LineageChainSummary& b) {
        return a.latest_updated_at > b.latest_updated_at;
    });
    return out;
}

}  // namespace brevonix::db
