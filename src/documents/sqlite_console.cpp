/*
 * Opens an SQLite file for reading and serves two requests: a description of its tables and views,
 * and the rows of one table, view or custom statement. Both start with open_readonly, which sets a
 * deadline and an authorizer on a connection made for that call alone, so every statement of the
 * call shares one time allowance. Custom SQL first passes validate_readonly_sql, a check on the
 * text; the authorizer then judges what SQLite actually compiles. Result values become display
 * texts in cell, and the row loop stops at a row limit or a size limit.
 */
#include "documents/sqlite_console.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "common/errors.h"
#include "common/text.h"

namespace brevonix::media_extended {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSingleStatement = "只读查数台仅允许执行单条 SELECT / WITH / PRAGMA / EXPLAIN 语句";

// Pragmas that take a name as their argument and only read.
constexpr std::array<std::string_view, 8> kReadingPragmasWithArgument = {
    "table_info", "table_xinfo", "index_list", "index_info", "index_xinfo", "foreign_key_list",
    "foreign_key_check", "table_list"};

// Owns the database handle; closing a null handle is harmless, so this also works when opening
// failed. The progress handler keeps a raw pointer to this object, which must therefore stay at
// one address while the handle is open. `allowed` serves only the timeout message.
struct Connection {
    sqlite3* db = nullptr;
    Clock::time_point deadline;
    std::chrono::milliseconds allowed{};
    ~Connection() { sqlite3_close_v2(db); }
};

// Percent-encodes every byte outside a small set, so that a ?, # or % in a file name is not read
// as URI syntax: "/a b?.db" gives "file:/a%20b%3F.db" before the parameters.
std::string uri_of(const std::filesystem::path& file) {
    std::string out = "file:";
    for (const char c : std::filesystem::absolute(file).string()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += fmt::format("%{:02X}", u);
        }
    }
    // With immutable=1 SQLite takes no locks and does not look for changes, so the file must not
    // be modified while it is open here.
    return out + "?mode=ro&immutable=1";
}

// A nonzero result makes SQLite abort the running statement with SQLITE_INTERRUPT. Once the
// deadline has passed, later statements that run long enough to be polled are stopped as well.
int stop_after_deadline(void* data) { return Clock::now() > static_cast<Connection*>(data)->deadline ? 1 : 0; }

// Lets through reading and nothing else, whatever a statement is.
int authorize(void*, int action, const char* arg1, const char* arg2, const char*, const char*) {
    // SQLite asks while it compiles a statement, so a denial shows up as a failed prepare, before
    // any row is read.
    switch (action) {
        case SQLITE_READ:
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        case SQLITE_FUNCTION:
            // For this action the function name comes in the second argument.
            return arg2 && std::string_view(arg2) == "load_extension" ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_PRAGMA: {
            if (!arg2) return SQLITE_OK;
            const std::string name = text::to_lower(arg1 ? arg1 : "");
            for (const auto allowed : kReadingPragmasWithArgument)
                if (name == allowed) return SQLITE_OK;
            return SQLITE_DENY;
        }
        // Writes, schema changes, ATTACH and transactions all end here, as does any action code
        // not listed above.
        default:
            return SQLITE_DENY;
    }
}

