#pragma once
// Typed reads of one result column. SQLite's own getters turn NULL into "" or 0 and never
// complain; the index's readers instead refuse a value that does not fit the type the
// caller expects (a NULL in a required column, a negative width), so a damaged row is
// reported rather than shown with invented values.
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace brevonix::db {

// A column value that cannot be read as the requested type.
class ColumnError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace row {

std::string text(const SQLite::Statement& st, int index);
std::optional<std::string> opt_text(const SQLite::Statement& st, int index);
std::int64_t i64(const SQLite::Statement& st, int index);
std::optional<std::int64_t> opt_i64(const SQLite::Statement& st, int index);
std::int32_t i32(const SQLite::Statement& st, int index);
std::optional<std::uint32_t> opt_u32(const SQLite::Statement& st, int index);

}  // namespace row

// Binds the value, or NULL when it is absent.
inline void bind_optional(SQLite::Statement& st, int index, const std::optional<std::string>& value) {
    if (value)
        st.bind(index, *value);
    else
        st.bind(index);
}
template <class T>
    requires std::is_integral_v<T>
void bind_optional(SQLite::Statement& st, int index, const std::optional<T>& value) {
    if (value)
        st.bind(index, static_cast<std::int64_t>(*value));
    else
        st.bind(index);
}

// A statement stepped through SQLite's own interface, for the few reads that walk hundreds of
// thousands of rows and only look at their text without copying it. Errors throw
// SQLite::Exception like the wrapper's.
class RawRows {
public:
    RawRows(SQLite::Database& db, const char* sql);
    ~RawRows();
    RawRows(const RawRows&) = delete;
    RawRows& operator=(const RawRows&) = delete;
    bool step();
    // The column's text, valid until the next step; nothing when the value is not text.
    std::optional<std::string_view> text(int index) const;
    std::int64_t i64(int index) const;
    // The same, failing as row::text and row::i64 do (ColumnError naming the column) when the
    // value is of another type.
    std::string_view checked_text(int index) const;
    std::int64_t checked_i64(int index) const;
    // For binding and reading through SQLite's interface directly.
    sqlite3_stmt* handle() const { return st_; }

private:
    [[noreturn]] void wrong_type(int index, std::string_view expected) const;

    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

// Steps `select_sql` on `from` and runs `insert_sql` on `to` for each of its rows, the row's
// values bound to its parameters in column order as they are (type included). Returns the rows
// copied. Throws SQLite::Exception.
std::uint64_t copy_rows(SQLite::Database& from, const char* select_sql, SQLite::Database& to, const char* insert_sql);

// Runs `fn`; the failures of the SQLite layer (SQLite's own errors and unreadable columns)
// leave as AppError with their text unchanged, which is what the index's list and detail
// functions answer.
[[noreturn]] void throw_app_error(const std::string& message);

template <class Fn>
decltype(auto) sqlite_errors_as_app_errors(Fn&& fn) {
    try {
        return std::forward<Fn>(fn)();
    } catch (const SQLite::Exception& e) {
        throw_app_error(e.what());
    } catch (const ColumnError& e) {
        throw_app_error(e.what());
    }
}

}  // namespace brevonix::db
