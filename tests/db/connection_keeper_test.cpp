/*
 * Exercises a keeper that lends SQLite connections by file path and takes them back when a lease
 * is destroyed. Tests build small WAL databases in a temporary folder, borrow connections in
 * nested scopes and read idle_count() to tell whether a connection was kept or closed. Scope ends
 * matter here, because they are what returns a lease.
 */
#include "db/connection_keeper.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace brevonix::db {
namespace {

namespace fs = std::filesystem;

class ConnectionKeeperTest : public ::testing::Test {
protected:
    // A WAL database at `file` with `rows` rows in t.
    static void make(const fs::path& file, int rows) {
        SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("PRAGMA journal_mode = WAL; CREATE TABLE t (x)");
        for (int i = 0; i < rows; ++i) db.exec("INSERT INTO t VALUES (1)");
    }

    static int rows_seen(const ConnectionKeeper::Lease& lease) {
        return lease.db().execAndGet("SELECT COUNT(*) FROM t").getInt();
    }

    testing::TempDir tmp_;
    fs::path file_ = tmp_ / "index.db";
};

TEST_F(ConnectionKeeperTest, AReturnedConnectionIsLentAgainAndSeesLaterCommits) {
    make(file_, 2);
    ConnectionKeeper keeper(4);
    const SQLite::Database* first = nullptr;
    {
        const auto lease = keeper.lend(file_.string());
        // Only the address outlives the lease; it is compared later, never dereferenced.
        first = &lease.db();
        EXPECT_EQ(rows_seen(lease), 2);
        EXPECT_THROW(lease.db().exec("INSERT INTO t VALUES (2)"), SQLite::Exception);  // read-only
    }
    EXPECT_EQ(keeper.idle_count(), 1u);
    {
        SQLite::Database writer(file_.string(), SQLite::OPEN_READWRITE);
        writer.exec("INSERT INTO t VALUES (3)");
    }
    const auto again = keeper.lend(file_.string());
    EXPECT_EQ(&again.db(), first);
    EXPECT_EQ(rows_seen(again), 3);
    EXPECT_EQ(keeper.idle_count(), 0u);
}

TEST_F(ConnectionKeeperTest, AFileReplacedOrRemovedAtThePathIsNotReadThroughAnOldConnection) {
    make(file_, 1);
    ConnectionKeeper keeper(4);
    (void)rows_seen(keeper.lend(file_.string()));
    // The temporary lease above ended with its own statement, so its connection is already idle.
    ASSERT_EQ(keeper.idle_count(), 1u);

    const fs::path other = tmp_ / "other.db";
    make(other, 5);
    // The path stays the same while the file behind it changes: one row before, five after, so the
    // count tells which file was read.
    fs::rename(other, file_);
    // Side files left at this path belong to the replaced database and must not be paired with the
    // new one.
    fs::remove(tmp_ / "index.db-wal");
    fs::remove(tmp_ / "index.db-shm");
    {
        const auto lease = keeper.lend(file_.string());
        EXPECT_EQ(rows_seen(lease), 5);
        EXPECT_EQ(keeper.idle_count(), 0u);  // the old one was closed, not kept
    }
    ASSERT_EQ(keeper.idle_count(), 1u);

    fs::remove(file_);
    EXPECT_THROW(keeper.lend(file_.string()), SQLite::Exception);
    // The failed lend still dropped the idle connection to the removed file.
    EXPECT_EQ(keeper.idle_count(), 0u);
}

TEST_F(ConnectionKeeperTest, DiscardedLeasesAndConnectionsBeyondTheCapAreClosed) {
    make(file_, 1);
    const fs::path second = tmp_ / "second.db";
    make(second, 1);
    ConnectionKeeper keeper(2);
    {
        auto a = keeper.lend(file_.string());
        auto b = keeper.lend(file_.string());
        auto c = keeper.lend(second.string());
        auto d = keeper.lend(second.string());
        EXPECT_NE(&a.db(), &b.db());
        // Locals are destroyed in reverse order, so d goes first; being discarded, it never counts
        // towards the cap.
        d.discard();
    }
    // Back in the order c, b, a: c, the oldest, went past the cap of two.
    EXPECT_EQ(keeper.idle_count(), 2u);
    {
        auto c = keeper.lend(second.string());
        EXPECT_EQ(keeper.idle_count(), 2u);  // a new connection: none of the second file was kept
        // Both idle connections belong to the first file, so these two lends take the count from 2
        // to 0.
        auto a = keeper.lend(file_.string());
        auto b = keeper.lend(file_.string());
        EXPECT_EQ(keeper.idle_count(), 0u);
    }
    // Three leases ended against a cap of two, so one connection was closed.
    EXPECT_EQ(keeper.idle_count(), 2u);
    keeper.clear();
    EXPECT_EQ(keeper.idle_count(), 0u);
}

}  // namespace
}  // namespace brevonix::db
