#include "db/asset_detail.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "common/errors.h"
#include "common/text.h"
#include "db/excerpt.h"
#include "db/list_rows.h"
#include "db/sql_row.h"
#include "db/statement_cache.h"
#include "models/asset_meta.h"

namespace brevonix::db {

namespace {

// The list item's columns, then what only the detail shows.
const std::string& main_query() {
    static const std::string query = fmt::format(
        "SELECT {}, a.thread_context, a.notes, a.sha256, a.mime_type, a.file_rel_path, t.extracted_text "
        "FROM assets a "
        "LEFT JOIN asset_texts t ON t.asset_rowid = a.rowid "
        "LEFT JOIN conversations c ON c.id = a.conversation_id "
        "WHERE a.id = ?1",
        kAssetListColumns);
    return query;
}
constexpr int kDetailColumn = 41;

constexpr const char* kFamilyQuery =
    "SELECT id FROM assets WHERE root_asset_id = ?1 AND is_archived = 0 "
    "AND COALESCE(asset_kind, 'primary') != 'annotation_ref'";

// Edges of the root's family in any state (archived members included) and of the asset
// itself across families; only annotation references are left out.
constexpr const char* kFamilyEdgeQuery =
    "SELECT e.parent_asset_id, e.child_asset_id, e.edge_type\n"
    "FROM asset_edges e\n"
    "JOIN assets p ON p.id = e.parent_asset_id AND COALESCE(p.asset_kind, 'primary') != 'annotation_ref'\n"
    "JOIN assets ch ON ch.id = e.child_asset_id AND COALESCE(ch.asset_kind, 'primary') != 'annotation_ref'\n"
    "WHERE e.parent_asset_id IN (SELECT id FROM assets WHERE root_asset_id = ?1)\n"
    "OR e.child_asset_id IN (SELECT id FROM assets WHERE root_asset_id = ?1)\n"
    "OR e.parent_asset_id = ?2\n"
    "OR e.child_asset_id = ?2";

constexpr const char* kNodeQuery =
    "SELECT id, origin_type, provider, user_prompt, revised_prompt, source_created_at,\n"
    "thumb_rel_path, width, height, title, is_cover, source_project_rel_path,\n"
    "COALESCE(NULLIF(media_type, ''), 'image'), file_name, duration_ms, page_count\n"
    "FROM assets WHERE id = ?1";

std::vector<std::string> palette_from_column(const std::string& json) {
    try {
        return codec::parse<std::vector<std::string>>(json);
    } catch (const codec::DecodeError&) {
        return {};
    }
}

// Ids in the order they were first added, so that the detail is the same at every call.
struct FamilySet {
    std::vector<std::string> order;
    std::unordered_set<std::string> seen;
    void add(const std::string& id) {
        if (seen.insert(id).second) order.push_back(id);
    }
};

std::optional<LineageNodeItem> read_node(SQLite::Statement& st, const std::string& id, std::uint16_t port,
                                         const std::string& media_key) {
    try {
        st.reset();
        st.bind(1, id);
        if (!st.executeStep()) return std::nullopt;
        NodeColumns c;
        c.id = row::text(st, 0);
        c.origin_type = row::text(st, 1);
        c.provider = row::text(st, 2);
        c.user_prompt = row::opt_text(st, 3);
        c.revised_prompt = row::opt_text(st, 4);
        c.source_created_at = row::i64(st, 5);
        c.thumb_rel_path = row::opt_text(st, 6);
        c.width = row::opt_u32(st, 7);
        c.height = row::opt_u32(st, 8);
        c.title = row::opt_text(st, 9);
        c.is_cover = row::i32(st, 10);
        c.source_project_rel_path = row::opt_text(st, 11);
        c.media_type = row::opt_text(st, 12);
        c.file_name = row::opt_text(st, 13);
        c.duration_ms = row::opt_i64(st, 14);
        c.page_count = row::opt_i64(st, 15);
        return make_lineage_node(std::move(c), port, media_key);
    } catch (const std::exception&) {
        return std::nullopt;  // a member whose row is gone or unreadable is not a node
    }
}

std::optional<std::string> root_user_prompt(SQLite::Database& db, const std::string& root_id) noexcept {
    try {
        SQLite::Statement st(db, "SELECT user_prompt FROM assets WHERE id = ?1");
        st.bind(1, root_id);
        if (!st.executeStep()) return std::nullopt;
        return row::opt_text(st, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<models::StageOverlaySpec> overlay_beside(const std::filesystem::path& stored_file) noexcept {
    try {
        const std::filesystem::path folder = stored_file.parent_path();
        if (folder.empty()) return std::nullopt;
        const auto meta = models::read_sidecar(folder / models::kSidecarFileName);
        return models::stage_overlay_from_extra_meta(meta.extra_meta);
    } catch (const std::exception&) {
        return std::nullopt;  // no sidecar, or one that is not valid: shown without an overlay
    }
}

}  // namespace

std::vector<std::string> fetch_tags_for_asset(SQLite::Database& db, const std::string& asset_id) noexcept {
    std::vector<std::string> tags;
    try {
        SQLite::Statement st(db,
                             "SELECT t.name\n"
                             "FROM tags t\n"
                             "JOIN asset_tags at ON at.tag_id = t.id\n"
                             "WHERE at.asset_id = ?1\n"
                             "ORDER BY t.name ASC");
        st.bind(1, asset_id);
        while (st.executeStep()) {
            try {
                tags.push_back(row::text(st, 0));
            } catch (const ColumnError&) {
            }
        }
    } catch (const std::exception&) {
        // What was read so far stands.
    }
    return tags;
}

std::vector<std::string> read_tags_for_asset(SQLite::Database& db, const std::string& asset_id) {
    return sqlite_errors_as_app_errors([&] {
        std::vector<std::string> tags;
        ReusableStatement statement(db,
                                    "SELECT t.name FROM tags t JOIN asset_tags at ON at.tag_id = t.id "
                                    "WHERE at.asset_id = ?1 ORDER BY t.name ASC");
        SQLite::Statement& st = *statement;
        st.bind(1, asset_id);
        while (st.executeStep()) {
            try {
                tags.push_back(row::text(st, 0));
            } catch (const ColumnError& e) {
                throw AppError(e.what());
            }
        }
        return tags;
    });
}

std::vector<std::string> fetch_project_ids_for_asset(SQLite::Database& db, const std::string& asset_id,
                                                     const std::optional<std::string>& primary_project_id) noexcept {
    std::vector<std::string> ids;
    try {
        std::unordered_set<std::string> seen;
        if (primary_project_id) {
            std::string primary(text::trim(*primary_project_id));
            if (!primary.empty()) {
                seen.insert(primary);
                ids.push_back(std::move(primary));
            }
        }
        SQLite::Statement st(db, "SELECT project_id FROM asset_projects WHERE asset_id = ?1 ORDER BY project_id ASC");
        st.bind(1, asset_id);
        while (st.executeStep()) {
            try {
                std::string id = row::text(st, 0);
                if (seen.insert(id).second) ids.push_back(std::move(id));
            } catch (const ColumnError&) {
            }
        }
    } catch (const std::exception&) {
        // What was read so far stands.
    }
    return ids;
}

AssetDetail get_asset_detail(SQLite::Database& db, const std::filesystem::path& vault_root,
                             const std::string& asset_id, std::uint16_t port, const std::string& media_key) {
    AssetDetail d;
    AssetListItem& item = d.item;
    std::string file_rel_path;

    const bool found = sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, main_query());
        st.bind(1, asset_id);
        if (!st.executeStep()) return false;
        auto [mapped, palette_json] = map_asset_list_row(st, port, media_key);
        item = std::move(mapped);
        d.palette = palette_from_column(palette_json);
        d.annotations = models::annotations_from_column(row::opt_text(st, 26));
        d.thread_context = row::opt_text(st, kDetailColumn);
        d.notes = row::opt_text(st, kDetailColumn + 1);
        d.sha256 = row::text(st, kDetailColumn + 2);
        d.mime_type = row::text(st, kDetailColumn + 3);
        file_rel_path = row::text(st, kDetailColumn + 4);
        d.extracted_text = row::opt_text(st, kDetailColumn + 5);
        return true;
    });
    if (!found) throw AppError(fmt::format("Asset not found: {}", asset_id));

