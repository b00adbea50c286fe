#pragma once
// Rebuilding the index from the sidecars. The `meta.json` files are the truth; the index's
// asset rows, their links, edges and conversations are thrown away and made again from them.
#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "vault/rebuild_thumbnails.h"

namespace brevonix::vault {

// Where the time of one rebuild went, for the benchmark.
struct RebuildTimings {
    double collect_seconds = 0;       // walking `assets`, reading and parsing every sidecar, ordering
    double thumbnail_seconds = 0;     // making the missing thumbnails
    double database_seconds = 0;      // the statements of the write transaction and its commit
    double database_cpu_seconds = 0;  // the same, in CPU time of the calling thread
    // Parts of the database phase.
    double rows_seconds = 0;          // the asset rows with their links, read again in ordered batches
    double rows_waiting_seconds = 0;  // of which the writer waited for the readers
    double links_seconds = 0;         // the rows' tag and project links, written after them in key order
    double edges_seconds = 0;
    double indexes_seconds = 0;    // the secondary indexes made again over the written rows
    double full_text_seconds = 0;  // the full-text index filled in one pass
    // Of the full-text fill on several threads: from the workers' start to the last one done,
    // beside the indexes and the families.
    double full_text_tokenising_seconds = 0;
    double families_seconds = 0;   // the lineage family summary, kept totals and picks filled in one pass
    double commit_seconds = 0;
    bool rollback_journal = false;  // written with a rollback journal (RebuildBatching::sole_connection)
    // The full-text workers read the rows' text copied aside while the rows were written (not
    // when a row was replaced after its copy, by a second sidecar of one asset, say).
    bool full_text_spooled = false;
    // The family summary, picks and kept totals were taken from the mirror (SummaryMirror).
    bool summaries_mirrored = false;
    double mirror_waiting_seconds = 0;  // the writer waited for the mirror, rows and summaries
};

// How the rows are read again for writing: `rows_per_batch` sidecars per batch, at most
// `batches_ahead` batches read ahead of the writer, on `threads` threads (0: the machine's
// cores, at most eight; the first reading of the sidecars then uses twice as many). Memory is
// bounded by the batches, not by the vault.
struct RebuildBatching {
    std::size_t rows_per_batch = 256;
    std::size_t batches_ahead = 0;  // 0: four per thread
    unsigned threads = 0;
    // From this many rows, the full-text index is tokenised on the same threads.
    std::size_t parallel_full_text_from = 20'000;
    // The caller's connection is the only one to the index (the first open of a vault, before
    // anything else reads it). The rebuild then writes with a rollback journal instead of the
    // write-ahead log: every page it writes lands in the file once, and reading the table
    // again for its indexes does not look each page up in a log that holds the whole new
    // index. The write-ahead log is put back after the commit or the rollback. When another
    // connection has the index open after all, the rebuild keeps the log, as without it.
    bool sole_connection = false;
    // From this many rows, the secondary indexes' keys and the kept totals' groupings are sorted
    // in short runs on SQLite's helper threads. A smaller table fits the rebuild's page cache,
    // which the short runs give up: at 100,000 rows the indexes took a second longer that way,
    // each one reading the table from the file again.
    std::size_t sort_on_helpers_from = 250'000;
    // From this many rows, the lineage family summary, the picks and the kept totals are worked
    // out on a thread of their own from a copy of the rows, while the index's connection makes
    // its indexes.
    std::size_t mirror_summaries_from = 50'000;
};

// Reads every sidecar under `assets` (unreadable ones skipped), makes the missing image
// thumbnails, then in one write transaction empties the asset tables and conversations and
// writes one row per sidecar whose stored file exists inside the vault, in ascending
// `source_created_at` (the later of two sidecars with one id wins), with its tags, project
// links and conversation, followed by the lineage edges of every parsed sidecar (edges to
// missing assets are dropped). A sidecar whose folder still holds the ingest's pending
// marker counts only when the index already has its row (its ingest committed). Returns the
// number of rows written. Throws AppError with the database's text; the index is then exactly
// as it was before the call.
//
// The sidecars are read twice: once to order them, then in batches for their rows. One that
// can no longer be read the second time, or that names another id by then, changed during the
// rebuild and is left out; the next rebuild or health check finds it.
//
// With a rollback journal (`RebuildBatching::sole_connection`), a reader that opens the index
// during the write waits for the commit or gets a busy error, instead of seeing the old library.
//
// With `thumbnails_later`, no thumbnail is made: the rows are written without the missing ones,
// and their jobs are handed to it once the sidecars are read, before any row is written, so
// that the thumbnails can be made beside the rows (by make_thumbnails_in_background, whose
// rows the caller holds until the rebuild has returned: BackgroundThumbnailRowsHeld).
using ThumbnailsLater = std::function<void(std::vector<ThumbnailJob>)>;
std::uint64_t rebuild_index_from_disk(const std::filesystem::path& vault_root, SQLite::Database& db,
                                      RebuildTimings* timings = nullptr, const ThumbnailsLater& thumbnails_later = {},
                                      const RebuildBatching& batching = {});

}  // namespace brevonix::vault
