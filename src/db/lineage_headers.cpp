#include "db/lineage_headers.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "db/catalogue.h"
#include "db/lineage_records.h"
#include "db/media_urls.h"
#include "db/sql_row.h"

namespace brevonix::db {

namespace {

constexpr std::uint64_t kDefaultLimit = 60;
constexpr std::uint64_t kMaxLimit = 300;
constexpr int kMaxAncestorSteps = 17;  // the project itself and up to 16 levels above it
constexpr std::size_t kPreviewThumbs = 4;

constexpr const char* kMemberQuery =
    "SELECT a.id, a.root_asset_id, a.project_id, a.provider,\n"
    "a.title, substr(COALESCE(a.user_prompt, ''), 1, 140),\n"
    "a.source_created_at, a.updated_at, a.thumb_rel_path,\n"
    "a.is_cover, COALESCE(NULLIF(a.media_type, ''), 'image') AS media_type\n"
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

constexpr const char* kLinkQuery =
    "SELECT ap.asset_id, ap.project_id\n"
    "FROM asset_projects ap\n"
    "CROSS JOIN assets a ON a.id = ap.asset_id\n"
    "WHERE a.is_archived = 0\n"
    "AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref'";

constexpr const char* kEdgeQuery =
    "SELECT e.parent_asset_id, e.child_asset_id\n"
    "FROM asset_edges e";

struct LightNode {
    std::string id;
    std::string provider;
    std::string media_type;
    std::string thumb_url;
    std::optional<std::string> title;
    std::optional<std::string> prompt_prefix;
    std::int64_t source_created_at = 0;
    bool is_cover = false;
};

struct HeaderBuilder {
    std::string root;
    std::vector<LightNode> nodes;
    std::optional<std::string> project_id;
    std::set<std::string> project_ids;  // sorted by byte order, as answered
    std::int64_t latest = 0;
    std::uint64_t edge_count = 0;
};

struct BuiltHeader {
    LineageChainHeader header;
    std::string search_text;  // only built when the query searches
};

bool blank(std::string_view s) { return text::trim(s).empty(); }

void join_line(std::string& out, std::string_view piece) {
    if (!out.empty()) out.push_back('\n');
    out += piece;
}

// The lower-cased texts a search looks through: each node's trimmed title and prompt prefix,
// then the modalities and providers, one per line. Lower-casing the joined text at once gives
// the same result as lower-casing each line, in one pass.
std::string search_text_of(const std::vector<LightNode>& nodes, const LineageChainHeader& h) {
    std::string joined;
    for (const auto& n : nodes) {
        if (n.title && !blank(*n.title)) join_line(joined, text::trim(*n.title));
        if (n.prompt_prefix) join_line(joined, text::trim(*n.prompt_prefix));
    }
    for (const auto& m : h.modalities) join_line(joined, m);
    for (const auto& p : h.providers) join_line(joined, p);
    return text::to_lower(joined);
}

BuiltHeader build_header(HeaderBuilder& family, bool with_search_text) {
    std::stable_sort(family.nodes.begin(), family.nodes.end(),
                     [](const LightNode& a, const LightNode& b) { return a.source_created_at < b.source_created_at; });
    std::vector<std::string> media_types, providers;
    BuiltHeader built;
    for (const auto& n : family.nodes) {
        media_types.push_back(n.media_type);
        providers.push_back(n.provider);
    }
    LineageChainHeader& h = built.header;
    h.modalities = collect_modalities(media_types);
    h.providers = collect_providers(providers);
    if (with_search_text) built.search_text = search_text_of(family.nodes, h);

    const LightNode& cover = family.nodes[cover_index(family.nodes)];
    const LightNode& first = family.nodes.front();
    h.root_asset_id = family.root;
    h.title = chain_title(cover.title, first.title, first.prompt_prefix);
    h.project_id = family.project_id;
    h.project_ids.assign(family.project_ids.begin(), family.project_ids.end());
    h.cover_asset_id = cover.id;
    h.cover_thumb_url = cover.thumb_url;
    h.cover_media_type = cover.media_type;
    h.node_count = family.nodes.size();
    h.edge_count = family.edge_count;
    h.is_cross_modal = h.modalities.size() > 1;
    h.latest_updated_at = family.latest;
    h.preview_thumbs.push_back(cover.thumb_url);
    for (auto it = family.nodes.rbegin(); it != family.nodes.rend() && h.preview_thumbs.size() < kPreviewThumbs; ++it) {
        if (it->thumb_url.empty()) continue;
        if (std::find(h.preview_thumbs.begin(), h.preview_thumbs.end(), it->thumb_url) != h.preview_thumbs.end())
            continue;
        h.preview_thumbs.push_back(it->thumb_url);
    }
    return built;
}

std::unordered_map<std::string, std::optional<std::string>> read_project_tree(SQLite::Database& db) noexcept {
    std::unordered_map<std::string, std::optional<std::string>> tree;
    try {
        SQLite::Statement st(db, "SELECT id, parent_id FROM projects");
        while (st.executeStep()) {
            try {
                tree[row::text(st, 0)] = row::opt_text(st, 1);
            } catch (const ColumnError&) {
            }
        }
    } catch (const std::exception&) {
        tree.clear();
    }
    return tree;
}

// Each chain counts once for every project it is linked to and for each of that project's
// ancestors, however many paths lead there.
void count_projects(const std::vector<BuiltHeader>& headers,
                    const std::unordered_map<std::string, std::optional<std::string>>& tree,
                    LineageChainHeadersPage& page) {
    for (const auto& built : headers) {
        const auto& ids = built.header.project_ids;
        if (ids.empty()) {
            ++page.unassigned_count;
            continue;
        }
        std::unordered_set<std::string> visited;
        for (const auto& linked : ids) {
            std::string current = linked;
            for (int step = 0; step < kMaxAncestorSteps; ++step) {
                if (!visited.insert(current).second) break;
                ++page.project_counts[current];
                auto it = tree.find(current);
                if (it == tree.end() || !it->second || blank(*it->second)) break;
                current = *it->second;
            }
        }
    }
}

}  // namespace

LineageChainHeadersPage list_lineage_chain_headers(SQLite::Database& db, std::uint16_t port,
                                                   const std::string& media_key,
                                                   const LineageChainHeadersQuery& query) {
    std::vector<HeaderBuilder> families;
    std::unordered_map<std::string, std::size_t> family_of_root;
    std::unordered_map<std::string, std::string> root_of_member;

    sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, kMemberQuery);
        while (st.executeStep()) {
            LightNode n;
            n.id = row::text(st, 0);
            std::string root = row::text(st, 1);
            auto project_id = row::opt_text(st, 2);
            n.provider = row::text(st, 3);
            n.title = row::opt_text(st, 4);
            n.prompt_prefix = row::opt_text(st, 5);
            if (n.prompt_prefix && blank(*n.prompt_prefix)) n.prompt_prefix.reset();
            n.source_created_at = row::i64(st, 6);
            const std::int64_t updated_at = row::i64(st, 7);
            const bool has_thumb = row::opt_text(st, 8).has_value();
            n.is_cover = row::i32(st, 9) != 0;
            n.media_type = node_media_type(row::opt_text(st, 10));
            n.thumb_url = media_urls_versioned(port, media_key, n.id, has_thumb, std::nullopt).thumb;

            const std::int64_t latest = std::max(updated_at, n.source_created_at);
            root_of_member[n.id] = root;
            auto [it, fresh] = family_of_root.try_emplace(root, families.size());
            if (fresh) families.push_back({root, {}, std::nullopt, {}, latest, 0});
            HeaderBuilder& family = families[it->second];
            if (project_id && !blank(*project_id)) {
                if (!family.project_id) family.project_id = project_id;
                family.project_ids.insert(*project_id);
            }
            family.latest = std::max(family.latest, latest);
            family.nodes.push_back(std::move(n));
        }
    });

    LineageChainHeadersPage page;
    if (families.empty()) return page;

    try {
        SQLite::Statement st(db, kLinkQuery);
        while (st.executeStep()) {
            try {
                const std::string asset = row::text(st, 0);
                std::string project = row::text(st, 1);
                if (blank(project)) continue;
                auto member = root_of_member.find(asset);
                if (member == root_of_member.end()) continue;
                HeaderBuilder& family = families[family_of_root.at(member->second)];
                if (!family.project_id) family.project_id = project;
                family.project_ids.insert(std::move(project));
            } catch (const ColumnError&) {
            }
        }
    } catch (const SQLite::Exception&) {
        // Without the link table, chains count only their members' own projects.
    }

    try {
        SQLite::Statement st(db, kEdgeQuery);
        while (st.executeStep()) {
            try {
                auto parent = root_of_member.find(row::text(st, 0));
                auto child = root_of_member.find(row::text(st, 1));
                if (parent == root_of_member.end() || child == root_of_member.end() || parent->second != child->second)
                    continue;
                ++families[family_of_root.at(parent->second)].edge_count;
            } catch (const ColumnError&) {
            }
        }
    } catch (const SQLite::Exception&) {
        // Edge counts stay at 0.
    }

    const std::string search = text::to_lower(text::trim(query.search.value_or("")));
    std::vector<BuiltHeader> headers;
    headers.reserve(families.size());
    for (auto& family : families)
        if (family.nodes.size() > 1) headers.push_back(build_header(family, !search.empty()));
    std::stable_sort(headers.begin(), headers.end(), [](const BuiltHeader& a, const BuiltHeader& b) {
        return a.header.latest_updated_at > b.header.latest_updated_at;
    });

    page.total_all = headers.size();
    count_projects(headers, read_project_tree(db), page);

    const std::string project_filter = query.project_id.value_or("");
    std::unordered_set<std::string> subtree;
    if (!project_filter.empty() && project_filter != kUnassignedProjectFilter) {
        auto ids = collect_project_subtree_ids(db, project_filter);
        subtree.insert(ids.begin(), ids.end());
    }
    const std::string kind = query.filter_kind.value_or("");

    std::vector<const BuiltHeader*> matched;
    for (const auto& built : headers) {
        const auto& ids = built.header.project_ids;
        if (project_filter == kUnassignedProjectFilter) {
            if (!ids.empty()) continue;
        } else if (!project_filter.empty()) {
            if (std::none_of(ids.begin(), ids.end(), [&](const std::string& id) { return subtree.contains(id); }))
                continue;
        }
        if (!search.empty() && text::to_lower(built.header.title).find(search) == std::string::npos &&
            built.search_text.find(search) == std::string::npos)
            continue;
        if (built.header.is_cross_modal)
            ++page.cross_modal_count;
        else
            ++page.single_modal_count;
        if (kind == "cross_modal" && !built.header.is_cross_modal) continue;
        if (kind == "single_modal" && built.header.is_cross_modal) continue;
        matched.push_back(&built);
    }
    page.total_matched = matched.size();

    const std::uint64_t limit = std::clamp<std::uint64_t>(query.limit.value_or(kDefaultLimit), 1, kMaxLimit);
    const std::uint64_t offset = query.offset.value_or(0);
    for (std::uint64_t i = offset; i < matched.size() && page.items.size() < limit; ++i)
        page.items.push_back(matched[i]->header);
    const std::uint64_t shown = offset > UINT64_MAX - page.items.size() ? UINT64_MAX : offset + page.items.size();
    page.has_more = shown < page.total_matched;
    return page;
}

}  // namespace brevonix::db
