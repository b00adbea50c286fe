#pragma once
// A SQLite file looked into without any risk to it: its tables and views with row counts,
// columns and CREATE statements, and a small console that pages one table or runs one
// reading statement. The file is opened read-only and immutable, so no statement can write
// it, lock it or leave a journal beside it; a deadline stops runaway queries.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::media_extended {

struct SqliteColumnInfo {
    static constexpr std::string_view kRecordName = "SqliteColumnInfo";
    std::string name;
    std::string col_type;
    bool not_null = false;
    bool pk = false;

    template <class F>
    void fields(F& f) {
        f.req("name", name);
        f.req("col_type", col_type);
        f.req("not_null", not_null);
        f.req("pk", pk);
    }
};

struct SqliteTableMeta {
    static constexpr std::string_view kRecordName = "SqliteTableMeta";
    std::string name;
    std::string kind;  // "table" or "view"
    std::uint64_t row_count = 0;
    std::optional<std::string> sql;
    std::vector<SqliteColumnInfo> columns;

    template <class F>
    void fields(F& f) {
        f.req("name", name);
        f.req("kind", kind);
        f.req("row_count", row_count);
        f.opt("sql", sql);
        f.req("columns", columns);
    }
};

struct SqliteInspectResponse {
    static constexpr std::string_view kRecordName = "SqliteInspectResponse";
    std::string asset_id;
    std::string file_name;
    std::uint64_t file_size = 0;
    std::uint64_t page_size = 4096;
    std::vector<SqliteTableMeta> tables;  // tables, then views, each by name
    std::uint64_t total_tables = 0;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("file_name", file_name);
        f.req("file_size", file_size);
        f.req("page_size", page_size);
        f.req("tables", tables);
        f.req("total_tables", total_tables);
    }
};

struct SqliteQueryResponse {
    static constexpr std::string_view kRecordName = "SqliteQueryResponse";
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::optional<std::uint64_t> total_rows;
    bool truncated = false;
    std::uint64_t elapsed_ms = 0;

    template <class F>
    void fields(F& f) {
        f.req("columns", columns);
        f.req("rows", rows);
        f.opt("total_rows", total_rows);
        f.req("truncated", truncated);
        f.req("elapsed_ms", elapsed_ms);
    }
};

// A view of a few kilobytes can compute strings of gigabytes, so besides the rows and the
// characters shown per cell the console bounds every value a statement makes (stored or
// computed: a larger one fails the statement) and the cell text of one answer (rows past it
// are left out, as past the row limit).
inline constexpr std::uint64_t kMaxSqliteRows = 500;
inline constexpr std::size_t kMaxSqliteCellChars = 4'000;
inline constexpr int kMaxSqliteValueBytes = 8 << 20;
inline constexpr std::size_t kMaxSqliteAnswerBytes = std::size_t{8} << 20;
inline constexpr std::chrono::milliseconds kSqliteDeadline{5'000};

// What follows any leading white space, "--" line comments and "/* */" block comments.
std::string_view strip_leading_sql_comments(std::string_view sql);

// The one reading statement (SELECT, WITH, PRAGMA without "=", EXPLAIN) in `sql`, comments
// in front and trailing ";" removed. Throws AppError naming what was refused.
std::string validate_readonly_sql(std::string_view sql);

// Throws AppError with the open, sqlite_master or deadline message.
SqliteInspectResponse inspect_sqlite_file(const std::filesystem::path& file, const std::string& asset_id,
                                          const std::string& file_name,
                                          std::chrono::milliseconds deadline = kSqliteDeadline);

// A non-blank `sql` runs alone; otherwise `table` is paged. `limit` 0 counts as 1, above
// 500 as 500; `truncated` is also set when the answer's cell text reached its bound. Throws
// AppError with the console's messages; a statement stopped by the deadline or by the value
// bound says which.
SqliteQueryResponse query_sqlite_file(const std::filesystem::path& file, const std::optional<std::string>& table,
                                      const std::optional<std::string>& sql, std::uint64_t limit, std::uint64_t offset,
                                      std::chrono::milliseconds deadline = kSqliteDeadline);

}  // namespace brevonix::media_extended
