/*
 * Reads result columns by looking at the stored type before fetching the value, because SQLite
 * would otherwise convert a mismatch silently. The row functions work on the wrapper's statements,
 * and the narrower integers pass through the 64-bit readers before their range check. RawRows owns
 * a bare SQLite statement and offers both checked and converting reads; copy_rows pairs two of
 * them, stepping one to feed the other.
 */
#include "db/sql_row.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <limits>

#include "common/errors.h"

namespace brevonix::db {

namespace {

std::string_view type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

[[noreturn]] void wrong_type(const SQLite::Statement& st, int index, std::string_view expected) {
    const SQLite::Column col = st.getColumn(index);
    throw ColumnError(fmt::format("Invalid column type {} at index {} ({}): expected {}", type_name(col.getType()),
                                  index, st.getColumnName(index), expected));
}

[[noreturn]] void out_of_range(const SQLite::Statement& st, int index, std::int64_t value, std::string_view expected) {
    throw ColumnError(fmt::format("Integer {} out of range at index {} ({}): expected {}", value, index,
                                  st.getColumnName(index), expected));
}

}  // namespace

// Defined out of line so that the header's template needs only a declaration and not the AppError
// type.
void throw_app_error(const std::string& message) { throw AppError(message); }

namespace row {

std::string text(const SQLite::Statement& st, int index) {
    const SQLite::Column col = st.getColumn(index);
    if (col.getType() != SQLITE_TEXT) wrong_type(st, index, "TEXT");
    return col.getString();
}

// Only NULL gives nullopt; an empty string comes back as a present, empty value.
std::optional<std::string> opt_text(const SQLite::Statement& st, int index) {
    const SQLite::Column col = st.getColumn(index);
    if (col.isNull()) return std::nullopt;
    if (col.getType() != SQLITE_TEXT) wrong_type(st, index, "TEXT or NULL");
    return col.getString();
}

std::int64_t i64(const SQLite::Statement& st, int index) {
    const SQLite::Column col = st.getColumn(index);
    // A REAL is refused even when it is whole: 3.0 throws instead of becoming 3.
    if (col.getType() != SQLITE_INTEGER) wrong_type(st, index, "INTEGER");
    return col.getInt64();
}

std::optional<std::int64_t> opt_i64(const SQLite::Statement& st, int index) {
    const SQLite::Column col = st.getColumn(index);
    if (col.isNull()) return std::nullopt;
    if (col.getType() != SQLITE_INTEGER) wrong_type(st, index, "INTEGER or NULL");
    return col.getInt64();
}

std::int32_t i32(const SQLite::Statement& st, int index) {
    const std::int64_t v = i64(st, index);
    // The check comes before the cast, which would wrap: 2147483648 throws here instead of turning
    // into -2147483648.
    if (!std::in_range<std::int32_t>(v)) out_of_range(st, index, v, "i32");
    return static_cast<std::int32_t>(v);
}

std::optional<std::uint32_t> opt_u32(const SQLite::Statement& st, int index) {
    const auto v = opt_i64(st, index);
    if (!v) return std::nullopt;
    // Negative values fail here too: -1 throws instead of becoming 4294967295.
    if (!std::in_range<std::uint32_t>(*v)) out_of_range(st, index, *v, "u32");
    return static_cast<std::uint32_t>(*v);
}

}  // namespace row
RawRows::RawRows(SQLite::Database& db, const char* sql) : db_(db.getHandle()) {
    const int rc = sqlite3_prepare_v2(db_, sql, -1, &st_, nullptr);
    if (rc != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the handle is released here;
        // finalising a null handle does nothing.
        sqlite3_finalize(st_);
        throw SQLite::Exception(db_, rc);
    }
}

RawRows::~RawRows() { sqlite3_finalize(st_); }

bool RawRows::step() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SQLite::Exception(db_, rc);
}

std::optional<std::string_view> RawRows::text(int index) const {
    // The type is read before sqlite3_column_text, which may convert the value in place. NULL,
    // numbers and blobs all give nullopt, while empty text gives an empty view.
    if (sqlite3_column_type(st_, index) != SQLITE_TEXT) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(st_, index));
    // The length is asked for after the text, so it counts the UTF-8 bytes just produced, and text
    // with an embedded NUL keeps its full length.
    return std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(st_, index)));
}

// Unchecked: NULL reads as 0 and text is converted, so use checked_i64 where that matters.
std::int64_t RawRows::i64(int index) const { return sqlite3_column_int64(st_, index); }

std::string_view RawRows::checked_text(int index) const {
    if (const auto value = text(index)) return *value;
    wrong_type(index, "TEXT");
}

std::int64_t RawRows::checked_i64(int index) const {
    if (sqlite3_column_type(st_, index) != SQLITE_INTEGER) wrong_type(index, "INTEGER");
    return sqlite3_column_int64(st_, index);
}

void RawRows::wrong_type(int index, std::string_view expected) const {
    const char* name = sqlite3_column_name(st_, index);
    // SQLite can return a null column name when it runs out of memory, hence the fallback.
    throw ColumnError(fmt::format("Invalid column type {} at index {} ({}): expected {}",
                                  type_name(sqlite3_column_type(st_, index)), index, name ? name : "", expected));
}

// Opens no transaction: if a row fails, the rows inserted before it stay unless the caller rolls
// back.
std::uint64_t copy_rows(SQLite::Database& from, const char* select_sql, SQLite::Database& to, const char* insert_sql) {
    RawRows read(from, select_sql);
    RawRows write(to, insert_sql);
    sqlite3_stmt* in = read.handle();
    sqlite3_stmt* out = write.handle();
    const int columns = sqlite3_column_count(in);
    std::uint64_t copied = 0;
    while (read.step()) {
        for (int i = 0; i < columns; ++i) {
            // Columns count from 0 and parameters from 1, so column 0 goes to ?1. A select with
            // more columns than the insert has parameters throws here on its first row.
            const int rc = sqlite3_bind_value(out, i + 1, sqlite3_column_value(in, i));
            if (rc != SQLITE_OK) throw SQLite::Exception(to.getHandle(), rc);
        }
        (void)write.step();
        // SQLite refuses to bind to a statement that has been stepped and not reset. Reset keeps
        // the old bindings, but the next row overwrites each one.
        sqlite3_reset(out);
        ++copied;
    }
    return copied;
}

}  // namespace brevonix::db
