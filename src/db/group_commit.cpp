/*
 * Gathers index writes from several threads into shared transactions. The first thread to find no
 * commit under way takes a batch off the queue and runs it on its own connection, while the others
 * wait for their result. Grouped and ungrouped writes share one process-wide mutex.
 */
#include "db/group_commit.h"

#include <SQLiteCpp/Transaction.h>

namespace brevonix::db {

namespace {

thread_local GroupCommit* t_group = nullptr;

std::mutex& write_turn() {
    static std::mutex turn;
    return turn;
}

}  // namespace

void GroupCommit::run(SQLite::Database& own, const std::function<void(SQLite::Database&)>& write) {
    // Lives on this stack while the queue points to it, so run must not return before done is set.
    Pending me;
    me.write = &write;
    std::unique_lock lock(mu_);
    queue_.push_back(&me);
    // With 70 writes queued, a thread whose write is 65th commits the first 64, then goes round
    // again.
    while (!me.done) {
        if (committing_) {
            cv_.wait(lock);
            continue;
        }
        // No batch is committing: this thread commits what has gathered (its own write among it).
        committing_ = true;
        std::deque<Pending*> batch;
        while (!queue_.empty() && batch.size() < kMaxBatch) {
            batch.push_back(queue_.front());
            queue_.pop_front();
        }
        // Writes can queue up during the commit; committing_ keeps a second batch from starting.
        lock.unlock();
        commit_batch(own, batch);
        lock.lock();
        for (Pending* p : batch) p->done = true;
        committing_ = false;
        cv_.notify_all();
    }
    if (me.error) std::rethrow_exception(me.error);
}

void GroupCommit::commit_batch(SQLite::Database& db, const std::deque<Pending*>& batch) {
    try {
        std::lock_guard turn(write_turn());
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        for (Pending* p : batch) {
            db.exec("SAVEPOINT group_write");
            try {
                (*p->write)(db);
                db.exec("RELEASE group_write");
            } catch (...) {
                p->error = std::current_exception();
                db.exec("ROLLBACK TO group_write");
                // ROLLBACK TO leaves the savepoint open, so it still has to be released.
                db.exec("RELEASE group_write");
            }
        }
        tx.commit();
    } catch (...) {
        // The transaction did not commit: nothing of the batch stands.
        const std::exception_ptr failure = std::current_exception();
        // A write that already failed keeps its own error.
        for (Pending* p : batch)
            if (!p->error) p->error = failure;
    }
}

GroupCommitScope::GroupCommitScope(GroupCommit* group) : previous_(t_group) { t_group = group; }

GroupCommitScope::~GroupCommitScope() { t_group = previous_; }

void run_index_write(SQLite::Database& db, const std::function<void(SQLite::Database&)>& write) {
    // Must come before the lock: commit_batch takes the same non-recursive mutex.
    if (t_group) return t_group->run(db, write);
    std::lock_guard turn(write_turn());
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    write(db);
    tx.commit();
}

}  // namespace brevonix::db
