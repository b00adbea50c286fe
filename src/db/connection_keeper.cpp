#include "db/connection_keeper.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

namespace brevonix::db {

std::int64_t data_version(SQLite::Database& db) { return db.execAndGet("PRAGMA data_version").getInt64(); }

unsigned burst_workers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

unsigned range_workers() {
    constexpr unsigned kMaxRangeWorkers = 4;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(cores / 2, 1u, kMaxRangeWorkers);
}

std::string file_identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

ConnectionKeeper::ConnectionKeeper(std::size_t max_idle, Opener open) : max_idle_(max_idle), open_(std::move(open)) {}

ConnectionKeeper& ConnectionKeeper::readers() {
    // The colour readers of one search (one per core, at most eight) with the walkers of its
    // list's order, or the range readers and the reader of titles and tags of a free-text
    // search; about 2 MB of page cache each at most. Never destroyed: a lease may end on a
    // thread still running while the process exits.
    static auto* connections = new ConnectionKeeper(12);
    return *connections;
}

ConnectionKeeper::Lease::~Lease() {
    if (owner_ && conn_) owner_->give_back(*this);
}

ConnectionKeeper::Lease ConnectionKeeper::lend(const std::string& path) {
    Lease lease;
    lease.owner_ = this;
    lease.path_ = path;
    lease.file_id_ = file_identity(path);
    std::vector<Idle> stale;
    {
        std::lock_guard lock(mu_);
        for (auto it = idle_.end(); it != idle_.begin();) {
            --it;
            if (it->path != path) continue;
            if (it->file_id != lease.file_id_ || lease.file_id_.empty()) {
                stale.push_back(std::move(*it));
                it = idle_.erase(it);
            } else if (!lease.conn_) {
                lease.conn_ = std::move(it->conn);
                it = idle_.erase(it);
            }
        }
    }
    stale.clear();  // closed outside the lock
    if (!lease.conn_) {
        lease.conn_ = open_ ? open_(path)
                            : std::make_unique<SQLite::Database>(path, SQLite::OPEN_READONLY | SQLITE_OPEN_NOMUTEX, 5000);
        // An opener that created or set up the file: the file as it stands now.
        if (lease.file_id_.empty()) lease.file_id_ = file_identity(path);
    }
    // A file that has no identity even now cannot be checked later.
    if (lease.file_id_.empty()) lease.owner_ = nullptr;
    return lease;
}

void ConnectionKeeper::give_back(Lease& lease) {
    // A connection left inside a read (a statement not finished) is not kept.
    if (sqlite3_get_autocommit(lease.conn_->getHandle()) == 0 || sqlite3_next_stmt(lease.conn_->getHandle(), nullptr))
        return;
    std::vector<Idle> dropped;
    {
        std::lock_guard lock(mu_);
        idle_.push_back({std::move(lease.path_), std::move(lease.file_id_), std::move(lease.conn_)});
        while (idle_.size() > max_idle_) {
            dropped.push_back(std::move(idle_.front()));
            idle_.erase(idle_.begin());
        }
    }
}

std::size_t ConnectionKeeper::idle_count() const {
    std::lock_guard lock(mu_);
    return idle_.size();
}

void ConnectionKeeper::clear() {
    std::vector<Idle> all;
    {
        std::lock_guard lock(mu_);
        all.swap(idle_);
    }
}

bool run_beside_readers(const std::string& path,
                        const std::vector<std::function<void(SQLite::Database&)>>& on_readers,
                        const std::function<void()>& here) {
    std::atomic<bool> failed{false};
    auto on_reader = [&](const std::function<void(SQLite::Database&)>& fn) {
        try {
            ConnectionKeeper::readers().run_on(path, fn);
        } catch (...) {
            failed = true;
        }
    };
    {
        std::vector<std::jthread> threads;
        threads.reserve(on_readers.size());
        for (const auto& fn : on_readers) {
            try {
                threads.emplace_back(on_reader, std::cref(fn));
            } catch (const std::system_error&) {
                on_reader(fn);
            }
        }
        try {
            here();
        } catch (...) {
            failed = true;
        }
    }  // joins
    return !failed;
}

}  // namespace brevonix::db
