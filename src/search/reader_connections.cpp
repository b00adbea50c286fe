#include "search/reader_connections.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace brevonix::db {

namespace {

// The file at `path` now, as device and inode; empty when there is none. While a kept
// connection holds its file open, that inode cannot be given to another file, so a different
// answer means the path names another file.
std::string file_identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

ReaderConnections::ReaderConnections(std::size_t max_idle) : max_idle_(max_idle) {}

ReaderConnections& ReaderConnections::shared() {
    // Four range readers and the reader of titles and tags of one search, with room for a
    // second index (a vault switch); about 2 MB of page cache each at most.
    static ReaderConnections connections(8);
    return connections;
}

ReaderConnections::Lease::~Lease() {
    if (owner_ && conn_) owner_->give_back(*this);
}

ReaderConnections::Lease ReaderConnections::lend(const std::string& path) {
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
    if (!lease.conn_)
        lease.conn_ = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READONLY | SQLITE_OPEN_NOMUTEX, 5000);
    // A file that was not there before the open has no identity to check later.
    if (lease.file_id_.empty()) lease.owner_ = nullptr;
    return lease;
}

void ReaderConnections::give_back(Lease& lease) {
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

std::size_t ReaderConnections::idle_count() const {
    std::lock_guard lock(mu_);
    return idle_.size();
}

void ReaderConnections::clear() {
    std::vector<Idle> all;
    {
        std::lock_guard lock(mu_);
        all.swap(idle_);
    }
}

}  // namespace brevonix::db
