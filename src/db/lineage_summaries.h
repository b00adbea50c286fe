#pragma once
// The lineage families as the chain header list counts and filters them: every family of
// `lineage_families` in the list's order (newest first), with whether it is cross-modal and
// the projects its members are filed in. A large library's families are read in slices of
// their newest time, each on a kept reader connection of its own, and joined in order.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::db {

struct FamilySummaries {
    struct Family {
        std::uint32_t root_begin = 0;  // into `roots`
        std::uint32_t root_size = 0;
        bool cross_modal = false;
        std::uint32_t first_project = 0;  // into `project_refs`
        std::uint32_t project_count = 0;
    };
    std::vector<Family> families;
    std::string roots;                        // the roots end to end
    std::vector<std::uint32_t> project_refs;  // each family's projects, sorted by byte order
    std::vector<std::string> projects;        // number -> project id

    std::string_view root(const Family& f) const { return std::string_view(roots).substr(f.root_begin, f.root_size); }
};

// The families read on `db` alone (inside the caller's transaction, if it holds one). Nullopt
// when the table cannot be read or a family is marked unreadable: the caller then reads the
// members themselves, which answers or reports the row that does not read.
std::optional<FamilySummaries> read_family_summaries(SQLite::Database& db);

// The same families read in slices side by side when there are at least `min_families` of
// them, `db` is a file's connection outside a transaction, and no other connection commits
// while the slices are read. Nullopt otherwise, or when a slice fails: the caller then reads
// on `db` alone. A caller that goes on reading in a snapshot of its own compares `data_version`
// taken before the call with the one inside that snapshot: equal, nothing was committed between.
std::optional<FamilySummaries> read_family_summaries_in_slices(SQLite::Database& db, std::int64_t min_families);

}  // namespace brevonix::db
