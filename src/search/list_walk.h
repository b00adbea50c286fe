#pragma once
// Walking a long list's rows in its order, in parallel. When the order leads with a plain
// column of the assets, the list is cut into slices of that column's values (bounds taken
// from a sample of the listed rows); each slice is walked in the full order on a kept reader
// connection of its own, and the slices one after the other are the list. Rows of one value
// of the leading column always fall in one slice, so ties are settled as in one walk.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::db {

struct ListOrder {
    std::string_view joins;  // what follows "FROM assets a", may be empty
    std::string where;       // the conditions, with "?" placeholders
    // Binds the conditions' values, the first at the given index.
    std::function<void(SQLite::Statement&, int first)> bind;
    std::string_view order_by;
};

// The leading column of an order ("a.source_created_at" for "a.source_created_at DESC, ...")
// and whether it descends; nullopt when the order does not lead with a plain column.
struct LeadingColumn {
    std::string name;
    bool descending = false;
};
std::optional<LeadingColumn> leading_column(std::string_view order_by);

// The listed rowids in order, as consecutive slices; nullopt where the list is not walked in
// slices (a small library, a database inside a transaction or without a file, an order
// without a leading column, too few distinct values, a failed reader, or a commit by another
// connection while the slices were read, which could have moved a row between them). The
// caller then walks the list the plain way, which also reports any error of its statement.
std::optional<std::vector<std::vector<std::int64_t>>> walk_in_slices(SQLite::Database& db, const ListOrder& order,
                                                                     std::int64_t first_rowid,
                                                                     std::int64_t last_rowid);

}  // namespace brevonix::db
