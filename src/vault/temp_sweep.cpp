#include "vault/temp_sweep.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include <SQLiteCpp/Statement.h>

#include "db/cache_dir.h"
#include "db/open.h"
#include "db/vault_log.h"
#include "ingest/ingest_core.h"
#include "models/asset_meta.h"
#include "models/vault_paths.h"
#include "platform/trash.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

// One worker thread for the whole process, started at the first sweep. It is never joined:
// the process may end while it walks (the walk touches nothing but its own state and the file
// system), and its state is never destroyed, so it cannot outlive what it uses.
class SweepWorker {
public:
    static SweepWorker& instance() {
        static SweepWorker* worker = new SweepWorker;
        return *worker;
    }

    void queue(fs::path vault_root) {
        std::lock_guard lock(mutex_);
        for (const auto& waiting : queue_)
            if (waiting == vault_root) return;
        if (!started_) {
            std::thread([this] { run(); }).detach();
            started_ = true;
        }
        queue_.push_back(std::move(vault_root));
        ++queued_;
        changed_.notify_all();
    }

    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ == queued_; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return !queue_.empty(); });
            {
                const fs::path root = std::move(queue_.front());
                queue_.pop_front();
                lock.unlock();
                try {
                    remove_stale_vault_temp_files(root);
                } catch (const std::exception&) {
                    // Out of memory: the files stay until the next open.
                }
            }
            // Everything of the sweep is released before it is reported finished: a waiter may
            // fork next, and a child must not inherit the allocator in the middle of a free.
            lock.lock();
            ++finished_;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<fs::path> queue_;
    std::uint64_t queued_ = 0;
    std::uint64_t finished_ = 0;
    bool started_ = false;
};

// Clears the asset folders among `marked` (folders holding an old pending marker) that have
// no sidecar and whose asset has no row in the index: an ingest killed before it wrote its
// sidecar. A file it had already stored is moved to the Trash, never deleted (it may be the
// only copy of a handed-over download), and the vault log names it; then the marker and the
// folder go. Only folders three levels below "assets" (year, month, id) count; a folder that
// holds anything else, or whose file cannot be moved, stays as it is.
std::size_t clear_abandoned_ingest_folders(const fs::path& vault_root, const std::vector<fs::path>& marked) {
    const fs::path assets = vault_root / "assets";
    std::vector<fs::path> asset_folders;
    for (const fs::path& folder : marked) {
        const fs::path rel = folder.lexically_relative(assets);
        if (std::distance(rel.begin(), rel.end()) == 3 && is_lexically_below(assets, folder) &&
            rel.begin()->native() != ".." && !fs::exists(fs::symlink_status(folder / models::kSidecarFileName)))
            asset_folders.push_back(folder);
    }
    if (asset_folders.empty()) return 0;
    std::size_t removed = 0;
    std::vector<std::string> notes;
    try {
        db::PooledDb db = db::lease_vault_db(vault_root);
        SQLite::Statement row(*db, "SELECT 1 FROM assets WHERE id = ?1");
        for (const fs::path& folder : asset_folders) {
            row.reset();
            row.bind(1, folder.filename().native());
            if (row.executeStep()) continue;  // the index knows it: the health check judges
            std::error_code ec;
            std::vector<fs::path> stored;
            bool only_files = true;
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                if (it->path().filename() == kIngestPendingMarker) continue;
                if (it->symlink_status(ec).type() == fs::file_type::regular) stored.push_back(it->path());
                else only_files = false;
            }
            if (ec || !only_files) continue;
            bool kept = false;
            for (const fs::path& file : stored) {
                const std::string rel = file.lexically_relative(vault_root).generic_string();
                try {
                    watch_folders::move_file_to_system_trash(file);
                    notes.push_back(fmt::format("{}: an import stopped before its record was written; "
                                                "the file was moved to the Trash",
                                                rel));
                } catch (const std::exception& e) {
                    kept = true;
                    notes.push_back(fmt::format("{}: an import stopped before its record was written; "
                                                "the file stays in the vault ({})",
                                                rel, e.what()));
                }
            }
            if (kept) continue;
            fs::remove(folder / kIngestPendingMarker, ec);
            if (!ec && fs::remove(folder, ec) && !ec) ++removed;
        }
    } catch (const std::exception&) {
        // Without a readable index nothing is judged abandoned; the next open tries again.
    }
    if (!notes.empty()) append_to_vault_log(vault_root, "import", notes);
    return removed;
}

}  // namespace

std::size_t remove_stale_vault_temp_files(const fs::path& vault_root, std::int64_t older_than_unix_ns,
                                          const std::atomic<bool>* stop) {
    std::vector<fs::path> marked;
    std::size_t removed =
        media::remove_stale_temp_files(vault_root, older_than_unix_ns, stop, kIngestPendingMarker, marked);
    removed += clear_abandoned_ingest_folders(vault_root, marked);
    // The fallback cache folder lies inside the vault and has been swept with it.
    fs::path cache;
    try {
        cache = db::local_cache_dir(vault_root);
    } catch (const std::exception&) {
        return removed;
    }
    if (!is_lexically_below(vault_root, cache))
        removed += media::remove_stale_temp_files(cache, older_than_unix_ns, stop);
    return removed;
}

void sweep_stale_temp_files_in_background(const fs::path& vault_root) {
    try {
        SweepWorker::instance().queue(vault_root);
    } catch (const std::exception&) {
        // No thread to be had: the files stay until the next open.
    }
}

void wait_for_background_temp_sweeps() { SweepWorker::instance().wait(); }

}  // namespace brevonix::vault
