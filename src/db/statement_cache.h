#pragma once
// Statements prepared once per connection for work that runs the same writes many times (an
// import's rows). Preparing an insert into `assets` compiles every trigger on the table, which
// costs more than running it; inside a StatementCacheScope a ReusableStatement for a text the
// thread's cache holds is the prepared one, reset, instead of a new one.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace brevonix::db {

class StatementCache {
public:
    // Must be destroyed before `db` is closed.
    explicit StatementCache(SQLite::Database& db) : db_(db) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    SQLite::Database& connection() const { return db_; }

private:
    friend class ReusableStatement;
    struct Entry {
        std::unique_ptr<SQLite::Statement> statement;
        bool in_use = false;
    };
    SQLite::Database& db_;
    std::unordered_map<std::string, Entry> entries_;
};

// While alive, ReusableStatements on this thread for `cache`'s connection come from it.
class StatementCacheScope {
public:
    explicit StatementCacheScope(StatementCache* cache);
    ~StatementCacheScope();
    StatementCacheScope(const StatementCacheScope&) = delete;
    StatementCacheScope& operator=(const StatementCacheScope&) = delete;

private:
    StatementCache* previous_;
};

// A statement for `sql` on `db`: the thread's cached one (reset, no bindings) when the thread's
// cache is for `db` and that statement is not in use already, else one prepared now and
// finalised with this object. Throws SQLite::Exception as a statement does.
class ReusableStatement {
public:
    ReusableStatement(SQLite::Database& db, const std::string& sql);
    ~ReusableStatement();
    ReusableStatement(const ReusableStatement&) = delete;
    ReusableStatement& operator=(const ReusableStatement&) = delete;

    SQLite::Statement& operator*() { return *statement_; }
    SQLite::Statement* operator->() { return statement_; }

private:
    std::optional<SQLite::Statement> own_;
    bool* in_use_ = nullptr;
    SQLite::Statement* statement_ = nullptr;
};

}  // namespace brevonix::db
