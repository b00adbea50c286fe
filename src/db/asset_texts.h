#pragma once
// Each asset's extracted text lives in `asset_texts`, keyed by the asset's rowid, beside its
// narrow row in `assets` (db/schema.h). Every writer of a text goes through here; readers
// join the table, or take `kExtractedTextOfA` for an asset row named `a`.
#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>
#include <string_view>

namespace brevonix::db {

// The extracted text of the asset row aliased `a` in a query, NULL when it has none.
inline constexpr std::string_view kExtractedTextOfA =
    "(SELECT t.extracted_text FROM asset_texts t WHERE t.asset_rowid = a.rowid)";

// Sets the text of the asset `asset_id`, or removes it when `text` is nothing. The full-text
// index follows through the table's triggers. Nothing happens for an id without a row.
// Throws SQLite::Exception.
void set_extracted_text(SQLite::Database& db, std::string_view asset_id, const std::optional<std::string>& text);

}  // namespace brevonix::db
