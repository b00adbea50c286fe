#pragma once
// Totals the overview and the first gallery page read instead of counting every asset: live
// assets by favourite, archive state, size, provider, media type, conversation, category,
// project and tag, the unassigned ones, the lineage families, and the asset that stands for
// each lineage in collapsed lists (`lineage_picks`, with an index in the gallery's newest-first
// order). Triggers keep them equal to the rows on every write path; a refill recomputes them
// from the rows in one pass.
#include <SQLiteCpp/Database.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brevonix::db {

// The triggers on `assets`, its link tables and the lineage families that fire once per row written;
// a bulk writer (the rebuild) drops them while it writes and calls `refill_kept_totals` after.
extern const std::array<const char*, 18> kKeptTotalRowTriggers;

// Creates the tables, their index and every trigger where any is missing, and then fills the
// tables from the rows (an index written by an older version has none of them). Call inside the
// set-up's write transaction.
void ensure_kept_totals(SQLite::Database& db);

// Recomputes every total and pick from the rows and (re)creates the triggers. Opens no
// transaction of its own. Throws SQLite::Exception.
void refill_kept_totals(SQLite::Database& db);

// As `refill_kept_totals`, with the totals and picks taken as they are from `from`, another
// database whose `refill_kept_totals` filled them from the same rows.
void copy_kept_totals(SQLite::Database& db, SQLite::Database& from);

// One scalar total (kinds: live, favorite, archived, bytes, conversations, unassigned,
// families, picks); nullopt when it has no row. Throws SQLite::Exception.
std::optional<std::int64_t> read_kept_total(SQLite::Database& db, std::string_view kind);

// The same, nullopt also when it cannot be read.
std::optional<std::int64_t> kept_total(SQLite::Database& db, std::string_view kind) noexcept;

// The keyed totals of `kind` (provider, media, category, project, tag) above zero, by their
// text key. Throws SQLite::Exception.
std::map<std::string, std::int64_t> kept_totals_by_key(SQLite::Database& db, std::string_view kind);

}  // namespace brevonix::db
