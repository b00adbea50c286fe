#pragma once
// The only way to reach a vault's index: an operation opens its own connection and drops it
// when done, or leases one from the process's pool and gives it back. The first open of an
// index file in the process also creates or completes its schema and fills the precomputed
// columns; later opens only connect.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <string_view>

#include "db/connection_keeper.h"

namespace brevonix::db {

// A ready read-write connection to the vault's `index.db` (db/cache_dir.h), with foreign
// keys, a 5 s busy timeout, synchronous NORMAL, a 32,000 KiB page cache, in-memory
// temporary tables and recursive triggers. Throws AppError naming the failed step
// ("Failed to open SQLite index.db: {}", ...). A cache folder left inside the vault by an
// older layout is moved out first.
SQLite::Database open_vault_db(const std::filesystem::path& vault_root);

// While it lives, the connection keeps its temporary storage in files (spilled from memory
// beyond a small size) for the transactions it begins meanwhile; the connections' own setting
// keeps it in memory. For a transaction that rewrites a whole library: the old content of each
// page a statement or savepoint reuses is kept until that statement or savepoint ends, which
// in memory is gigabytes for a large library. A connection with temporary tables or triggers
// keeps its setting (a change would discard them). Throws AppError.
class TemporaryStorageInFiles {
public:
    explicit TemporaryStorageInFiles(SQLite::Database& db);
    ~TemporaryStorageInFiles();
    TemporaryStorageInFiles(const TemporaryStorageInFiles&) = delete;
    TemporaryStorageInFiles& operator=(const TemporaryStorageInFiles&) = delete;

private:
    SQLite::Database& db_;
    bool switched_ = false;
};

// A connection lent for one operation: commands that run often (the gallery's pages, the media
// route, the overview) take one instead of opening their own, so that the page cache of a
// connection outlives the operation. It is the caller's alone until the lease ends; it then
// goes back to the process's pool (db/connection_keeper.h) unless a transaction or a statement
// is still open, or the index file changed meanwhile (deleted, replaced or emptied), in which
// case it is closed. Leasing does what `open_vault_db` does (folders, legacy move, set-up at the
// first open) whenever no idle connection of the same file is left.
using PooledDb = ConnectionKeeper::Lease;
PooledDb lease_vault_db(const std::filesystem::path& vault_root);

// Closes the idle connections (at shutdown, or for a test that must see the file unused).
void close_idle_connections() noexcept;

// Steps of the first open, public for their tests.

// Adds the column with ALTER TABLE unless the table already has it. Throws AppError:
// SQLite's text when the table information cannot be read, "Failed migrating {}.{}: {}"
// when the column cannot be added.
void ensure_column_exists(SQLite::Database& db, std::string_view table, std::string_view column,
                          std::string_view declaration);

// Creates `assets_fts`, `asset_texts` and their triggers, or recreates and refills them when the
// stored definition is an older one (the text moves out of the asset rows then). Throws AppError.
void ensure_fts_with_title(SQLite::Database& db);

// Creates the catalogue totals index, and the lineage family summary with its triggers; a
// summary table that did not exist yet is filled from the assets. Throws AppError.
void ensure_catalogue_summaries(SQLite::Database& db);

// Fill `color_family` and the Oklab columns of rows that have a dominant colour but lack
// them, and the file name and media type of rows that lack them or carry only a coarse kind.
// Both walk every matching row once; failures are skipped, never reported.
void backfill_precomputed_colors(SQLite::Database& db) noexcept;
void backfill_legacy_multimodal_columns(SQLite::Database& db) noexcept;

}  // namespace brevonix::db
