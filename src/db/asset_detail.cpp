#include "db/asset_detail.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "app/errors.h"
#include "common/text.h"
#include "db/media_urls.h"
#include "db/sql_row.h"
#include "models/asset_meta.h"
#include "search/excerpt.h"

namespace brevonix::db {

namespace {

constexpr const char* kMainQuery =
    "SELECT a.id, a.root_asset_id, a.origin_type, a.provider, a.model, a.user_prompt, a.revised_prompt, "
    "c.title AS conv_title, COALESCE(NULLIF(a.source_url, ''), c.canonical_url) AS canonical_url, "
    "a.external_msg_id, a.project_id, a.category_id, a.width, a.height, a.file_size, a.dominant_hex, a.rating, "
    "a.is_favorite, a.source_created_at, a.thumb_rel_path, a.thread_context, a.notes, a.sha256, a.mime_type, "
    "a.file_rel_path, a.palette_json, a.is_archived, a.title, a.is_cover, a.source_project_rel_path, "
    "(SELECT COUNT(*) FROM assets fam WHERE fam.root_asset_id = a.root_asset_id AND fam.is_archived = 0 "
    "AND COALESCE(fam.asset_kind, 'primary') != 'annotation_ref') AS version_count, "
    "a.annotations_json, a.batch_id, "
    "(CASE WHEN a.batch_id IS NOT NULL THEN (SELECT COUNT(*) FROM assets b WHERE b.batch_id = a.batch_id "
    "AND b.is_archived = 0 AND COALESCE(b.asset_kind, 'primary') != 'annotation_ref') ELSE 0 END) AS batch_size, "
    "COALESCE(NULLIF(a.media_type, ''), 'image'), a.file_name, a.duration_ms, a.page_count, a.word_count, "
    "a.code_language, a.extracted_text, a.preview_meta_json, "
    "COALESCE(NULLIF(a.workflow_status, ''), 'draft'), COALESCE(NULLIF(a.publish_records_json, ''), '[]') "
    "FROM assets a "
    "LEFT JOIN conversations c ON c.id = a.conversation_id "
    "WHERE a.id = ?1";

constexpr const char* kFamilyQuery =
    "SELECT id FROM assets WHERE root_asset_id = ?1 AND is_archived = 0 "
    "AND COALESCE(asset_kind, 'primary') != 'annotation_ref'";

// Edges of the root's family in any state (archived members included) and of the asset
// itself across families; only annotation references are left out.
constexpr const char* kEdgeQuery =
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

std::string or_default(const std::optional<std::string>& stored, std::string_view fallback) {
    if (!stored || text::trim(*stored).empty()) return std::string(fallback);
    return *stored;
}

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
    std::optional<std::string> thumb_rel_path;

    const bool found = sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, kMainQuery);
        st.bind(1, asset_id);
        if (!st.executeStep()) return false;
        item.id = row::text(st, 0);
        item.root_asset_id = row::text(st, 1);
        item.origin_type = row::text(st, 2);
        item.provider = row::text(st, 3);
        item.model = row::opt_text(st, 4);
        item.user_prompt = row::opt_text(st, 5);
        item.revised_prompt = row::opt_text(st, 6);
        item.conversation_title = row::opt_text(st, 7);
        item.canonical_url = row::opt_text(st, 8);
        item.external_msg_id = row::opt_text(st, 9);
        item.project_id = row::opt_text(st, 10);
        item.category_id = row::opt_text(st, 11);
        item.width = row::opt_u32(st, 12);
        item.height = row::opt_u32(st, 13);
        item.file_size = static_cast<std::uint64_t>(std::max<std::int64_t>(row::i64(st, 14), 0));
        item.dominant_hex = row::opt_text(st, 15);
        item.rating = row::i32(st, 16);
        item.is_favorite = row::i32(st, 17) != 0;
        item.source_created_at = row::i64(st, 18);
        thumb_rel_path = row::opt_text(st, 19);
        d.thread_context = row::opt_text(st, 20);
        d.notes = row::opt_text(st, 21);
        d.sha256 = row::text(st, 22);
        d.mime_type = row::text(st, 23);
        file_rel_path = row::text(st, 24);
        d.palette = palette_from_column(row::text(st, 25));
        item.is_archived = row::i32(st, 26) != 0;
        item.title = row::opt_text(st, 27);
        item.is_cover = row::i32(st, 28) != 0;
        item.has_psd_source = row::opt_text(st, 29).has_value();
        item.version_count = row::i64(st, 30);
        d.annotations = models::annotations_from_column(row::opt_text(st, 31));
        item.batch_id = row::opt_text(st, 32);
        item.batch_size = row::i64(st, 33);
        item.media_type = or_default(row::opt_text(st, 34), "image");
        item.file_name = row::opt_text(st, 35);
        item.duration_ms = clamp_duration(row::opt_i64(st, 36));
        item.page_count = clamp_count(row::opt_i64(st, 37));
        item.word_count = clamp_count(row::opt_i64(st, 38));
        item.code_language = row::opt_text(st, 39);
        d.extracted_text = row::opt_text(st, 40);
        d.preview_meta = models::preview_meta_from_column(row::opt_text(st, 41));
        item.workflow_status = or_default(row::opt_text(st, 42), "draft");
        item.publish_records = models::publish_records_from_column(row::opt_text(st, 43));
        return true;
    });
    if (!found) throw AppError(fmt::format("Asset not found: {}", asset_id));

    item.text_excerpt = clean_excerpt(d.extracted_text);
    item.preview_meta = d.preview_meta;
    item.annotation_count = d.annotations.size();
    const bool has_thumb = thumb_rel_path.has_value() || item.media_type == "video";
    const MediaUrls urls = media_urls_versioned(port, media_key, item.id, has_thumb, d.sha256);
    item.thumb_url = urls.thumb;
    item.original_url = urls.original;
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

        SQLite::Statement edges(db, kEdgeQuery);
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
