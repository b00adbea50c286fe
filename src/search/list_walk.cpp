#include "search/list_walk.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>

#include "common/text.h"
#include "db/connection_keeper.h"
#include "search/text_matches.h"

namespace brevonix::db {

namespace {

// Rows sampled per slice to place the bounds, and the fewest distinct sampled values per
// slice below which the column is too coarse to cut (a rating, say).
constexpr std::int64_t kWalkSamplesPerSlice = 64;
constexpr std::size_t kWalkDistinctPerSlice = 4;

// A sampled value of the leading column, kept with its storage class so that it binds as
// the same value.
struct SampledValue {
    int type = SQLITE_NULL;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;

    explicit SampledValue(const SQLite::Column& c) : type(c.getType()) {
        if (type == SQLITE_INTEGER) integer = c.getInt64();
        else if (type == SQLITE_FLOAT) real = c.getDouble();
        else bytes.assign(static_cast<const char*>(c.getBlob()), static_cast<std::size_t>(c.getBytes()));
    }
    void bind_to(SQLite::Statement& st, const char* name) const {
        if (type == SQLITE_INTEGER) st.bind(name, integer);
        else if (type == SQLITE_FLOAT) st.bind(name, real);
        else if (type == SQLITE_TEXT) st.bind(name, bytes);
        else st.bind(name, bytes.data(), static_cast<int>(bytes.size()));
    }
};

bool is_identifier(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (const char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// One slice: the rows at or above `low` and below `high` (either may be absent), or the rows
// whose leading value is NULL.
struct WalkSlice {
    const SampledValue* low = nullptr;
    const SampledValue* high = nullptr;
    bool nulls = false;
    std::vector<std::int64_t> rowids;
};

void walk_slice(SQLite::Database& conn, const ListOrder& order, const std::string& column, WalkSlice& slice) {
    std::string bound = slice.nulls ? fmt::format(" AND {} IS NULL", column) : std::string();
    if (slice.low) bound += fmt::format(" AND {} >= :low", column);
    if (slice.high) bound += fmt::format(" AND {} < :high", column);
    SQLite::Statement st(conn, fmt::format("SELECT a.rowid FROM assets a{} WHERE ({}){} ORDER BY {}", order.joins,
                                           order.where, bound, order.order_by));
    order.bind(st, 1);
    if (slice.low) slice.low->bind_to(st, ":low");
    if (slice.high) slice.high->bind_to(st, ":high");
    while (st.executeStep()) slice.rowids.push_back(st.getColumn(0).getInt64());
}

}  // namespace

std::optional<LeadingColumn> leading_column(std::string_view order_by) {
    const std::string_view first = text::trim(order_by.substr(0, order_by.find(',')));
    const std::size_t space = first.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view name = first.substr(0, space);
    const std::string_view direction = text::trim(first.substr(space));
    if (!name.starts_with("a.") || !is_identifier(name.substr(2))) return std::nullopt;
    if (direction != "ASC" && direction != "DESC") return std::nullopt;
    return LeadingColumn{std::string(name), direction == "DESC"};
}

std::optional<std::vector<std::vector<std::int64_t>>> walk_in_slices(SQLite::Database& db, const ListOrder& order,
                                                                     std::int64_t first_rowid,
                                                                     std::int64_t last_rowid) {
    const char* file = sqlite3_db_filename(db.getHandle(), "main");
    const bool can_share = file && *file && sqlite3_get_autocommit(db.getHandle()) != 0;
    const std::int64_t span = last_rowid >= first_rowid ? last_rowid - first_rowid + 1 : 0;
    const auto column = leading_column(order.order_by);
    // Two slices are worth a thread of their own even on two cores.
    const std::int64_t parts = std::max(2u, range_workers());
    if (!can_share || span < kParallelRowsFrom || !column) return std::nullopt;
    const std::string path = file;

    try {
        const std::int64_t version = data_version(db);

        // The bounds: evenly spaced rowids, their distinct listed values in ascending order.
        const std::int64_t samples = parts * kWalkSamplesPerSlice;
        std::string list = "[";
        for (std::int64_t i = 0; i < samples; ++i) {
            if (i) list += ',';
            list += std::to_string(first_rowid + span * i / samples);
        }
        list += ']';
        std::vector<SampledValue> sampled;
        {
            SQLite::Statement st(db, fmt::format("SELECT DISTINCT {0} FROM json_each(?) AS m CROSS JOIN assets a{1} "
                                                 "WHERE a.rowid = m.value AND {0} IS NOT NULL AND ({2}) ORDER BY {0}",
                                                 column->name, order.joins, order.where));
            st.bind(1, list);
            order.bind(st, 2);
            while (st.executeStep()) sampled.emplace_back(st.getColumn(0));
        }
        if (sampled.size() < static_cast<std::size_t>(parts) * kWalkDistinctPerSlice) return std::nullopt;

        // Ascending value slices, each from its bound up to the next one's, and the NULLs,
        // which sort below every value; then put in the list's own direction.
        std::vector<WalkSlice> slices(static_cast<std::size_t>(parts) + 1);
        slices[0].nulls = true;
        for (std::int64_t i = 0; i < parts; ++i) {
            WalkSlice& s = slices[static_cast<std::size_t>(i) + 1];
            if (i > 0) s.low = &sampled[static_cast<std::size_t>(sampled.size() * i / parts)];
            if (i + 1 < parts) s.high = &sampled[static_cast<std::size_t>(sampled.size() * (i + 1) / parts)];
        }
        if (column->descending) std::reverse(slices.begin(), slices.end());

        // Every value slice but the first on a reader of its own; the caller walks the NULLs
        // and the first slice.
        WalkSlice* own = nullptr;
        std::vector<std::function<void(SQLite::Database&)>> on_readers;
        for (WalkSlice& s : slices) {
            if (s.nulls) continue;
            if (!own) {
                own = &s;
                continue;
            }
            on_readers.emplace_back([&, slice = &s](SQLite::Database& conn) { walk_slice(conn, order, column->name, *slice); });
        }
        const bool walked = run_beside_readers(path, on_readers, [&] {
            for (WalkSlice& s : slices)
                if (s.nulls) walk_slice(db, order, column->name, s);
            walk_slice(db, order, column->name, *own);
        });
        if (!walked || data_version(db) != version) return std::nullopt;

        std::vector<std::vector<std::int64_t>> out;
        out.reserve(slices.size());
        for (WalkSlice& s : slices) out.push_back(std::move(s.rowids));
        return out;
    } catch (const std::exception&) {
        return std::nullopt;  // the plain walk reports what fails
    }
}

}  // namespace brevonix::db
