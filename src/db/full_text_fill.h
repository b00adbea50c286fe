#pragma once
// Fills the full-text index of `assets` on several threads. FTS5 tokenises on the thread of
// the statement that writes it, and filling a large library's index that way is most of a
// rebuild's time. Here each worker tokenises a share of the rows into a full-text table of the
// same definition in a scratch database of its own, merges its share into one segment, and the
// segments are then moved into `assets_fts`: the same pages FTS5 would have written, under new
// segment numbers, with the per-row sizes and the column totals. Everything written to the
// index happens on the caller's connection, inside its write transaction.
//
// The move relies on the on-disk form of FTS5's index (the structure and averages records and
// the segment page numbering) of the linked SQLite. The filler checks what it reads against
// that form and refuses anything else, leaving the index empty; the caller then fills it the
// plain way ('rebuild').
#include <SQLiteCpp/Database.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace brevonix::db {

struct FullTextFillOptions {
    unsigned workers = 4;
    std::size_t rows_per_batch = 256;
    // Pending terms each worker holds in memory before FTS5 writes them out as a segment. At
    // 8 MiB a million-asset rebuild peaked some 50 MB lower than at 16 MiB, as fast.
    std::int64_t hash_bytes = 8LL * 1024 * 1024;
    // Batches read ahead for one worker: with work between the reads (see `feed`), enough to
    // keep the worker busy while that work runs.
    std::size_t batches_queued = 4;
};

// The indexed values of one row as `assets` and `asset_texts` hold them: its title,
// user_prompt, revised_prompt, thread_context and notes, and its extracted_text; nothing for
// NULL.
using FullTextValues = std::array<std::optional<std::string_view>, 6>;

// The indexed columns of `assets` copied aside by the writer of the rows as it writes them, so
// that a filler's workers can tokenise them later without the connection (which is then busy
// making the table's other indexes). The copy goes to an unnamed scratch file in rowid order;
// the file is written on a thread of the spool's own.
class FullTextSpool {
public:
    // The file is made in `scratch_dir` and unlinked at once; a spool that cannot make it copies
    // nothing and is declined by `FullTextFiller::feed`. The rows go to the writing thread in
    // chunks of about `chunk_bytes`, a few chunks at a time.
    explicit FullTextSpool(const std::filesystem::path& scratch_dir, std::size_t chunk_bytes = 1 << 20);
    ~FullTextSpool();
    FullTextSpool(FullTextSpool&&) noexcept;
    FullTextSpool& operator=(FullTextSpool&&) = delete;

    // Copies the row just written under `rowid`, above every rowid added before. While
    // spooling, rows may only be added (INSERT OR REPLACE included) and the indexed values of a
    // row never changed. A row deleted after its copy (replaced, say) makes the spool stale,
    // which the filler finds out by the count and declines.
    void add(std::int64_t rowid, const FullTextValues& values);

private:
    friend class FullTextFiller;
    struct State;
    std::unique_ptr<State> state_;
};

class FullTextFiller {
public:
    // Scratch databases are made in `scratch_dir` (the index's folder) under the temporary
    // prefix, so that a crash leaves nothing the next start's sweep does not remove.
    FullTextFiller(SQLite::Database& db, std::filesystem::path scratch_dir, FullTextFillOptions options = {});
    // Stops and joins the workers and removes the scratch databases.
    ~FullTextFiller();
    FullTextFiller(const FullTextFiller&) = delete;
    FullTextFiller& operator=(const FullTextFiller&) = delete;

    // Empties the index and hands every row of `assets` to the workers, on this thread. They go
    // on after it returns, while the caller uses the connection for other work. False when the
    // full-text table is not the one this filler knows (left untouched) or, once emptied, its
    // records are not in the expected form (left empty).
    //
    // `meanwhile`, when given, is the caller's other work on the connection, one piece a call:
    // whenever every worker's queue is full, it is called instead of waiting, and returns false
    // once it has nothing left (then the feed waits as without it). What it throws ends the
    // feed.
    bool feed(const std::function<bool()>& meanwhile = {});

    // As `feed`, from the rows a spool copied aside: the workers read the spool's file
    // themselves, and this returns as soon as they are started, leaving the connection to the
    // caller. False, with nothing touched, when the spool does not hold exactly the rows of
    // `assets` (a write to its file failed, a row was replaced after its copy) or the full-text
    // table is not the one this filler knows: then `feed` can be called instead.
    bool feed(FullTextSpool&& spool);

    // Waits for the workers and moves their segments into the index. On failure (a worker's
    // error, a scratch index of an unexpected form) the index is left empty and this throws.
    void finish();

    // Rows handed to the workers.
    std::uint64_t rows() const;
    // After finish(): from the workers' start to the end of the last one's work.
    double tokenising_seconds() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace brevonix::db
