/*
 * Writes or removes one asset's extracted text in a single statement that looks up the asset's
 * rowid from its id.
 */
#include "db/asset_texts.h"

#include <SQLiteCpp/Statement.h>

#include "db/statement_cache.h"

namespace brevonix::db {

void set_extracted_text(SQLite::Database& db, std::string_view asset_id, const std::optional<std::string>& text) {
    if (text) {
        // An unknown id makes the SELECT yield no row, so nothing is inserted. The last WHERE
        // skips the update when the stored text is already equal, so no update trigger runs for
        // it.
        ReusableStatement put(db,
                              "INSERT INTO asset_texts (asset_rowid, extracted_text) SELECT rowid, ?2 FROM assets "
                              "WHERE id = ?1 ON CONFLICT(asset_rowid) DO UPDATE SET extracted_text = "
                              "excluded.extracted_text WHERE extracted_text IS NOT excluded.extracted_text");
        put->bind(1, std::string(asset_id));
        put->bind(2, *text);
        put->exec();
    } else {
        SQLite::Statement drop(db,
                               "DELETE FROM asset_texts WHERE asset_rowid = (SELECT rowid FROM assets WHERE id = ?1)");
        drop.bind(1, std::string(asset_id));
        drop.exec();
    }
}

}  // namespace brevonix::db
