#pragma once
// The index prepared for the rebuild's bulk write, inside its write transaction: what SQLite
// would otherwise keep up to date row by row (secondary indexes, the full-text index, the
// lineage family summary) is set aside while the rows are written and made again in one pass
// each afterwards. Everything happens in the caller's transaction, so a failure rolls it back
// with the rows and the index is as it was.
#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/full_text_fill.h"

namespace brevonix::vault {

struct RebuildTimings;
class SummaryMirror;

class BulkLoad {
public:
    // Drops the row-by-row triggers and the secondary indexes of the tables the rebuild fills,
    // and gives the connection a larger page cache. Call inside the write transaction.
    // With `spool_full_text`, the rows' indexed text is copied aside as they are written (see
    // `row_written`), so that the full-text workers need nothing of the connection later.
    // With `sort_on_helpers`, the indexes' keys are sorted in short runs on SQLite's helper
    // threads (for a table larger than the page cache).
    explicit BulkLoad(SQLite::Database& db, bool spool_full_text = false, bool sort_on_helpers = false);
    // Puts the connection's page cache back (the schema comes back with finish() or with the
    // transaction's rollback).
    ~BulkLoad();
    BulkLoad(const BulkLoad&) = delete;
    BulkLoad& operator=(const BulkLoad&) = delete;

    // After each row written to `assets` (and its text to `asset_texts`), with its rowid and
    // indexed values: copied aside, when spooling.
    void row_written(std::int64_t rowid, const db::FullTextValues& values) {
        if (spool_) spool_->add(rowid, values);
    }

    // After the rows: the indexes, the triggers, the full-text index and the family summary.
    // With `full_text_workers`, the full-text index is tokenised on that many threads while
    // the indexes are made (from the spool when it holds every row, else from rows read here
    // between the indexes); with none, by FTS5 itself on this thread. With `mirror`, the family
    // summary, picks and kept totals are taken from it, unless it failed.
    void finish(RebuildTimings& timings, unsigned full_text_workers = 0, SummaryMirror* mirror = nullptr);

private:
    SQLite::Database& db_;
    std::vector<std::string> triggers_;
    bool refill_colours_ = false;
    std::vector<std::string> indexes_;
    // Name and statement of the indexes made after the family summary is filled.
    std::vector<std::pair<std::string, std::string>> lineage_indexes_;
    long long cache_size_ = 0;
    bool sort_on_helpers_ = false;
    std::optional<db::FullTextSpool> spool_;
};

}  // namespace brevonix::vault