    // The detail has the whole text at hand; the list cuts it to 240 characters first.
    item.text_excerpt = clean_excerpt(d.extracted_text);
    d.preview_meta = item.preview_meta;
    item.tags = fetch_tags_for_asset(db, item.id);
    item.project_ids = fetch_project_ids_for_asset(db, item.id, item.project_id);

    FamilySet family;
    sqlite_errors_as_app_errors([&] {
        SQLite::Statement members(db, kFamilyQuery);
        members.bind(1, item.root_asset_id);
        while (members.executeStep()) {
            const SQLite::Column id = members.getColumn(0);
            if (id.isText()) family.add(id.getString());
        }
        family.add(item.id);

        SQLite::Statement edges(db, kFamilyEdgeQuery);
        edges.bind(1, item.root_asset_id);
        edges.bind(2, item.id);
        while (edges.executeStep()) {
            models::LineageEdgeItem edge{row::text(edges, 0), row::text(edges, 1), row::text(edges, 2)};
            family.add(edge.parent_asset_id);
            family.add(edge.child_asset_id);
            d.lineage_edges.push_back(std::move(edge));
        }
    });

    try {
        SQLite::Statement node_query(db, kNodeQuery);
        for (const auto& id : family.order)
            if (auto node = read_node(node_query, id, port, media_key)) d.lineage_nodes.push_back(std::move(*node));
    } catch (const SQLite::Exception&) {
        // Nodes cannot be read at all: the detail is answered without them.
    }
    sort_nodes_by_time(d.lineage_nodes);

    if (item.root_asset_id != item.id) d.root_user_prompt = root_user_prompt(db, item.root_asset_id);

    const std::filesystem::path stored = vault_root / file_rel_path;
    d.file_abs_path = text::from_utf8_lossy(stored.native());
    d.stage_overlay = overlay_beside(stored);

    d.file_name = item.file_name;
    d.duration_ms = item.duration_ms;
    d.page_count = item.page_count;
    d.word_count = item.word_count;
    d.code_language = item.code_language;
    return d;
}

}  // namespace brevonix::db
