#pragma once
// Connections to index files, kept open between operations. A new connection starts with an
// empty page cache and an unread schema, which on a large index costs more than a query's own
// work; a connection kept here is warm. Each is lent to one thread at a time. Before one is
// lent again, its file is checked to still be the one at its path: a connection to a file since
// replaced, removed or emptied is closed instead. An idle connection holds no read transaction, so it never
// holds back a checkpoint, and its next read sees everything committed meanwhile.
#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brevonix::db {

// Below this many rows one connection reads a table faster than several start.
inline constexpr std::int64_t kParallelRowsFrom = 20'000;
// How many connections read the conversation titles' rowid ranges, or walk a list's slices, side
// by side: half the cores, at most four.
unsigned range_workers();
// How many threads share one short burst of work over a large library: the full-text and colour
// readers of one search, and the sorting-out of their rows in memory. Every core, at most eight.
unsigned burst_workers();
// The rowid ranges such a burst is cut into for each of its workers: a worker that finishes a
// range early, its core less busy, takes the next one not taken yet.
inline constexpr std::int64_t kRangesPerWorker = 4;

// `PRAGMA data_version` of the connection: it changes when another connection commits, so two
// equal readings bracket a time in which nothing was committed.
std::int64_t data_version(SQLite::Database& db);

// The file at `path` now, as device and inode; empty when there is none or it is empty (an
// emptied index is set up again by a new connection). While a connection holds its file open,
// that inode cannot be given to another file, so a different answer means the path names
// another file.
std::string file_identity(const std::string& path);

class ConnectionKeeper {
public:
    // Opens a new connection to the file at the path; throws when it cannot.
    using Opener = std::function<std::unique_ptr<SQLite::Database>(const std::string& path)>;

    // At most this many idle connections are kept, over all files; the least recently
    // returned go first. Without an opener, connections are opened read-only.
    explicit ConnectionKeeper(std::size_t max_idle, Opener open = {});

    // The process's read-only connections, for the full-text reads.
    static ConnectionKeeper& readers();

    // One connection on loan; it goes back when the lease ends, unless the lease was
    // discarded (after a failed read, say).
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) noexcept = default;
        ~Lease();

        explicit operator bool() const { return conn_ != nullptr; }
        SQLite::Database& db() const { return *conn_; }
        SQLite::Database& operator*() const { return *conn_; }
        SQLite::Database* operator->() const { return conn_.get(); }
        void discard() { conn_.reset(); }

    private:
        friend class ConnectionKeeper;
        ConnectionKeeper* owner_ = nullptr;
        std::string path_;
        std::string file_id_;
        std::unique_ptr<SQLite::Database> conn_;
    };

    // An idle connection to `path`, or a new one from the opener, whose exception passes on.
    Lease lend(const std::string& path);

    // Runs fn(SQLite::Database&) on a connection lent for `path`. A connection on which fn
    // throws is closed instead of kept; the exception passes on.
    template <class Fn>
    void run_on(const std::string& path, Fn&& fn) {
        Lease conn = lend(path);
        try {
            fn(conn.db());
        } catch (...) {
            conn.discard();
            throw;
        }
    }

    std::size_t idle_count() const;
    // Closes every idle connection.
    void clear();

private:
    struct Idle {
        std::string path;
        std::string file_id;
        std::unique_ptr<SQLite::Database> conn;
    };

    void give_back(Lease& lease);

    const std::size_t max_idle_;
    const Opener open_;
    mutable std::mutex mu_;
    std::vector<Idle> idle_;  // least recently returned first
};

// Runs each of `on_readers` on a kept reader connection to `path`, each on a thread of its own
// (on this thread where none can start), while this thread runs `here`; returns once all are
// done. True when none of them threw; a reader on which one threw is closed.
bool run_beside_readers(const std::string& path,
                        const std::vector<std::function<void(SQLite::Database&)>>& on_readers,
                        const std::function<void()>& here);

}  // namespace brevonix::db
