#pragma once
// Index writes of many threads committed together. An import on every core makes each asset's
// rows ready at about the same time; committed one by one, the commits (each rewriting the
// same totals, full-text and index pages) are what the whole import waits on. Inside a
// GroupCommitScope a write joins the transaction of the writes that arrive with it, each in a
// savepoint of its own, so that one failing write undoes only itself.
#include <SQLiteCpp/Database.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace brevonix::db {

class GroupCommit {
public:
    // The most writes one transaction takes; the rest wait for the next.
    static constexpr std::size_t kMaxBatch = 64;

    // Runs `write` in a transaction, on `own` or on the connection of the thread that commits
    // the batch it joined (all connections of one index), and returns once that transaction
    // has committed. Rethrows what `write` threw (its savepoint rolled back, the others'
    // writes unaffected) or the commit's failure (nothing of the batch stays).
    void run(SQLite::Database& own, const std::function<void(SQLite::Database&)>& write);

private:
    struct Pending {
        const std::function<void(SQLite::Database&)>* write = nullptr;
        std::exception_ptr error;
        bool done = false;
    };
    static void commit_batch(SQLite::Database& db, const std::deque<Pending*>& batch);

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Pending*> queue_;
    bool committing_ = false;
};

// While alive, run_index_write on this thread goes through `group`; scopes nest.
class GroupCommitScope {
public:
    explicit GroupCommitScope(GroupCommit* group);
    ~GroupCommitScope();
    GroupCommitScope(const GroupCommitScope&) = delete;
    GroupCommitScope& operator=(const GroupCommitScope&) = delete;

private:
    GroupCommit* previous_;
};

// Runs `write` in an immediate transaction of its own on `db`, or, inside a GroupCommitScope,
// through its group. Writers of this process take turns before they begin, rather than in
// SQLite's busy handler, whose waits grow to 100 ms and leave the index idle between them.
void run_index_write(SQLite::Database& db, const std::function<void(SQLite::Database&)>& write);

}  // namespace brevonix::db
