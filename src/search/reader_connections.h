#pragma once
// Read-only connections to index files, kept open between the parallel full-text reads of
// successive searches. A new connection starts with an empty page cache and an unread
// schema, which on a large index costs a range read more than its own work; a connection
// kept here is warm. Each is lent to one thread at a time. Before one is lent again, its
// file is checked to still be the one at its path: a connection to a file since replaced or
// removed is closed instead. An idle connection holds no read transaction, so it never
// holds back a checkpoint, and its next read sees everything committed meanwhile.
#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brevonix::db {

class ReaderConnections {
public:
    // At most this many idle connections are kept, over all files; the least recently
    // returned go first.
    explicit ReaderConnections(std::size_t max_idle);

    // The process's own, for the full-text reads.
    static ReaderConnections& shared();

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
        void discard() { conn_.reset(); }

    private:
        friend class ReaderConnections;
        ReaderConnections* owner_ = nullptr;
        std::string path_;
        std::string file_id_;
        std::unique_ptr<SQLite::Database> conn_;
    };

    // An idle connection to `path`, or a new read-only one. Throws SQLite::Exception when a
    // new one cannot be opened.
    Lease lend(const std::string& path);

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
    mutable std::mutex mu_;
    std::vector<Idle> idle_;  // least recently returned first
};

}  // namespace brevonix::db
