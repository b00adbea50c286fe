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

#include "models/asset_meta.h"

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

// The statement that writes one asset row; the rebuild replaces a row of the same id. Its
// values are numbered by column as they were when the row held its extracted text too: ?30,
// that text's, is not used (the text goes to `asset_texts`).
extern const char* const kInsertAssetRow;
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

}  // namespace brevonix::vault
