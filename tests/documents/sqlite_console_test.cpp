/*
 * Runs the read-only SQLite console against real database files built in a temporary directory.
 * Setup and later changes go through exec, which uses its own sqlite3 handle and closes it before
 * the console is given the path. The tests then call inspect_sqlite_file for the schema or
 * query_sqlite_file for rows, and error_of turns a refusal into text that can be compared word for
 * word. Where a statement might write, the file's bytes are read before and after and must match.
 */
#include "documents/sqlite_console.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/errors.h"
#include "support/temp_dir.h"

namespace brevonix::media_extended {
namespace {

using testing::TempDir;

// Runs every statement in the string, stopping at the first failure. The ASSERT leaves only this
// helper, not the calling test, which carries on with the failure recorded.
void exec(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Only AppError is caught, so any other exception escapes and fails the test. The fixed "(no
// error)" result makes a refusal that never came show up as a plain mismatch.
std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const AppError& e) {
        return e.what();
    }
    return "(no error)";
}

class SqliteConsole : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so tables or views added by one test are not
    // seen by another. Prices are id / 2.0, so only ids 1 to 3 (0.5, 1, 1.5) fall under 2 and the
    // view has three rows. Row 1 gets a 10,000-character name and a three-byte blob to exercise
    // cell formatting.
    SqliteConsole() {
        exec(file_,
             "CREATE TABLE Items(id INTEGER PRIMARY KEY, name TEXT NOT NULL, price REAL, data BLOB);"
             "CREATE TABLE \"odd\"\"name\"(x);"
             "CREATE VIEW cheap AS SELECT name FROM Items WHERE price < 2;"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
             "INSERT INTO Items(name, price) SELECT 'item ' || i, i / 2.0 FROM n;"
             "INSERT INTO \"odd\"\"name\" VALUES ('a;b'), (NULL);"
             "UPDATE Items SET data = x'010203', name = printf('%.10000c', 'x') WHERE id = 1;");
    }
    SqliteQueryResponse query(std::optional<std::string> table, std::optional<std::string> sql, std::uint64_t limit = 100,
                              std::uint64_t offset = 0, std::chrono::milliseconds deadline = kSqliteDeadline) {
        return query_sqlite_file(file_, table, sql, limit, offset, deadline);
    }

    // Must stay above file_, whose initializer uses it; members are initialized in declaration
    // order.
    TempDir dir_;
    std::filesystem::path file_ = dir_ / "shop.db";
};

TEST_F(SqliteConsole, InspectsTablesThenViews) {
    const auto r = inspect_sqlite_file(file_, "ast_1", "shop.db");
    ASSERT_EQ(r.total_tables, 3u);
    EXPECT_EQ(r.tables[0].name, "Items");
    EXPECT_EQ(r.tables[1].name, "odd\"name");
    // The view comes last although "cheap" sorts before "odd", which shows that tables are grouped
    // ahead of views.
    EXPECT_EQ(r.tables[2].name, "cheap");
    EXPECT_EQ(r.tables[2].kind, "view");
    EXPECT_EQ(r.tables[0].row_count, 1000u);
    EXPECT_EQ(r.tables[1].row_count, 2u);
    EXPECT_EQ(r.tables[2].row_count, 3u);
    ASSERT_EQ(r.tables[0].columns.size(), 4u);
    EXPECT_EQ(r.tables[0].columns[0].name, "id");
    EXPECT_TRUE(r.tables[0].columns[0].pk);
    EXPECT_TRUE(r.tables[0].columns[1].not_null);
    EXPECT_EQ(r.tables[0].columns[2].col_type, "REAL");
    EXPECT_EQ(r.page_size, 4096u);
    EXPECT_GT(r.file_size, 0u);
}

