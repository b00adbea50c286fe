/*
 * Turns one parsed sidecar into a row of `assets` and writes it, then writes the link rows that
 * belong to the assets. `make_asset_row` needs no connection: it packs the values the sidecar
 * settles into one byte string and moves the rest into the row's own fields.
 * `AssetRowInsert::write` binds those bytes, adds the project, category, conversation and
 * thumbnail its caller passes, and steps a plain or a replacing insert. `LinksAfterRows` gathers
 * links by number with `add` and stores them in key order with `write`, which has to come after
 * the asset rows because it can look them up there.
 */
#include "vault/rebuild_rows.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "catalogue/organization.h"
#include "common/text.h"
#include "db/colour_columns.h"

namespace brevonix::vault {

// What follows the verb of both statements: the columns and their numbered values.
#define ASSET_ROW_INTO \
    "INTO assets (id, root_asset_id, project_id, category_id, conversation_id, origin_type, " \
    "asset_kind, media_type, provider, model, external_msg_id, external_file_id, source_url, user_prompt, " \
    "revised_prompt, thread_context, notes, file_rel_path, file_name, thumb_rel_path, mime_type, sha256, file_size, " \
    "width, height, duration_ms, page_count, word_count, code_language, preview_meta_json, " \
    "dominant_hex, palette_json, color_family, ok_l, ok_a, ok_b, rating, is_favorite, is_archived, title, is_cover, " \
    "source_project_rel_path, annotations_json, batch_id, workflow_status, publish_records_json, visual_phash, " \
    "ocr_text, ai_caption, source_created_at, ingested_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, " \
    "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?31, " \
    "?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, ?40, ?41, ?42, ?43, ?44, ?45, ?46, ?47, ?48, ?49, ?50, ?51, ?52, ?53)"

// Both statements share one numbering, so the same packed row binds to either. It runs from ?1 to
// ?53 without ?30: the extracted text is no column of this table and travels beside the packed
// values. This form fails on a conflict, the next one deletes the rows in conflict.
const char* const kInsertAssetRow = "INSERT " ASSET_ROW_INTO;
const char* const kReplaceAssetRow = "INSERT OR REPLACE " ASSET_ROW_INTO;

#undef ASSET_ROW_INTO

namespace {

// Each value: its column (one byte), its kind (one byte), then 8 bytes of number, or a
// 4-byte length and the text.
enum Kind : unsigned char { kNull, kInteger, kReal, kText };

// Copies the bytes as they lie in memory, so packed values are only good within the running
// process.
template <class T>
void append_raw(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Values start at odd offsets after the two leading bytes, so they are copied out rather than read
// through a cast pointer. Moves `p` past the value, which the callers' loops rely on.
template <class T>
T read_raw(const char*& p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

// Blank counts as absent: a value of spaces only gives nothing, and "  x " gives "x".
std::optional<std::string> non_blank_trimmed(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    std::string_view t = text::trim(*v);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// A value that is not a string counts as absent and is not converted; an empty string is kept as
// it is.
std::optional<std::string> extra_text(const models::VaultAssetMetaV1& meta, const char* key) {
    if (!meta.extra_meta || !meta.extra_meta->is_object()) return std::nullopt;
    auto it = meta.extra_meta->find(key);
    if (it == meta.extra_meta->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// A null is the two leading bytes alone, with no payload for a reader to skip.
void PackedRow::null(int column) {
    bytes_.push_back(static_cast<char>(column));
    bytes_.push_back(static_cast<char>(kNull));
}

// Ten bytes in all: column, kind and the 8 bytes that `text_of` skips without reading. The column
// has one byte, so it must stay below 256.
void PackedRow::integer(int column, std::int64_t value) {
    bytes_.push_back(static_cast<char>(column));
    bytes_.push_back(static_cast<char>(kInteger));
    append_raw(bytes_, value);
}

void PackedRow::real(int column, double value) {
    bytes_.push_back(static_cast<char>(column));
    bytes_.push_back(static_cast<char>(kReal));
    append_raw(bytes_, value);
}

// "ab" for column 14 takes 8 bytes: column, kind, the length 2 in four bytes, then the two letters
// without a terminator. The text is copied, so the argument may be a temporary.
void PackedRow::text(int column, std::string_view value) {
    bytes_.push_back(static_cast<char>(column));
    bytes_.push_back(static_cast<char>(kText));
    append_raw(bytes_, static_cast<std::uint32_t>(value.size()));
    bytes_.append(value);
}

void PackedRow::text(int column, const std::optional<std::string>& value) {
    if (value)
        text(column, *value);
    else
        null(column);
}

// Walks the values from the front, as they have no index. A column that is null, a number or not
// packed gives nothing. The view points into the packed bytes, so it ends with the row or with the
// next value added.
std::optional<std::string_view> PackedRow::text_of(int column) const {
    const char* p = bytes_.data();
    const char* end = p + bytes_.size();
    while (p < end) {
        const int at = static_cast<unsigned char>(*p++);
        const auto kind = static_cast<Kind>(*p++);
        if (kind == kInteger || kind == kReal) {
            p += 8;
        } else if (kind == kText) {
            // The length is read even for another column, because the walk needs it to reach the
            // next value.
            const auto size = read_raw<std::uint32_t>(p);
            if (at == column) return std::string_view(p, size);
            p += size;
        }
    }
    return std::nullopt;
}

// Binds the values in the order they were packed and stops at the first code that is not
// SQLITE_OK, leaving the later ones unbound.
int PackedRow::bind_to(sqlite3_stmt* stmt) const {
    const char* p = bytes_.data();
    const char* end = p + bytes_.size();
    while (p < end) {
        const int column = static_cast<unsigned char>(*p++);
        const auto kind = static_cast<Kind>(*p++);
        int rc = SQLITE_OK;
        switch (kind) {
            case kNull: rc = sqlite3_bind_null(stmt, column); break;
            case kInteger: rc = sqlite3_bind_int64(stmt, column, read_raw<std::int64_t>(p)); break;
            case kReal: rc = sqlite3_bind_double(stmt, column, read_raw<double>(p)); break;
            case kText: {
                const auto size = read_raw<std::uint32_t>(p);
                // SQLITE_STATIC saves a copy of each text: SQLite reads straight from the packed
                // bytes, so the row must stay alive and unchanged until the statement has been
                // stepped.
                rc = sqlite3_bind_text(stmt, column, p, static_cast<int>(size), SQLITE_STATIC);
                p += size;
                break;
            }
        }
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

// Columns 3, 4, 5 and 20 are not packed here; `bind_row` adds them. `m` is used up: values are
// packed by copy first and moved out at the end, and a move placed earlier would pack an emptied
// value.
std::unique_ptr<AssetRow> make_asset_row(models::VaultAssetMetaV1&& m, const StoredFile& stored) {
    auto row = std::make_unique<AssetRow>();
    PackedRow& r = row->columns;
    // The canonical address stands in for a missing or blank source address only when there is no
    // conversation id either. With a conversation id the column stays null, and the canonical
    // address is still handed on in `canonical_url`.
    std::optional<std::string> source_url = non_blank_trimmed(m.source.source_url);
    if (!source_url && !non_blank_trimmed(m.source.external_conv_id))
        source_url = non_blank_trimmed(m.source.canonical_url);
    const db::ColourColumns colour = db::colour_columns_of(m.dominant_hex);

    r.text(1, m.id);
    r.text(2, m.root_asset_id);
    r.text(6, m.origin_type);
    // A missing kind and an empty one both become "primary".
    r.text(7, m.asset_kind && !m.asset_kind->empty() ? std::string_view(*m.asset_kind) : std::string_view("primary"));
    r.text(8, stored.media_type);
    r.text(9, m.provider);
    r.text(10, m.model);
    r.text(11, m.source.external_msg_id);
    r.text(12, m.source.external_file_id);
    r.text(13, source_url);
    r.text(14, m.prompts.user_prompt);
    r.text(15, m.prompts.revised_prompt);
    r.text(16, m.prompts.thread_context);
    r.text(17, m.organization.notes);
    r.text(18, stored.rel_path);
    r.text(19, m.file_name);
    r.text(21, m.mime_type);
    r.text(22, m.sha256);
    r.integer(23, static_cast<std::int64_t>(m.file_size));
    r.integer(24, m.width);
    r.integer(25, m.height);
    r.integer(26, m.duration_ms);
    r.integer(27, m.page_count);
    r.integer(28, m.word_count);
    r.text(29, m.code_language);
    // Moved, not packed, as this can be a long text; `full_text_values` reads it from here.
    row->extracted_text = std::move(m.extracted_text);
    if (m.preview_meta)
        r.text(31, codec::compact(*m.preview_meta));
    else
        r.null(31);
    r.text(32, m.dominant_hex);
    r.text(33, codec::compact(m.palette));
    r.text(34, colour.color_family);
    // The three coordinates are stored together or are all null.
    if (colour.oklab) {
        r.real(35, static_cast<double>(colour.oklab->l));
        r.real(36, static_cast<double>(colour.oklab->a));
        r.real(37, static_cast<double>(colour.oklab->b));
    } else {
        r.null(35);
        r.null(36);
        r.null(37);
    }
    r.integer(38, m.organization.rating);
    r.integer(39, m.organization.is_favorite ? 1 : 0);
    r.integer(40, m.organization.is_archived ? 1 : 0);
    r.text(41, m.organization.title);
    r.integer(42, m.organization.is_cover ? 1 : 0);
    r.text(43, m.organization.source_project_rel_path);
    r.text(44, codec::compact(m.organization.annotations));
    r.text(45, m.batch_id);
    r.text(46, m.organization.workflow_status ? normalize_workflow_status(*m.organization.workflow_status)
                                              : std::string("draft"));
    r.text(47, codec::compact(m.organization.publish_records));
    r.text(48, extra_text(m, "visual_phash"));
    r.text(49, extra_text(m, "ocr_text"));
    r.text(50, extra_text(m, "ai_caption"));
    r.integer(51, m.source_created_at);
    r.integer(52, m.ingested_at);
    r.integer(53, m.updated_at);
    r.shrink();

    // The provider is needed twice: packed above as column 9, and kept here as a field of its own.
    row->provider = std::move(m.provider);
    row->external_conv_id = std::move(m.source.external_conv_id);
    row->conversation_title = std::move(m.source.conversation_title);
    row->canonical_url = std::move(m.source.canonical_url);
    row->project_id = std::move(m.organization.project_id);
    row->category_id = std::move(m.organization.category_id);
    row->project_ids = std::move(m.organization.project_ids);
    row->tags = std::move(m.organization.tags);
    return row;
}

// The result holds views into `row`, both its packed bytes and its extracted text, so it must be
// used before the row is changed or destroyed.
db::FullTextValues full_text_values(const AssetRow& row) {
    const PackedRow& c = row.columns;
    // The columns of `assets` the index reads, as numbered in the row statements.
    return {c.text_of(41), c.text_of(14), c.text_of(15), c.text_of(16), c.text_of(17),
            row.extracted_text ? std::optional<std::string_view>(*row.extracted_text) : std::nullopt};
}

namespace {

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) throw SQLite::Exception(db, rc);
}

// SQLITE_TRANSIENT has SQLite copy the text, so unlike the packed values these arguments need not
// outlive the call.
void bind_text(sqlite3* db, sqlite3_stmt* st, int column, const std::optional<std::string>& value) {
    check(db, value ? sqlite3_bind_text(st, column, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT)
                    : sqlite3_bind_null(st, column));
}

}  // namespace

AssetRowInsert::AssetRowInsert(SQLite::Database& db)
    : db_(db.getHandle()), insert_(db, kInsertAssetRow), replace_(db, kReplaceAssetRow) {}

void AssetRowInsert::bind_row(sqlite3_stmt* st, const AssetRow& row, const std::optional<std::string>& project,
                              const std::optional<std::string>& category,
                              const std::optional<std::string>& conversation,
                              const std::optional<std::string>& thumb) {
    // Reset first: a statement whose step failed is rebound as well.
    sqlite3_reset(st);
    // A reset keeps the old bindings. Clearing them makes a column this row does not set null
    // instead of the previous row's value, and drops pointers into that row's bytes.
    sqlite3_clear_bindings(st);
    check(db_, row.columns.bind_to(st));
    bind_text(db_, st, kProjectColumn, project);
    bind_text(db_, st, kCategoryColumn, category);
    bind_text(db_, st, kConversationColumn, conversation);
    bind_text(db_, st, kThumbColumn, thumb);
}

// With `replaces` the plain insert is skipped. Otherwise it is tried first, and only a constraint
// failure leads on to the replacing statement.
void AssetRowInsert::write(const AssetRow& row, const std::optional<std::string>& project,
                           const std::optional<std::string>& category,
                           const std::optional<std::string>& conversation, const std::optional<std::string>& thumb,
                           bool replaces) {
    if (!replaces) {
        bind_row(insert_.handle(), row, project, category, conversation, thumb);
        const int rc = sqlite3_step(insert_.handle());
        // The result is kept in `rc` before the reset, which ends the statement whether it
        // succeeded or not.
        sqlite3_reset(insert_.handle());
        if (rc == SQLITE_DONE) return;
        // A failed plain insert changed nothing; any other failure than a constraint is final.
        if ((rc & 0xff) != SQLITE_CONSTRAINT) throw SQLite::Exception(db_, rc);
    }
    // The replacing statement has bindings of its own, so the row is bound again in full.
    bind_row(replace_.handle(), row, project, category, conversation, thumb);
    // Says that the replacing statement was used, not that a row was in fact removed.
    replaced_any_ = true;
    (void)replace_.step();
}

LinksAfterRows::LinksAfterRows(std::string insert_sql, std::shared_ptr<const std::vector<std::uint32_t>> id_rank,
                               std::uint32_t ids)
    : insert_sql_(std::move(insert_sql)), id_rank_(std::move(id_rank)), latest_(ids) {}

// Positions with the same rank share one slot and the last call wins, even with no links. If
// position 0 leaves links 0 to 2 in a slot and position 9 then adds none, the slot holds 2 to 2
// and nothing is written. The earlier links stay in `links_`, but no slot points to them.
void LinksAfterRows::add(std::uint32_t position, const std::vector<std::string>& other_ids) {
    Latest& latest = latest_[(*id_rank_)[position]];
    latest.position = position;
    latest.begin = static_cast<std::uint32_t>(links_.size());
    for (const std::string& id : other_ids) {
        // Each distinct id is stored once and links hold its number: "b", "a", "b" become 0, 1, 0.
        auto [it, fresh] = numbers_.try_emplace(id, static_cast<std::uint32_t>(other_ids_.size()));
        if (fresh) other_ids_.push_back(id);
        links_.push_back(it->second);
    }
    latest.end = static_cast<std::uint32_t>(links_.size());
}

void LinksAfterRows::write(SQLite::Database& db, bool rows_may_be_gone,
                           const std::function<std::string_view(std::uint32_t)>& id_of) {
    // The other ids' ranks in id order: an asset's links sorted by them go in in key order.
    std::vector<std::uint32_t> by_id(other_ids_.size());
    for (std::uint32_t i = 0; i < by_id.size(); ++i) by_id[i] = i;
    std::sort(by_id.begin(), by_id.end(),
              [&](std::uint32_t a, std::uint32_t b) { return other_ids_[a] < other_ids_[b]; });
    // The inverse of `by_id`. For the ids "m", "t", "c", `by_id` is 2, 0, 1 and `rank` is 1, 2, 0,
    // so links can be sorted as integers without comparing texts.
    std::vector<std::uint32_t> rank(other_ids_.size());
    for (std::uint32_t r = 0; r < by_id.size(); ++r) rank[by_id[r]] = r;

    db::RawRows link(db, insert_sql_.c_str());
    db::RawRows stands(db, "SELECT 1 FROM assets WHERE id = ?1");
    sqlite3* handle = db.getHandle();
    std::vector<std::uint32_t> ranks;
    for (const Latest& latest : latest_) {
        // Passes over slots without a position and assets whose last `add` brought no links.
        if (latest.position == kNone || latest.begin == latest.end) continue;
        const std::string_view id = id_of(latest.position);
        // A replacing insert can delete an asset with another id that conflicts on a unique
        // column; its links would then name a row that is gone.
        if (rows_may_be_gone) {
            sqlite3_reset(stands.handle());
            check(handle, sqlite3_bind_text(stands.handle(), 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC));
            const bool found = stands.step();
            sqlite3_reset(stands.handle());
            if (!found) continue;
        }
        ranks.clear();
        for (std::uint32_t k = latest.begin; k < latest.end; ++k) ranks.push_back(rank[links_[k]]);
        std::sort(ranks.begin(), ranks.end());
        // An id listed twice for an asset gives one link: with the ranks above, the numbers 0, 1,
        // 0 become 1, 2, 1, then 1, 2 after sorting and removing repeats.
        ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
        for (const std::uint32_t r : ranks) {
            const std::string& other = other_ids_[by_id[r]];
            sqlite3_stmt* st = link.handle();
            sqlite3_reset(st);
            // The statement given to the constructor must take the asset's id as ?1 and the other
            // id as ?2. Both are bound without a copy, so the view from `id_of` has to stay valid
            // until the asset's last link is stepped.
            check(handle, sqlite3_bind_text(st, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC));
            check(handle, sqlite3_bind_text(st, 2, other.data(), static_cast<int>(other.size()), SQLITE_STATIC));
            (void)link.step();
        }
    }
}

}  // namespace brevonix::vault
