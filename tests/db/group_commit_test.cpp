#include "db/group_commit.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/statement_cache.h"
#include "support/temp_dir.h"

namespace brevonix::db {
namespace {

// The journal mode is set once, when the file is made: setting it needs the file to itself,
// which connections opening side by side do not have.
SQLite::Database open_index(const std::filesystem::path& file) {
    const bool fresh = !std::filesystem::exists(file);
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.setBusyTimeout(5000);
    if (fresh) db.exec("PRAGMA journal_mode = WAL");
    return db;
}

// Writers on many threads, each on its own connection: every write that returned is committed,
// and one that threw left nothing behind, whichever batch it shared.
TEST(GroupCommit, EachWriteStandsOrFallsAlone) {
    testing::TempDir tmp;
    const auto file = tmp.path() / "index.db";
    open_index(file).exec("CREATE TABLE rows (n INTEGER PRIMARY KEY, who TEXT NOT NULL)");
    GroupCommit group;
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            SQLite::Database db = open_index(file);
            const GroupCommitScope scope(&group);
            for (int i = 0; i < kEach; ++i) {
                const int n = t * 1000 + i;
                try {
                    run_index_write(db, [&](SQLite::Database& index) {
                        SQLite::Statement st(index, "INSERT INTO rows (n, who) VALUES (?1, ?2)");
                        st.bind(1, n);
                        st.bind(2, "t" + std::to_string(t));
                        st.exec();
                        if (i % 10 == 3) throw std::runtime_error("refused after its insert");
                    });
                } catch (const std::runtime_error&) {
                    ++refused;
                }
            }
        });
    for (auto& th : threads) th.join();
    SQLite::Database db = open_index(file);
    EXPECT_EQ(refused.load(), kThreads * kEach / 10);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM rows").getInt(), kThreads * kEach * 9 / 10);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM rows WHERE n % 1000 % 10 = 3").getInt(), 0);
}

// A commit that fails takes every write of its batch with it: here a constraint checked at
// commit (a deferred foreign key) fails the transaction, and each writer hears of it.
TEST(GroupCommit, AFailedCommitFailsEveryWriteOfItsBatch) {
    testing::TempDir tmp;
    const auto file = tmp.path() / "index.db";
    SQLite::Database db = open_index(file);
    db.exec("PRAGMA foreign_keys = ON; CREATE TABLE parents (id INTEGER PRIMARY KEY);"
            "CREATE TABLE kids (id INTEGER PRIMARY KEY, parent INTEGER REFERENCES parents(id) DEFERRABLE "
            "INITIALLY DEFERRED)");
    GroupCommit group;
    const GroupCommitScope scope(&group);
    EXPECT_THROW(run_index_write(db, [](SQLite::Database& index) { index.exec("INSERT INTO kids VALUES (1, 42)"); }),
                 SQLite::Exception);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM kids").getInt(), 0);
    run_index_write(db, [](SQLite::Database& index) { index.exec("INSERT INTO parents VALUES (42)"); });
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM parents").getInt(), 1);
}

// A statement of the thread's cache is prepared once and comes back reset; a second use of the
// same text while the first is alive, or one on another connection, gets a statement of its own.
TEST(StatementCache, ReusesOnlyWhatIsFree) {
    testing::TempDir tmp;
    SQLite::Database db = open_index(tmp.path() / "a.db");
    SQLite::Database other = open_index(tmp.path() / "b.db");
    db.exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2)");
    other.exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (7)");
    StatementCache cache(db);
    const StatementCacheScope scope(&cache);
    const std::string sql = "SELECT n FROM t ORDER BY n";
    SQLite::Statement* first = nullptr;
    {
        ReusableStatement a(db, sql);
        ASSERT_TRUE(a->executeStep());
        first = &*a;
        ReusableStatement b(db, sql);
        EXPECT_NE(&*b, first);
        ASSERT_TRUE(b->executeStep());
        EXPECT_EQ(b->getColumn(0).getInt(), 1);
    }
    ReusableStatement again(db, sql);
    EXPECT_EQ(&*again, first);
    ASSERT_TRUE(again->executeStep());
    EXPECT_EQ(again->getColumn(0).getInt(), 1);  // from the start: it was reset
    ReusableStatement elsewhere(other, sql);
    ASSERT_TRUE(elsewhere->executeStep());
    EXPECT_EQ(elsewhere->getColumn(0).getInt(), 7);
}

}  // namespace
}  // namespace brevonix::db