TEST_F(SqliteConsole, PagesATable) {
    // Each case is limit, offset, expected rows, expected truncation. Limit 0 yields 1 row and
    // 10,000 yields 500, so limits are clamped at both ends. Offset 950 leaves exactly 50 rows, so
    // nothing is truncated, and an offset at the end gives an empty page, not an error.
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::size_t, bool>> cases = {
        {0, 0, 1, true}, {10'000, 0, 500, true}, {100, 950, 50, false}, {100, 1'000, 0, false}};
    for (const auto& [limit, offset, rows, truncated] : cases) {
        const auto r = query("Items", std::nullopt, limit, offset);
        EXPECT_EQ(r.rows.size(), rows) << limit << "@" << offset;
        EXPECT_EQ(r.truncated, truncated) << limit << "@" << offset;
        EXPECT_EQ(r.total_rows, 1000u);
        EXPECT_EQ(r.columns, (std::vector<std::string>{"id", "name", "price", "data"}));
    }
    const auto first = query("Items", std::nullopt, 2);
    // size() counts bytes and the ellipsis takes three in UTF-8, so the 10,000-character name
    // becomes 4,003 bytes.
    EXPECT_EQ(first.rows[0][1]->size(), 4'000 + std::string("…").size());
    EXPECT_TRUE(first.rows[0][1]->ends_with("…"));
    EXPECT_EQ(first.rows[0][2], "0.5");
    EXPECT_EQ(first.rows[0][3], "<BLOB · 3 bytes>");
    // Id 2 has price 2 / 2.0, a real whose zero fraction is dropped in the text. The NULL blob
    // next to it stays nullopt, distinct from an empty string.
    EXPECT_EQ(first.rows[1][2], "1");
    EXPECT_EQ(first.rows[1][3], std::nullopt);

    // Surrounding spaces are trimmed and the embedded quote still finds its table. Matching is
    // case-sensitive, unlike SQLite's own name lookup, so "items" is refused below.
    const auto odd = query(" odd\"name ", std::nullopt);
    EXPECT_EQ(odd.rows.size(), 2u);
    EXPECT_EQ(error_of([&] { query("items", std::nullopt); }), "数据表或视图不存在: items");
    EXPECT_EQ(error_of([&] { query(" ", std::nullopt); }), "请指定表名或输入只读 SELECT 查询语句");
}

TEST_F(SqliteConsole, RunsOneReadingStatement) {
    // SQL takes precedence over the table name: "ignored" does not exist, yet the call succeeds. A
    // leading comment and a trailing semicolon are both accepted.
    const auto one = query("ignored", "-- count\nSELECT count(*) AS n FROM Items;");
    EXPECT_EQ(one.columns, std::vector<std::string>{"n"});
    EXPECT_EQ(one.rows[0][0], "1000");
    EXPECT_EQ(one.total_rows, 1u);
    EXPECT_FALSE(one.truncated);
    // The semicolon sits inside a string literal and must not be counted as a statement separator.
    const auto quoted = query(std::nullopt, "SELECT x FROM \"odd\"\"name\" WHERE x = 'a;b'");
    EXPECT_EQ(quoted.rows.size(), 1u);
    EXPECT_EQ(query(std::nullopt, "PRAGMA table_info(Items)").rows.size(), 4u);
    const auto stopped = query(std::nullopt, "SELECT id FROM Items", 5);
    EXPECT_TRUE(stopped.truncated);
    // Reading stopped after 5 of 1,000 rows, so the total is unknown; the count query above ran to
    // its end and could report one.
    EXPECT_EQ(stopped.total_rows, std::nullopt);
    EXPECT_EQ(query(std::nullopt, "SELECT 1e21, -0.25, 1.0").rows[0],
              (std::vector<std::optional<std::string>>{"1000000000000000000000", "-0.25", "1"}));
}

TEST_F(SqliteConsole, RefusesAnythingButOneReadingStatement) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SELECT 1; DELETE FROM Items", "只读查数台仅允许执行单条 SELECT / WITH / PRAGMA / EXPLAIN 语句"},
        {"DELETE FROM Items", "只读查数台仅允许 SELECT / WITH / PRAGMA / EXPLAIN（已拦截：DELETE）"},
        {"(SELECT 1)", "只读查数台仅允许 SELECT / WITH / PRAGMA / EXPLAIN（已拦截：）"},
        {"PRAGMA journal_mode = DELETE", "只读查数台禁止修改 PRAGMA 参数"},
        {"/*/ SELECT 1", "SQL 查询语句不能为空"},
        {"SELECT ?1", "执行查询失败: the statement expects 1 parameter values"},
    };
    for (const auto& [sql, message] : cases) EXPECT_EQ(error_of([&] { query(std::nullopt, sql); }), message) << sql;

    // What the word check lets through still cannot change the file, attach another one or
    // load code: the connection refuses it.
    const std::string before = testing::read_file(file_);
    for (const std::string sql : {"WITH x AS (SELECT 1) DELETE FROM Items", "PRAGMA journal_mode(WAL)",
                                  "SELECT load_extension('/tmp/x')", "EXPLAIN DELETE FROM Items",
                                  "PRAGMA writable_schema(1)"}) {
        EXPECT_NE(error_of([&] { query(std::nullopt, sql); }), "(no error)") << sql;
    }
    EXPECT_EQ(testing::read_file(file_), before);
}

