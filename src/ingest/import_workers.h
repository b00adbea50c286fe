#pragma once
// The worker pool every import of many items runs on: the local files, a watch folder's batch,
// another library's items. Each worker takes the next item until none is left, the import is
// cancelled, or one item's work throws; the files and sidecars the workers store reach the disk
// in shared flushes and their rows the index in shared transactions, each worker on an index
// connection of its own and with the vault's manifest read once while it stays unchanged.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "common/group_flush.h"
#include "db/group_commit.h"
#include "db/open.h"
#include "db/statement_cache.h"
#include "ingest/local_import.h"
#include "ingest/manifest_reads.h"

namespace brevonix::vault {

// How many workers take `items` items: one when `in_order`, else `control.workers` (0: one per
// core, at most kMaxImportWorkers), never more than there are items, and at least one.
inline unsigned import_worker_count(const ImportControl& control, std::size_t items, bool in_order = false) {
    if (in_order) return 1;
    unsigned n = control.workers;
    if (n == 0) n = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxImportWorkers);
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(n, items)));
}

// Runs `take(db, i)` for the items i of [0, count) on `workers` threads (the calling thread
// with `first`, the others with connections they open), and `after_take(i)` after each take
// that returned. The first exception, of a take or of opening a connection, stops every
// worker after its current item and is rethrown once all have ended; a cancel stops them
// likewise, leaving the items not taken untouched. What the workers wrote is flushed to disk
// before the call returns.
template <class Take, class AfterTake>
void run_import_workers(const std::filesystem::path& vault_root, SQLite::Database& first, std::size_t count,
                        unsigned workers, const ImportControl& control, Take&& take, AfterTake&& after_take) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::exception_ptr fatal;
    auto fail = [&] {
        std::lock_guard lock(mu);
        if (!fatal) fatal = std::current_exception();
        stop = true;
    };
    auto cancelled = [&] { return control.cancel && control.cancel->load(std::memory_order_relaxed); };
    media::GroupFlush group(vault_root);
    db::GroupCommit commits;
    auto work = [&](SQLite::Database& db) {
        const media::DeferredFlushScope deferred(&group);
        const db::GroupCommitScope committed(&commits);
        db::StatementCache statements(db);
        const db::StatementCacheScope prepared(&statements);
        ManifestReadsMemo manifest;
        const ManifestReadsScope read_once(&manifest);
        while (!stop.load(std::memory_order_relaxed) && !cancelled()) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                take(db, i);
            } catch (...) {
                fail();
                return;
            }
            after_take(i);
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers > 0 ? workers - 1 : 0);
    for (unsigned w = 1; w < workers; ++w)
        threads.emplace_back([&] {
            try {
                SQLite::Database db = db::open_vault_db(vault_root);
                work(db);
            } catch (...) {
                fail();
            }
        });
    work(first);
    for (auto& t : threads) t.join();
    if (fatal) std::rethrow_exception(fatal);
    group.flush();
}

}  // namespace brevonix::vault
