#pragma once
// Rebuilding the index from the sidecars. The `meta.json` files are the truth; the index's
// asset rows, their links, edges and conversations are thrown away and made again from them.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "vault/rebuild_thumbnails.h"

namespace brevonix::vault {

// Where the time of one rebuild went, for the benchmark.
struct RebuildTimings {
    double collect_seconds = 0;    // walking `assets`, reading and parsing every sidecar, ordering
    double thumbnail_seconds = 0;  // making the missing thumbnails
    double database_seconds = 0;   // the statements of the write transaction and its commit
    double database_cpu_seconds = 0;  // the same, in CPU time of the calling thread
};

// Reads every sidecar under `assets` (unreadable ones skipped), makes the missing image
// thumbnails, then in one write transaction empties the asset tables and conversations and
// writes one row per sidecar whose stored file exists inside the vault, in ascending
// `source_created_at` (the later of two sidecars with one id wins), with its tags, project
// links and conversation, followed by the lineage edges of every parsed sidecar (edges to
// missing assets are dropped). A sidecar whose folder still holds the ingest's pending
// marker counts only when the index already has its row (its ingest committed). Returns the number of rows written. Throws AppError with the
// database's text; the index is then exactly as it was before the call.
//
// With `thumbnails_later`, no thumbnail is made: the rows are written without the missing ones
// and their jobs are handed back, to be made by make_thumbnails_in_background.
std::uint64_t rebuild_index_from_disk(const std::filesystem::path& vault_root, SQLite::Database& db,
                                      RebuildTimings* timings = nullptr,
                                      std::vector<ThumbnailJob>* thumbnails_later = nullptr);

}  // namespace brevonix::vault