TEST_F(SqliteConsole, StopsRunawayQueriesAtTheDeadline) {
    const auto start = std::chrono::steady_clock::now();
    const std::string message = error_of([&] {
        // The recursion has no end and count(*) would give its row only after it, so no row limit
        // can stop this query; only the 200 ms deadline can.
        query_sqlite_file(file_, std::nullopt,
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n",
                          10, 0, std::chrono::milliseconds(200));
    });
    EXPECT_EQ(message, "读取数据行失败: 查询超过 200 毫秒时限，已停止");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// A view of a small file that computes huge values: each value is bounded where SQLite makes
// it, and the answer's cell text where the console keeps it.
TEST_F(SqliteConsole, BoundsWhatAStatementMakes) {
    // The bounds are under test, not the clock: a busy machine gets all the time it needs.
    constexpr std::chrono::minutes kAmple{2};
    constexpr int kColumns = 8;
    std::string columns;
    for (int c = 0; c < kColumns; ++c)
        columns += (c ? ", " : "") + std::string("printf('%.*c', 10000, 'a') AS c") + std::to_string(c);
    // hex doubles its input, so 5,000,000 bytes become 10,000,000 characters, above the 8,388,608
    // of 8 MiB.
    exec(file_,
         "CREATE VIEW huge AS SELECT hex(zeroblob(5000000)) AS v;"
         "CREATE VIEW wide AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) SELECT " +
             columns + " FROM n;");
    EXPECT_EQ(error_of([&] { query("huge", std::nullopt, 100, 0, kAmple); }), "读取数据行失败: 数据值超过 8 MiB 上限");

    // One byte under the value bound, the text is computed in full and then cut only by the cell
    // limit.
    const std::string near_bound = "SELECT printf('%.*c', " + std::to_string(kMaxSqliteValueBytes - 1) + ", 'y')";
    const auto long_cell = query(std::nullopt, near_bound, 100, 0, kAmple);
    EXPECT_EQ(long_cell.rows.at(0).at(0), std::string(kMaxSqliteCellChars, 'y') + "…");

    // A table's stored values are the file's own, not made by the statement: a large blob pages.
    exec(file_, "CREATE TABLE pictures(p); INSERT INTO pictures VALUES (zeroblob(10000000));");
    EXPECT_EQ(query("pictures", std::nullopt, 100, 0, kAmple).rows.at(0).at(0), std::optional<std::string>("<BLOB · 10000000 bytes>"));

    const auto wide = query("wide", std::nullopt, 500, 0, kAmple);
    EXPECT_TRUE(wide.truncated);
    EXPECT_EQ(wide.total_rows, 500u);
    const std::size_t row_bytes = kColumns * (kMaxSqliteCellChars + std::string("…").size());
    // Rounds up because the row that crosses the answer bound is still kept. With 32,024-byte
    // rows, a bound of 100,000 would give 4 rows: three make 96,072 and the fourth crosses. The
    // total still counts all 500.
    EXPECT_EQ(wide.rows.size(), (kMaxSqliteAnswerBytes + row_bytes - 1) / row_bytes);
}

TEST(SqliteConsoleFiles, LeavesAWalDatabaseUntouched) {
    TempDir dir;
    const auto file = dir / "wal.db";
    exec(file, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    // Closing the last connection checkpoints the log and removes it, while the file itself stays
    // in WAL mode. Without this starting point, the later checks for leftover files would prove
    // nothing.
    ASSERT_FALSE(std::filesystem::exists(dir / "wal.db-wal"));
    const std::string before = testing::read_file(file);
    EXPECT_EQ(inspect_sqlite_file(file, "a", "wal.db").tables.at(0).row_count, 1u);
    EXPECT_EQ(query_sqlite_file(file, "t", std::nullopt, 10, 0).rows.size(), 1u);
    EXPECT_EQ(testing::read_file(file), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "wal.db-wal"));
    EXPECT_FALSE(std::filesystem::exists(dir / "wal.db-shm"));

    testing::write_file(dir / "not.db", std::string(4096, 'x'));
    const std::string refused = error_of([&] { inspect_sqlite_file(dir / "not.db", "a", "not.db"); });
    // SQLite may notice a bad header only on the first read, so either the open or the schema
    // query may report it.
    EXPECT_TRUE(refused.starts_with("无法以只读模式打开 SQLite 数据库: ") || refused.starts_with("读取 sqlite_master 失败: "))
        << refused;
    const auto empty_file = dir / "empty.db";
    // Setting user_version makes SQLite write a header page, giving a real database without tables
    // instead of a zero-length file.
    exec(empty_file, "PRAGMA user_version = 1;");
    EXPECT_EQ(inspect_sqlite_file(empty_file, "a", "e").total_tables, 0u);
}

}  // namespace
}  // namespace brevonix::media_extended
