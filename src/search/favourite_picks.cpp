#include "search/favourite_picks.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>

#include "db/connection_keeper.h"
#include "db/kept_totals.h"
#include "db/sql_row.h"
#include "search/text_matches.h"

namespace brevonix::db {

namespace {

// Rows sampled per slice to place the bounds between the roots, and the fewest distinct
// sampled roots per slice below which the library is not cut.
constexpr std::int64_t kRootSamplesPerSlice = 64;
constexpr std::size_t kDistinctRootsPerSlice = 4;

// `bound`: a further condition on the root, its values bound from ?1 on.
std::string picks_sql(std::string_view where, std::string_view bound) {
    return fmt::format(
        "SELECT a.root_asset_id, a.source_created_at, a.ingested_at, a.id FROM assets a INDEXED BY "
        "idx_assets_favorite_picks WHERE ({}){} ORDER BY a.root_asset_id, a.is_cover DESC, a.rating DESC, "
        "a.source_created_at DESC, a.ingested_at DESC, a.asset_kind, a.id",
        where, bound);
}

// Steps through SQLite's own interface: a hundred thousand rows and more, of which only the
// first of each root is read further.
void walk(RawRows& st, FavouritePicks& out) {
    std::string chain;
    bool first = true;
    while (st.step()) {
        const std::string_view root = st.checked_text(0);
        if (!first && root == chain) continue;
        first = false;
        chain.assign(root);
        const std::int64_t created = st.checked_i64(1);
        const std::int64_t ingested = st.checked_i64(2);
        const std::string_view id = st.checked_text(3);
        out.picks.push_back({created, ingested, out.ids.size(), id.size()});
        out.ids.append(id);
    }
    out.total = out.picks.size();
}

// One slice of the roots: at or above `low` and below `high` (either may be absent), or the
// rows without a root.
struct RootSlice {
    const std::string* low = nullptr;
    const std::string* high = nullptr;
    bool nulls = false;
    FavouritePicks picks;
};

void walk_slice(SQLite::Database& conn, std::string_view where, std::uint64_t newest, RootSlice& s) {
    std::string bound;
    int next = 1;
    if (s.nulls) bound = " AND a.root_asset_id IS NULL";
    if (s.low) bound += fmt::format(" AND a.root_asset_id >= ?{}", next++);
    if (s.high) bound += fmt::format(" AND a.root_asset_id < ?{}", next++);
    const std::string sql = picks_sql(where, bound);
    RawRows st(conn, sql.c_str());
    int at = 1;
    for (const std::string* value : {s.low, s.high}) {
        if (!value) continue;
        const int rc = sqlite3_bind_text(st.handle(), at++, value->data(), static_cast<int>(value->size()),
                                         SQLITE_STATIC);
        if (rc != SQLITE_OK) throw SQLite::Exception(conn.getHandle(), rc);
    }
    walk(st, s.picks);
    // Only the newest can be on the page; the rest are counted. What is kept is copied once more.
    std::vector<FavouritePicks::Pick>& picks = s.picks.picks;
    if (newest < picks.size()) {
        const auto cut = picks.begin() + static_cast<std::ptrdiff_t>(newest);
        std::nth_element(picks.begin(), cut, picks.end(),
                         [&](const auto& a, const auto& b) { return s.picks.newer(a, b); });
        picks.erase(cut, picks.end());
    }
}

}  // namespace

FavouritePicks read_favourite_picks(SQLite::Database& db, std::string_view where) {
    FavouritePicks out;
    sqlite_errors_as_app_errors([&] {
        const std::string sql = picks_sql(where, "");
        RawRows st(db, sql.c_str());
        walk(st, out);
    });
    return out;
}

std::optional<FavouritePicks> read_favourite_picks_in_slices(SQLite::Database& db, std::string_view where,
                                                             std::int64_t min_favourites, std::uint64_t newest) {
    const char* file = sqlite3_db_filename(db.getHandle(), "main");
    if (!file || !*file || sqlite3_get_autocommit(db.getHandle()) == 0) return std::nullopt;
    const std::string path = file;
    try {
        const std::int64_t version = data_version(db);
        if (kept_total(db, "favorite").value_or(0) < min_favourites) return std::nullopt;
        const auto [first_rowid, last_rowid] = rowid_bounds(db, RowidTable::Assets);
        if (last_rowid < first_rowid) return std::nullopt;

        // The bounds: the distinct text roots of evenly spaced rows, in ascending order. A root of
        // another storage class (a blob, say) falls in the first or the last slice, whose walk
        // reports it.
        const auto parts = static_cast<std::int64_t>(std::max(2u, burst_workers()));
        const std::int64_t samples = parts * kRootSamplesPerSlice;
        // In unsigned arithmetic, which wraps where the rowids span more than a signed number holds
        // (the samples then say little, and too few distinct roots leave the walk uncut).
        using Wide = unsigned long long;
        const Wide span = static_cast<Wide>(last_rowid) - static_cast<Wide>(first_rowid) + 1;
        std::string list = "[";
        for (std::int64_t i = 0; i < samples; ++i) {
            if (i) list += ',';
            const Wide step = span / static_cast<Wide>(samples) * static_cast<Wide>(i);
            list += std::to_string(static_cast<std::int64_t>(static_cast<Wide>(first_rowid) + step));
        }
        list += ']';
        std::vector<std::string> roots;
        {
            SQLite::Statement st(db,
                                 "SELECT DISTINCT a.root_asset_id FROM json_each(?1) AS m CROSS JOIN assets a "
                                 "WHERE a.rowid = m.value AND typeof(a.root_asset_id) = 'text' ORDER BY 1");
            st.bind(1, list);
            while (st.executeStep()) roots.push_back(st.getColumn(0).getString());
        }
        if (roots.size() < static_cast<std::size_t>(parts) * kDistinctRootsPerSlice) return std::nullopt;

        std::vector<RootSlice> slices(static_cast<std::size_t>(parts) + 1);
        slices[0].nulls = true;
        for (std::int64_t i = 0; i < parts; ++i) {
            RootSlice& s = slices[static_cast<std::size_t>(i) + 1];
            if (i > 0) s.low = &roots[roots.size() * static_cast<std::size_t>(i) / static_cast<std::size_t>(parts)];
            if (i + 1 < parts)
                s.high = &roots[roots.size() * static_cast<std::size_t>(i + 1) / static_cast<std::size_t>(parts)];
        }

        // Every root slice but the first on a reader of its own; this connection walks the rows
        // without a root (none, in a sound index) and the first slice.
        std::vector<std::function<void(SQLite::Database&)>> on_readers;
        for (std::size_t i = 2; i < slices.size(); ++i)
            on_readers.emplace_back([&, i](SQLite::Database& conn) { walk_slice(conn, where, newest, slices[i]); });
        const bool walked = run_beside_readers(path, on_readers, [&] {
            walk_slice(db, where, newest, slices[0]);
            walk_slice(db, where, newest, slices[1]);
        });
        if (!walked || data_version(db) != version) return std::nullopt;

        FavouritePicks out;
        std::size_t picks = 0, bytes = 0;
        for (const RootSlice& s : slices) {
            out.total += s.picks.total;
            picks += s.picks.picks.size();
            for (const auto& p : s.picks.picks) bytes += p.id_size;
        }
        out.picks.reserve(picks);
        out.ids.reserve(bytes);
        for (const RootSlice& s : slices) {
            for (FavouritePicks::Pick p : s.picks.picks) {
                const std::string_view id = s.picks.id(p);
                p.id_at = out.ids.size();
                out.ids.append(id);
                out.picks.push_back(p);
            }
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;  // the walk on one connection reports what fails
    }
}

}  // namespace brevonix::db
