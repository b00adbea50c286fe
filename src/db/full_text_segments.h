#pragma once
// The last step of a parallel full-text fill: every worker's part of the index (its pages,
// terms and row sizes) written into the index's own tables under the segment ids it was given.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "db/full_text_records.h"

namespace brevonix::db::full_text_fill_detail {

// One worker's part of the index and the new ids of its segments.
struct CopiedPart {
    SQLite::Database* shard;
    std::vector<std::int64_t> renumbered;  // by the segment's id in the part; 0 for none

    std::int64_t segment_of(std::int64_t old) const {
        if (old < 1 || old > static_cast<std::int64_t>(kMaxSegmentId) || renumbered[old] == 0)
            throw std::runtime_error("a full-text page of no listed segment");
        return renumbered[old];
    }
};

// Writes every part's pages, terms and sizes into the index's own tables, with the segment ids
// the parts were given.
void copy_parts(SQLite::Database& db, const std::vector<CopiedPart>& parts);

}  // namespace brevonix::db::full_text_fill_detail
