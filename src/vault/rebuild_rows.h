#pragma once
// The asset rows of an index rebuild, prepared from the parsed sidecars on the reading
// threads and kept compactly until the writing thread binds them: a vault of many assets is
// held as its rows' values, not as its parsed sidecars.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/full_text_fill.h"
#include "db/sql_row.h"
#include "models/asset_meta.h"

struct sqlite3;
struct sqlite3_stmt;

namespace brevonix::vault {

// Where a sidecar's stored file is, when it may be indexed.
struct StoredFile {
    std::string path;  // native path text: a vault holds many of them, std::filesystem::path is large
    std::string rel_path;
    std::string media_type;
};

// The values of some columns of one row, one buffer for all of them.
class PackedRow {
public:
    void null(int column);
    void integer(int column, std::int64_t value);
    void real(int column, double value);
    void text(int column, std::string_view value);
    void text(int column, const std::string& value) { text(column, std::string_view(value)); }
    void text(int column, const std::optional<std::string>& value);
    template <class T>
    void integer(int column, const std::optional<T>& value) {
        if (value)
            integer(column, static_cast<std::int64_t>(*value));
        else
            null(column);
    }
    void shrink() { bytes_.shrink_to_fit(); }

    // The text of `column`; nothing when it holds NULL or was not set.
    std::optional<std::string_view> text_of(int column) const;

    // Binds every value; the statement refers to this row's bytes until it is reset or
    // rebound, so the row must outlive that. Returns SQLite's code of the first failed bind.
    int bind_to(sqlite3_stmt* st) const;

private:
    std::string bytes_;
};

// The statements that write one asset row: a plain insert, and one that replaces a row of the
// same id or external file. Their values are numbered by column as they were when the row held
// its extracted text too: ?30, that text's, is not used (the text goes to `asset_texts`).
extern const char* const kInsertAssetRow;
extern const char* const kReplaceAssetRow;
// The columns that depend on the index as it is being written, bound by the writer.
inline constexpr int kProjectColumn = 3;
inline constexpr int kCategoryColumn = 4;
inline constexpr int kConversationColumn = 5;
inline constexpr int kThumbColumn = 20;

// One sidecar's row: every column but the four above, the extracted text kept beside it, and
// what the writer needs to resolve those and to link the tags and projects.
struct AssetRow {
    PackedRow columns;
    std::optional<std::string> extracted_text;
    std::string provider;
    std::optional<std::string> external_conv_id;
    std::optional<std::string> conversation_title;
    std::optional<std::string> canonical_url;
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
    std::vector<std::string> project_ids;
    std::vector<std::string> tags;
};

std::unique_ptr<AssetRow> make_asset_row(models::VaultAssetMetaV1&& meta, const StoredFile& stored);

// The values the full-text index reads of the row as written: its title and prompts, its notes
// and its extracted text. They point into `row`.
db::FullTextValues full_text_values(const AssetRow& row);

// Writes asset rows on one connection through SQLite's own interface, so that a packed row's
// text is bound where it lies. A row whose id is new goes in with a plain insert: REPLACE on
// `assets`, which other tables' foreign keys point at, may delete rows of those tables too, so
// SQLite keeps a copy of every page such a statement touches aside until it ends (some 50 KB
// an asset). Only a row that may replace one (`replaces`: a row of its id may stand) or that
// collides after all (an earlier sidecar had its external file) is written with REPLACE, which
// leaves the same rows as writing every row with it. Throws SQLite::Exception.
class AssetRowInsert {
public:
    explicit AssetRowInsert(SQLite::Database& db);

    void write(const AssetRow& row, const std::optional<std::string>& project,
               const std::optional<std::string>& category, const std::optional<std::string>& conversation,
               const std::optional<std::string>& thumb, bool replaces);

    // Whether a row went in with REPLACE, which may have deleted rows of other ids (those
    // sharing its external file).
    bool replaced_any() const { return replaced_any_; }

private:
    void bind_row(sqlite3_stmt* st, const AssetRow& row, const std::optional<std::string>& project,
                  const std::optional<std::string>& category, const std::optional<std::string>& conversation,
                  const std::optional<std::string>& thumb);

    sqlite3* db_;
    db::RawRows insert_;
    db::RawRows replace_;
    bool replaced_any_ = false;
};

// The links of a rebuild's rows to tags or projects, held until the last row is written and
// then written in the order of their key (asset id, other id). Linked as each row is written, in
// the order of the rows' creation times, every link lands at a random place of the key's index,
// whose pages outgrow the page cache (a million assets have some three million tag links); in
// key order each one is appended. Of several rows of one id, the links of the one written last
// count: it replaced the others. Memory: some 12 bytes per row and 4 per link, beside the ranks,
// which the holders of one rebuild share.
class LinksAfterRows {
public:
    // `insert_sql` writes one link, the asset id bound first, the other id second.
    // `(*id_rank)[p]`: the rank of the id of the row at writing position `p` among the rows'
    // distinct ids in ascending order (rows of one id share it); `ids` distinct ids.
    LinksAfterRows(std::string insert_sql, std::shared_ptr<const std::vector<std::uint32_t>> id_rank,
                   std::uint32_t ids);

    // The row at writing position `position` was written, linked to these ids (given for every
    // row written, in ascending positions).
    void add(std::uint32_t position, const std::vector<std::string>& other_ids);

    // Writes the links, each once. `id_of(position)` is the id of the row at that position.
    // With `rows_may_be_gone` (a REPLACE may have deleted rows of other ids), a row is looked
    // up first and left without links when it is gone. Throws SQLite::Exception.
    void write(SQLite::Database& db, bool rows_may_be_gone,
               const std::function<std::string_view(std::uint32_t)>& id_of);

private:
    struct Latest {
        std::uint32_t position = kNone;
        std::uint32_t begin = 0;  // in links_
        std::uint32_t end = 0;
    };
    static constexpr std::uint32_t kNone = 0xffffffffu;

    std::string insert_sql_;
    std::shared_ptr<const std::vector<std::uint32_t>> id_rank_;
    std::vector<Latest> latest_;          // by id rank
    std::vector<std::uint32_t> links_;    // other ids' numbers, each row's together
    std::vector<std::string> other_ids_;  // by number
    std::unordered_map<std::string, std::uint32_t> numbers_;
};

}  // namespace brevonix::vault
