/*
 * Hands out prepared statements through a per-thread cache pointer that scopes set and restore, so
 * nested scopes must end in reverse order.
 */
#include "db/statement_cache.h"

namespace brevonix::db {

namespace {

thread_local StatementCache* t_cache = nullptr;

}  // namespace

StatementCacheScope::StatementCacheScope(StatementCache* cache) : previous_(t_cache) { t_cache = cache; }

StatementCacheScope::~StatementCacheScope() { t_cache = previous_; }

ReusableStatement::ReusableStatement(SQLite::Database& db, const std::string& sql) {
    if (t_cache && &t_cache->db_ == &db) {
        // Growing the map does not move its entries, so the pointers taken below stay valid.
        auto& entry = t_cache->entries_[sql];
        if (!entry.in_use) {
            if (!entry.statement) entry.statement = std::make_unique<SQLite::Statement>(db, sql);
            entry.statement->tryReset();
            // A reset alone would keep the previous use's values.
            entry.statement->clearBindings();
            entry.in_use = true;
            in_use_ = &entry.in_use;
            statement_ = entry.statement.get();
            return;
        }
    }
    // Also reached when the same text is already in use, as in nested calls.
    own_.emplace(db, sql);
    statement_ = &*own_;
}

ReusableStatement::~ReusableStatement() {
    if (!in_use_) return;
    // Reset now, so that the statement holds no read of the index between its uses.
    statement_->tryReset();
    *in_use_ = false;
}

}  // namespace brevonix::db
