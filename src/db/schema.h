#pragma once
// The layout of `index.db`: eleven tables, seven plain indexes, the columns added to the
// tables since their first form, thirteen composite indexes, the extracted-text table and the
// full-text table over it with their triggers, the colour table with its triggers, the catalogue totals index, the lineage family summary with its triggers
// and the partial indexes of the start-up backfills. The database records no schema version; every step here is idempotent and the
// opener (db/open.h) applies them in order at the first open of a file in a process.
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace brevonix::db::schema {

// A new file's page size: an asset row with its extracted text fills most of a 4 KiB page, so
// at 16 KiB a page holds several and the scans that make the indexes and the kept totals read
// far fewer pages. SQLite applies it only to a file without pages; an existing index keeps its own.
inline constexpr std::string_view kNewFilePageSize = "PRAGMA page_size = 16384;";
// Kept in the file once set; it cannot change inside a transaction, so it runs on its own.
inline constexpr std::string_view kJournalModeWal = "PRAGMA journal_mode = WAL;";

// The eleven tables and their seven plain indexes, all "IF NOT EXISTS".
extern const std::string_view kTableBatch;

struct AddedColumn {
    std::string_view table;
    std::string_view column;
    std::string_view declaration;
};

// In the order they were introduced, so a new database ends with them in this order.
extern const std::array<AddedColumn, 28> kAddedColumns;

// Created after the column additions: several of them name added columns.
extern const std::string_view kCompositeIndexBatch;

// Drops `assets_fts` and the triggers that keep it, and creates `asset_texts` (each asset's
// extracted text) if missing.
extern const std::string_view kTextTableBatch;
// The text an older index kept in `assets.extracted_text`, for the rows with rowids in
// (?1, ?2]: copied into `asset_texts`, then cleared from the rows.
extern const std::string_view kCopyTexts;
extern const std::string_view kClearCopiedTexts;
// After the two above: recreates `assets_fts` over both tables, empty, with the triggers that
// keep it; the opener fills it.
extern const std::string_view kFullTextBatch;

// The narrow `asset_colours` table and the triggers that keep it equal to `assets`; all
// "IF NOT EXISTS".
extern const std::string_view kColourTableBatch;
// Refills `asset_colours` from `assets`: for a table or trigger that was missing until now.
extern const std::string_view kColourTableFill;

// A covering index over the columns the catalogue totals count by.
extern const std::string_view kCatalogueIndexBatch;

// `lineage_families`: one row per lineage family with at least two live members (live:
// is_archived = 0 and asset_kind not 'annotation_ref'), with what the chain header list sorts,
// counts and filters by. Kept current by triggers on `assets` and `asset_projects`; created and
// filled from the assets when an index lacks it.
extern const std::string_view kLineageFamilyTable;
// Empties the table and refills it from the assets.
std::string lineage_family_fill();
// The families in the chain header list's order, with what its summary reads of each, and the
// covering index that gives them in that order without sorting.
extern const std::string_view kLineageFamilySummarySelect;
extern const std::string_view kLineageFamilyOrderIndex;

// Media kinds whose stored type the start-up media backfill cannot change: every pairing of one
// of the MIME types with a file name ending in "." and one of the extensions infers `media_type`
// again (or, for documents and code, nothing more specific).
struct SettledMediaKind {
    std::string_view media_type;
    std::span<const std::string_view> mimes;
    std::span<const std::string_view> exts;
};
std::span<const SettledMediaKind> settled_media_kinds();

// The rows each start-up backfill looks at, as SQL conditions over `assets`. Each backfill's
// select repeats its condition word for word, so that it reads the partial index of the same
// condition (kept by SQLite at every write) instead of the whole table.
extern const std::string_view kColourBackfillCondition;
// The rows a stored file name or media kind may still change for, minus settled kinds with a
// file name.
const std::string& media_backfill_condition();
// The two partial indexes, "IF NOT EXISTS".
const std::string& backfill_index_batch();
// The backfills' selects: ?1 is the rowid the walk has passed, ?2 the batch size. They read their
// partial index and sort its few rows rather than walk the table in rowid order.
const std::string& colour_backfill_select();
const std::string& media_backfill_select();
// The triggers that recompute a family at every write to its members or their project links.
std::string lineage_family_triggers();

}  // namespace brevonix::db::schema
