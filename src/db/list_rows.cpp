/*
 * Turns database rows into list items in two stages. The mapper reads one row by column number,
 * fills in defaults and the media links, and leaves tags and projects empty; the completion step
 * then gathers the ids of a whole page and fills those two fields from one lookup each. Column
 * numbers follow the order of the select list, so a column inserted there shifts each later number
 * in the mapper. The lookups skip what they cannot read, while the mapper gives up on the row for
 * an unreadable column other than the version.
 */
#include "db/list_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "common/text.h"
#include "db/excerpt.h"
#include "db/lineage_records.h"
#include "db/media_urls.h"
#include "db/sql_row.h"
#include "models/annotation.h"
#include "models/preview_meta.h"

namespace brevonix::db {

// A batch is counted through the batch index: the unary plus keeps the planner, which has no
// statistics, from preferring an index on `is_archived`, which holds every live asset.
const std::string_view kAssetListColumns =
    "a.id, a.root_asset_id, a.origin_type, a.provider, a.model, a.user_prompt, a.revised_prompt, "
    "c.title AS conv_title, COALESCE(NULLIF(a.source_url, ''), c.canonical_url) AS canonical_url, "
    "a.external_msg_id, a.project_id, a.category_id, a.width, a.height, a.file_size, a.dominant_hex, a.rating, "
    "a.is_favorite, a.source_created_at, a.thumb_rel_path, a.is_archived, a.palette_json, a.title, a.is_cover, "
    "a.source_project_rel_path, "
    "(SELECT COUNT(*) FROM assets fam WHERE fam.root_asset_id = a.root_asset_id AND fam.is_archived = 0 "
    "AND COALESCE(fam.asset_kind, 'primary') != 'annotation_ref') AS version_count, "
    "a.annotations_json, a.batch_id, "
    "(CASE WHEN a.batch_id IS NOT NULL THEN (SELECT COUNT(*) FROM assets b WHERE b.batch_id = a.batch_id "
    "AND +b.is_archived = 0 AND COALESCE(b.asset_kind, 'primary') != 'annotation_ref') ELSE 0 END) AS batch_size, "
    "COALESCE(NULLIF(a.media_type, ''), 'image'), a.mime_type, a.file_name, a.duration_ms, a.page_count, "
    "a.word_count, a.code_language, (SELECT SUBSTR(t.extracted_text, 1, 240) FROM asset_texts t "
    "WHERE t.asset_rowid = a.rowid), a.preview_meta_json, "
    "COALESCE(NULLIF(a.workflow_status, ''), 'draft'), COALESCE(NULLIF(a.publish_records_json, ''), '[]'), "
    "COALESCE(a.sha256, '')";

namespace {

// Each id takes one bound parameter, so this keeps a statement under SQLite's limit on parameters:
// 1,000 ids run as 400, 400 and 200.
constexpr std::size_t kChunk = 400;

// Catches what the select's NULLIF lets through: that turns only '' into NULL, so a media type of
// two spaces arrives here and becomes "image". Text that is not blank comes back untrimmed.
std::string or_default(std::optional<std::string> stored, std::string_view fallback) {
    if (!stored || text::trim(*stored).empty()) return std::string(fallback);
    return std::move(*stored);
}

// Walks the ids in chunks; `statement` has one "{}" for the placeholder list. A chunk that
// cannot be prepared or bound, and a row that cannot be read, are skipped.
IdListMap fetch_map(SQLite::Database& db, const std::vector<std::string>& ids, std::string_view statement) noexcept {
    IdListMap map;
    // An exception leaving a noexcept function ends the process, so even a failed allocation has
    // to become a result, here an empty map.
    try {
        map.reserve(ids.size());
    } catch (const std::exception&) {
        return map;
    }
    // The ids should be distinct: one that stands in two chunks gets its rows twice. With no ids,
    // no statement is run.
    for (std::size_t start = 0; start < ids.size(); start += kChunk) {
        const std::size_t n = std::min(kChunk, ids.size() - start);
        try {
            std::string placeholders;
            for (std::size_t i = 0; i < n; ++i) placeholders += i ? ", ?" : "?";
            SQLite::Statement st(db, fmt::format(fmt::runtime(statement), placeholders));
            for (std::size_t i = 0; i < n; ++i) st.bind(static_cast<int>(i + 1), ids[start + i]);
            while (st.executeStep()) {
                try {
                    std::string id = row::text(st, 0);
                    // The map entry is made before the second column is read, so an id whose
                    // values cannot be read may stand with an empty list.
                    map[std::move(id)].push_back(row::text(st, 1));
                } catch (const ColumnError&) {
                }
            }
        } catch (const std::exception&) {
            // What this chunk gave so far stands; the next chunk is tried.
        }
    }
    return map;
}

}  // namespace

std::pair<AssetListItem, std::string> map_asset_list_row(const SQLite::Statement& st, std::uint16_t port,
                                                         const std::string& media_key) {
    return sqlite_errors_as_app_errors([&] {
        AssetListItem item;
        // Read in a fixed order, so that a row with several bad columns always names the same one.
        item.id = row::text(st, 0);
        const bool has_thumb_path = row::opt_text(st, 19).has_value();
        std::string palette_json = row::text(st, 21);
        item.has_psd_source = row::opt_text(st, 24).has_value();
        item.annotation_count = models::annotations_from_column(row::opt_text(st, 26).value_or("[]")).size();
        item.media_type = or_default(row::opt_text(st, 29), "image");
        std::optional<std::string> version;
        try {
            // This column is the stored hash, '' when NULL, for which media_urls_versioned adds no
            // version.
            version = row::opt_text(st, 40);
        } catch (const ColumnError&) {
            // The version only varies the links; an unreadable one leaves them unversioned.
        }
        item.mime_type = row::opt_text(st, 30).value_or("image/png");
        item.file_name = row::opt_text(st, 31);
        item.duration_ms = clamp_duration(row::opt_i64(st, 32));
        item.page_count = clamp_count(row::opt_i64(st, 33));
        item.word_count = clamp_count(row::opt_i64(st, 34));
        item.code_language = row::opt_text(st, 35);
        // The select has already cut the text to 240 characters; the value is NULL when the asset
        // has no text row.
        item.text_excerpt = clean_excerpt(row::opt_text(st, 36));
        item.preview_meta = models::preview_meta_from_column(row::opt_text(st, 37));
        item.workflow_status = or_default(row::opt_text(st, 38), "draft");
        item.publish_records = models::publish_records_from_column(row::opt_text(st, 39).value_or("[]"));
        item.root_asset_id = row::text(st, 1);
        item.title = row::opt_text(st, 22);
        item.origin_type = row::text(st, 2);
        item.provider = row::text(st, 3);
        item.model = row::opt_text(st, 4);
        item.user_prompt = row::opt_text(st, 5);
        item.revised_prompt = row::opt_text(st, 6);
        item.conversation_title = row::opt_text(st, 7);
        item.canonical_url = row::opt_text(st, 8);
        item.external_msg_id = row::opt_text(st, 9);
        item.batch_id = row::opt_text(st, 27);
        // Counts only unarchived members that are not annotation references: a batch of four with
        // one archived gives 3. Without a batch the select gives 0, so the column is never NULL
        // and can be read as a plain integer.
        item.batch_size = row::i64(st, 28);
        item.project_id = row::opt_text(st, 10);
        item.category_id = row::opt_text(st, 11);
        item.width = row::opt_u32(st, 12);
        item.height = row::opt_u32(st, 13);
        // A damaged negative size shows as 0, as in the asset's detail.
        item.file_size = static_cast<std::uint64_t>(std::max<std::int64_t>(row::i64(st, 14), 0));
        item.dominant_hex = row::opt_text(st, 15);
        item.rating = row::i32(st, 16);
        item.is_favorite = row::i32(st, 17) != 0;
        item.is_archived = row::i32(st, 20) != 0;
        item.is_cover = row::i32(st, 23) != 0;
        item.source_created_at = row::i64(st, 18);
        item.version_count = row::i64(st, 25);

        // A video counts as having a thumbnail even with no stored path; otherwise its thumbnail
        // link would name the video file itself. The test relies on the media type having been
        // defaulted above.
        const bool has_thumb = has_thumb_path || item.media_type == "video";
        MediaUrls urls = media_urls_versioned(port, media_key, item.id, has_thumb, version);
        item.thumb_url = std::move(urls.thumb);
        item.original_url = std::move(urls.original);
        return std::pair{std::move(item), std::move(palette_json)};
    });
}

// All rows of an id come from one chunk's statement, so the sort holds within each list even when
// the ids span several chunks. The inner join leaves out links whose tag row is gone.
IdListMap fetch_tags_map_for_assets(SQLite::Database& db, const std::vector<std::string>& ids) noexcept {
    return fetch_map(db, ids,
                     "SELECT at.asset_id, t.name\n"
                     "FROM asset_tags at\n"
                     "JOIN tags t ON t.id = at.tag_id\n"
                     "WHERE at.asset_id IN ({})\n"
                     "ORDER BY t.name ASC");
}

IdListMap fetch_project_ids_map_for_assets(SQLite::Database& db, const std::vector<std::string>& ids) noexcept {
    return fetch_map(db, ids,
                     "SELECT asset_id, project_id FROM asset_projects WHERE asset_id IN ({}) ORDER BY project_id ASC");
}

void complete_list_items(SQLite::Database& db, std::vector<AssetListItem>& items) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const auto& item : items) ids.push_back(item.id);
    IdListMap tags = fetch_tags_map_for_assets(db, ids);
    const IdListMap projects = fetch_project_ids_map_for_assets(db, ids);
    for (auto& item : items) {
        // The list is moved out of the map, so the items need distinct ids: a second item with the
        // same id would find it already taken. An item without tags keeps what it had.
        if (auto it = tags.find(item.id); it != tags.end()) item.tags = std::move(it->second);
        std::vector<std::string> project_ids;
        // With own project p2 and links p1, p2 and p3 the result is p2, p1, p3: the search below
        // drops the second p2 without disturbing the order.
        if (item.project_id && !text::trim(*item.project_id).empty()) project_ids.push_back(*item.project_id);
        if (auto it = projects.find(item.id); it != projects.end())
            for (const auto& id : it->second)
                if (std::find(project_ids.begin(), project_ids.end(), id) == project_ids.end()) project_ids.push_back(id);
        item.project_ids = std::move(project_ids);
    }
}

}  // namespace brevonix::db
