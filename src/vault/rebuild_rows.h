#pragma once
// The asset rows of an index rebuild, prepared from the parsed sidecars on the reading
// threads and kept compactly until the writing thread binds them: a vault of many assets is
// held as its rows' values, not as its parsed sidecars.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

private:
    void bind_row(sqlite3_stmt* st, const AssetRow& row, const std::optional<std::string>& project,
                  const std::optional<std::string>& category, const std::optional<std::string>& conversation,
                  const std::optional<std::string>& thumb);

    sqlite3* db_;
    db::RawRows insert_;
    db::RawRows replace_;
};

}  // namespace brevonix::vault