// The time allowance starts before the file is opened and covers everything the caller does with
// the connection afterwards.
std::unique_ptr<Connection> open_readonly(const std::filesystem::path& file, std::chrono::milliseconds deadline) {
    auto connection = std::make_unique<Connection>();
    connection->deadline = Clock::now() + deadline;
    connection->allowed = deadline;
    const std::string uri = uri_of(file);
    const int rc = sqlite3_open_v2(uri.c_str(), &connection->db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it carries the fuller
        // message; the handle is null when there was no memory for it.
        const std::string text = connection->db ? sqlite3_errmsg(connection->db) : sqlite3_errstr(rc);
        throw AppError(fmt::format("无法以只读模式打开 SQLite 数据库: {}", text));
    }
    sqlite3* db = connection->db;
    // These settings block SQL that could damage the file's internals, keep views and other schema
    // objects from calling functions not marked harmless, and switch off extension loading.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    char* error = nullptr;
    if (sqlite3_exec(db, "PRAGMA query_only = ON; PRAGMA busy_timeout = 1500;", nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before sqlite3_free releases it.
        const std::string text = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw AppError(fmt::format("无法锁定 SQLite 只读事务模式: {}", text));
    }
    // Polled roughly every 1000 virtual machine instructions, so a statement may run slightly past
    // the deadline.
    sqlite3_progress_handler(db, 1000, stop_after_deadline, connection.get());
    sqlite3_set_authorizer(db, authorize, nullptr);
    return connection;
}

// Finalizes on every way out, including exceptions; a null statement is accepted.
struct Statement {
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

// Nothing when the statement does not prepare.
std::unique_ptr<Statement> prepare(sqlite3* db, std::string_view sql) {
    auto statement = std::make_unique<Statement>();
    // SQLite compiles the first statement of the text and ignores the rest. Text without any
    // statement, such as a lone comment, reports success with a null handle, hence the second
    // test.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement->st, nullptr) != SQLITE_OK ||
        !statement->st)
        return nullptr;
    return statement;
}

// A failed prepare, an empty result and a stop by the deadline all come back as nullopt; the
// caller chooses what stands in for the number.
std::optional<std::int64_t> single_integer(sqlite3* db, const std::string& sql) {
    auto statement = prepare(db, sql);
    if (!statement || sqlite3_step(statement->st) != SQLITE_ROW) return std::nullopt;
    return sqlite3_column_int64(statement->st, 0);
}

// Table names cannot be bound as parameters, so they are quoted with inner quotes doubled: a"b
// becomes "a""b".
std::string quote_identifier(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// SQLite's own text for a statement stopped by our deadline or value bound is "interrupted" or
// "string or blob too big"; the console says what happened instead.
std::string failure_text(sqlite3* db, int rc, const Connection& connection) {
    // The low byte holds the primary code even when SQLite returns an extended one.
    if ((rc & 0xFF) == SQLITE_INTERRUPT && Clock::now() > connection.deadline)
        return fmt::format("查询超过 {} 毫秒时限，已停止", connection.allowed.count());
    if ((rc & 0xFF) == SQLITE_TOOBIG) return fmt::format("数据值超过 {} MiB 上限", kMaxSqliteValueBytes >> 20);
    return sqlite3_errmsg(db);
}

// The text is fetched before its length because that call may convert the value, and the length
// must be that of the converted text. Using the length also keeps embedded zero bytes.
std::string column_text(sqlite3_stmt* st, int column) {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    if (!data) return {};
    return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
}

// Writes the shortest digits that read back to the same value, without an exponent: 1e21 gives 1
// followed by 21 zeros. The longest finite double needs fewer than 350 characters in this form, so
// the buffer suffices and the error code is not looked at.
std::string real_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 512> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

// NULL stays nullopt so that the caller can tell it from an empty text. Blobs are described by
// their size and their bytes are not copied.
std::optional<std::string> cell(sqlite3_stmt* st, int column) {
    switch (sqlite3_column_type(st, column)) {
        case SQLITE_NULL:
            return std::nullopt;
        case SQLITE_INTEGER:
            return std::to_string(sqlite3_column_int64(st, column));
        case SQLITE_FLOAT:
            return real_text(sqlite3_column_double(st, column));
        case SQLITE_BLOB:
            return fmt::format("<BLOB · {} bytes>", sqlite3_column_bytes(st, column));
        default: {
            const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
            const std::string_view raw =
                data ? std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(st, column)))
                     : std::string_view();
            // Any character, or ill-formed byte, takes at most four bytes: past this prefix
            // the value has more characters than are shown, and the rest is never decoded.
            constexpr std::size_t kPrefix = 4 * kMaxSqliteCellChars + 4;
            const bool long_value = raw.size() > kPrefix;
            std::string value = text::from_utf8_lossy(long_value ? raw.substr(0, kPrefix) : raw);
            // A value within the prefix can still have too many characters, so it is counted after
            // decoding; the ellipsis comes on top of the limit.
            if (long_value || text::char_count(value) > kMaxSqliteCellChars)
                return std::string(text::take_chars(value, kMaxSqliteCellChars)) + "…";
            return value;
        }
    }
}

