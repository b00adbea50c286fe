#pragma once
// The best favourite of every lineage, read from the favourites' own index
// (`idx_assets_favorite_picks`), which holds each lineage's favourites in the order its best one
// is chosen: one walk of it finds every lineage's pick as the lineage's first row. A large
// library's walk is cut into slices of the lineage roots, each walked on a kept reader of its
// own; a lineage's rows all fall in one slice, so each slice finds the same picks as the one walk.
#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::db {

struct FavouritePicks {
    // A hundred thousand picks and more at a million assets: their ids are kept in one buffer
    // rather than a string each.
    struct Pick {
        std::int64_t created;
        std::int64_t ingested;
        std::size_t id_at;
        std::size_t id_size;
    };
    std::vector<Pick> picks;
    std::string ids;
    // Every pick counted, also those left out of `picks`.
    std::uint64_t total = 0;

    std::string_view id(const Pick& p) const { return std::string_view(ids).substr(p.id_at, p.id_size); }
    // The gallery's newest-first order of the picks: the newest, then the latest ingested, then
    // the greater id (as SQLite compares text).
    bool newer(const Pick& a, const Pick& b) const {
        if (a.created != b.created) return a.created > b.created;
        if (a.ingested != b.ingested) return a.ingested > b.ingested;
        return id(a) > id(b);
    }
};

// The picks among the rows `where` selects (conditions on `a`, without bound values), in the
// roots' order. A root or a time not of its declared type fails with the column's error, as a
// listed row would; so does a failed statement.
FavouritePicks read_favourite_picks(SQLite::Database& db, std::string_view where);

// The same picks, in slices side by side, when the kept total holds at least `min_favourites`
// live favourites, `db` is a file's connection outside a transaction and no other connection
// commits meanwhile; in an order of their own. Each slice keeps only its `newest` newest picks
// and counts the rest, so the `newest` newest picks of all are among those kept. Nullopt
// otherwise, or when a slice fails: the caller then walks on `db` alone, which reports what fails.
std::optional<FavouritePicks> read_favourite_picks_in_slices(SQLite::Database& db, std::string_view where,
                                                             std::int64_t min_favourites, std::uint64_t newest);

}  // namespace brevonix::db
