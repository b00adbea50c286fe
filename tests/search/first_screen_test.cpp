#include "search/first_screen.h"

#include <gtest/gtest.h>
#include <sqlite3.h>


#include "app/errors.h"
#include "db/cache_dir.h"
#include "db/db_fixture.h"
#include "db/open.h"

namespace brevonix::db {
namespace {

int cache_used(SQLite::Database& db) {
    int current = 0, highest = 0;
    sqlite3_db_status(db.getHandle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
    return current;
}

using FirstScreen = testing::VaultTest;

TEST_F(FirstScreen, LeavesAFilledConnectionInThePool) {
    {
        auto db = open();
        for (int i = 0; i < 300; ++i)
            testing::insert_asset(db, {.id = "ast_" + std::to_string(i), .root = "ast_" + std::to_string(i)});
    }
    close_idle_connections();
    warm_first_screen(vault_);
    auto fresh = open();
    const int fresh_cache = cache_used(fresh);
    PooledDb lease = lease_vault_db(vault_);
    EXPECT_GT(cache_used(*lease), fresh_cache);
    close_idle_connections();
}

TEST_F(FirstScreen, AnIndexThatCannotOpenIsLeftToTheRealCalls) {
    // A folder where the index file belongs: the warm-up swallows the failure, the next real
    // open reports it.
    std::filesystem::create_directories(db_file_path(vault_));
    warm_first_screen(vault_);
    EXPECT_THROW(open(), AppError);
}

}  // namespace
}  // namespace brevonix::db