std::uint64_t elapsed_ms(Clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

// Loops because white space and comments may alternate. A comment that does not end gives an empty
// view, which callers treat as no statement.
std::string_view strip_leading_sql_comments(std::string_view sql) {
    while (true) {
        sql = text::trim_start(sql);
        if (sql.size() < 2) return sql;
        if (sql.starts_with("--")) {
            const std::size_t lf = sql.find('\n');
            if (lf == std::string_view::npos) return {};
            sql.remove_prefix(lf + 1);
        } else if (sql.starts_with("/*")) {
            const std::size_t end = sql.find("*/", 2);
            if (end == std::string_view::npos) return {};
            sql.remove_prefix(end + 2);
        } else {
            return sql;
        }
    }
}

std::string validate_readonly_sql(std::string_view sql) {
    const std::string_view statement = text::trim(strip_leading_sql_comments(text::trim(sql)));
    if (statement.empty()) throw AppError("SQL 查询语句不能为空");
    bool in_single = false;
    bool in_double = false;
    // Looks for a semicolon outside quotes with more SQL behind it. A doubled quote flips the flag
    // twice, so 'it''s; ok' stays one literal. "SELECT 1; -- done" passes because only a comment
    // follows.
    for (std::size_t i = 0; i < statement.size(); ++i) {
        const char c = statement[i];
        if (c == '\'' && !in_double) {
            in_single = !in_single;
        } else if (c == '"' && !in_single) {
            in_double = !in_double;
        } else if (c == ';' && !in_single && !in_double) {
            if (!text::trim(strip_leading_sql_comments(statement.substr(i + 1))).empty())
                throw AppError(std::string(kSingleStatement));
        }
    }
    // The first word ends at the first non-letter: "select*from t" gives SELECT, while "(SELECT
    // 1)" gives an empty word and is refused.
    std::size_t letters = 0;
    while (letters < statement.size() &&
           ((statement[letters] >= 'a' && statement[letters] <= 'z') ||
            (statement[letters] >= 'A' && statement[letters] <= 'Z')))
        ++letters;
    const std::string word = text::to_upper(statement.substr(0, letters));
    if (word != "SELECT" && word != "WITH" && word != "EXPLAIN" && word != "PRAGMA")
        throw AppError(fmt::format("只读查数台仅允许 SELECT / WITH / PRAGMA / EXPLAIN（已拦截：{}）", word));
    if (word == "PRAGMA" && statement.find('=') != std::string_view::npos)
        throw AppError("只读查数台禁止修改 PRAGMA 参数");
    std::string_view runnable = statement;
    while (runnable.ends_with(';')) runnable.remove_suffix(1);
    return std::string(text::trim(runnable));
}

SqliteInspectResponse inspect_sqlite_file(const std::filesystem::path& file, const std::string& asset_id,
                                          const std::string& file_name, std::chrono::milliseconds deadline) {
    SqliteInspectResponse response;
    response.asset_id = asset_id;
    response.file_name = file_name;
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // An unreadable size is reported as 0 and does not end the request.
    response.file_size = ec ? 0 : size;
    const auto connection = open_readonly(file, deadline);
    sqlite3* db = connection->db;
    const auto page_size = single_integer(db, "PRAGMA page_size");
    response.page_size = page_size ? static_cast<std::uint64_t>(std::max<std::int64_t>(*page_size, 0)) : 4096;

    auto master = prepare(db,
                          "SELECT name, type, sql FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT "
                          "LIKE 'sqlite_%' ORDER BY CASE type WHEN 'table' THEN 0 ELSE 1 END, name ASC");
    if (!master) throw AppError(fmt::format("读取 sqlite_master 失败: {}", sqlite3_errmsg(db)));
    int rc;
    while ((rc = sqlite3_step(master->st)) == SQLITE_ROW) {
        // The types are checked before column_text, which could convert a value and hide what was
        // stored. Rows whose name or type is not text are passed over; a null sql is allowed and
        // leaves that field unset.
        if (sqlite3_column_type(master->st, 0) != SQLITE_TEXT || sqlite3_column_type(master->st, 1) != SQLITE_TEXT)
            continue;
        const int sql_type = sqlite3_column_type(master->st, 2);
        if (sql_type != SQLITE_TEXT && sql_type != SQLITE_NULL) continue;
        SqliteTableMeta table;
        table.name = column_text(master->st, 0);
        table.kind = column_text(master->st, 1);
        if (sql_type == SQLITE_TEXT) table.sql = column_text(master->st, 2);
        response.tables.push_back(std::move(table));
    }
    // A loop ended by an error raises an exception, so a partial table list is not returned as if
    // complete.
    if (rc != SQLITE_DONE) throw AppError(fmt::format("读取 sqlite_master 失败: {}", sqlite3_errmsg(db)));

    // Columns first: the row counts may run into the deadline, which then stops every
    // later statement of this connection.
    for (auto& table : response.tables) {
        // If table_info fails, for instance on a view whose table is gone, the entry stays in the
        // answer without columns.
        if (auto info = prepare(db, "PRAGMA table_info(" + quote_identifier(table.name) + ")")) {
            while (sqlite3_step(info->st) == SQLITE_ROW) {
                if (sqlite3_column_type(info->st, 1) == SQLITE_NULL) continue;
                // In table_info's result, 1 is the name, 2 the declared type, 3 the not-null flag
                // and 5 the place in the primary key, which counts from 1 and is 0 outside the
                // key.
                table.columns.push_back({column_text(info->st, 1), column_text(info->st, 2),
                                         sqlite3_column_int64(info->st, 3) != 0,
                                         sqlite3_column_int64(info->st, 5) != 0});
            }
        }
    }
    for (auto& table : response.tables) {
        const auto count = single_integer(db, "SELECT COUNT(*) FROM " + quote_identifier(table.name));
        // A count that failed or ran out of time reads as 0, the same as an empty table.
        table.row_count = count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
    }
    response.total_tables = response.tables.size();
    return response;
}

SqliteQueryResponse query_sqlite_file(const std::filesystem::path& file, const std::optional<std::string>& table,
                                      const std::optional<std::string>& sql, std::uint64_t limit, std::uint64_t offset,
                                      std::chrono::milliseconds deadline) {
    const auto start = Clock::now();
    // A limit of 0 becomes 1, and the upper bound keeps limit + 1 below from overflowing.
    limit = std::clamp<std::uint64_t>(limit, 1, kMaxSqliteRows);
    const auto connection = open_readonly(file, deadline);
    sqlite3* db = connection->db;

    SqliteQueryResponse response;
    std::string runnable;
    // Custom SQL wins when a table is given too; blank SQL counts as none.
    const bool custom = sql && !text::trim(*sql).empty();
    // Values a statement computes (custom SQL, a view) are capped; a table's stored values are
    // bounded by the file and are shown by their size (a large blob) or their beginning.
    const auto cap_computed_values = [&] { sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxSqliteValueBytes); };
    if (custom) {
        cap_computed_values();
        runnable = validate_readonly_sql(*sql);
    } else {
        const std::string name(table ? text::trim(*table) : std::string_view());
        if (name.empty()) throw AppError("请指定表名或输入只读 SELECT 查询语句");
        // The comparison is case-sensitive, so the name must be spelled as in the schema.
        auto exists = prepare(db, "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?1");
        if (!exists) throw AppError(fmt::format("数据表或视图不存在: {}", name));
        sqlite3_bind_text(exists->st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(exists->st) != SQLITE_ROW || sqlite3_column_int64(exists->st, 0) == 0)
            throw AppError(fmt::format("数据表或视图不存在: {}", name));
        auto kind = prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'view' AND name = ?1");
        if (!kind) throw AppError(fmt::format("数据表或视图不存在: {}", name));
        sqlite3_bind_text(kind->st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        // A view computes its values, so the cap has to be in place before the count and the
        // select below run.
        if (sqlite3_step(kind->st) == SQLITE_ROW) cap_computed_values();
        const std::string quoted = quote_identifier(name);
        // When counting fails, total_rows stays unset and the select is still tried.
        if (const auto total = single_integer(db, "SELECT COUNT(*) FROM " + quoted))
            response.total_rows = static_cast<std::uint64_t>(std::max<std::int64_t>(*total, 0));
        // Asks for one row more than is returned: with a limit of 100, the arrival of row 101
        // shows that the answer is truncated.
        runnable = fmt::format("SELECT * FROM {} LIMIT {} OFFSET {}", quoted, limit + 1, offset);
    }

    auto statement = prepare(db, runnable);
    if (!statement)
        throw AppError(fmt::format("SQL 语法或查询错误: {}", failure_text(db, sqlite3_errcode(db), *connection)));
    sqlite3_stmt* st = statement->st;
    // SQLite would treat unbound parameters as NULL and return misleading rows, so such a
    // statement is refused.
    if (const int parameters = sqlite3_bind_parameter_count(st); parameters > 0)
        throw AppError(fmt::format("执行查询失败: the statement expects {} parameter values", parameters));
    // Column names are taken before the first step, so an empty result still has its headings.
    const int columns = sqlite3_column_count(st);
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(st, c);
        response.columns.emplace_back(name ? name : "");
    }
    std::size_t answer_bytes = 0;
    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) throw AppError(fmt::format("读取数据行失败: {}", failure_text(db, rc, *connection)));
        // Tested only once a further row has arrived, so a result of exactly `limit` rows is not
        // marked truncated. The size is checked before a row is added, so the last one kept may
        // exceed the byte bound.
        if (response.rows.size() == limit || answer_bytes >= kMaxSqliteAnswerBytes) {
            response.truncated = true;
            break;
        }
        std::vector<std::optional<std::string>> row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            row.push_back(cell(st, c));
            if (row.back()) answer_bytes += row.back()->size();
        }
        response.rows.push_back(std::move(row));
    }
    // For custom SQL the total is known only if the statement ran to its end; a table or view
    // keeps the count taken earlier.
    if (custom) response.total_rows = response.truncated ? std::nullopt : std::optional(response.rows.size());
    response.elapsed_ms = elapsed_ms(start);
    return response;
}

}  // namespace brevonix::media_extended
