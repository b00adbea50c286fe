#pragma once
// Ranking a library by colour. The colours of each asset are read from the narrow colour
// table: on a small library in the same pass as the list's order, on a large one in rowid
// ranges on kept connections of their own (one per core, at most eight), in parallel, while
// the caller walks the list's order; the two meet by rowid in memory.
#include <SQLiteCpp/Database.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/color.h"

namespace brevonix::db {

class RawRows;

// The first four colours of a palette column, as views into the column's text (or into
// `storage`, which must outlive them).
struct PaletteHead {
    std::array<std::string_view, 4> colors;
    std::size_t size = 0;
    std::span<const std::string_view> view() const { return {colors.data(), size}; }
};

// A palette column is a JSON array of colour texts. The usual form (plain ASCII strings) is
// read in place; anything else goes through the JSON reader, and text it refuses is an empty
// palette.
PaletteHead read_palette(std::string_view s, std::vector<std::string>& storage);

// Whether the dominant colour or one of the first three palette colours is of `family`.
bool family_matches(std::string_view family, std::optional<std::string_view> dominant, std::string_view palette_json,
                    std::vector<std::string>& storage);

// The colours of a row of a colour list, read from their texts.
struct RowColours {
    std::optional<query_dsl::Rgb> dominant;
    std::array<std::optional<query_dsl::Rgb>, 4> palette;
    std::uint8_t palette_size = 0;

    RowColours(std::optional<std::string_view> dominant_hex, std::span<const std::string_view> palette_hex);
    float distance2(const query_dsl::Oklab& target) const;
};

// What a colour list keeps: the rows close to a target colour (a squared distance up to
// `close`), or the rows of a colour family.
struct ColourTest {
    std::optional<query_dsl::Oklab> target;
    std::string family;
    float close = 0;
};

// The colour rows of [first, last], read on worker threads from the moment of construction.
class ColourScan {
public:
    // No worker starts where `db` cannot share its rows with other connections (it has no
    // file, or is inside a transaction), or where the span is small or very sparse:
    // started() is false then.
    ColourScan(SQLite::Database& db, std::int64_t first, std::int64_t last, ColourTest test);
    ~ColourScan();
    ColourScan(const ColourScan&) = delete;
    ColourScan& operator=(const ColourScan&) = delete;

    bool started() const { return !threads_.empty(); }
    // Waits for the workers. False when one of them failed, or met a root or dominant colour
    // that is not text (which the plain reading reports as the list's failure).
    bool wait();

    // After a successful wait, for a rowid of any value: whether the colour table has its row,
    // whether the test keeps it, its squared distance (target test), and its lineage root
    // (kept rows only).
    bool has_row(std::int64_t rowid) const { return state(rowid) != kNoRow; }
    bool kept(std::int64_t rowid) const { return state(rowid) == kKept; }
    float score(std::int64_t rowid) const { return scores_ ? scores_[offset(rowid)] : 0; }
    std::string_view root(std::int64_t rowid) const {
        const std::size_t at = offset(rowid);
        return std::string_view(parts_[at / step_].roots).substr(root_at_[at], root_size_[at]);
    }
    // A hash of root(rowid), taken by the workers.
    std::uint64_t root_hash(std::int64_t rowid) const { return root_hashes_[offset(rowid)]; }

private:
    static constexpr std::uint8_t kNoRow = 0, kNotKept = 1, kKept = 2;
    struct Part {
        std::int64_t low = 0;
        std::int64_t high = -1;
        std::string roots;  // the roots of the kept rows, one after the other
        bool failed = false;
    };

    std::size_t offset(std::int64_t rowid) const { return static_cast<std::size_t>(rowid - first_); }
    std::uint8_t state(std::int64_t rowid) const {
        return rowid < first_ || rowid > last_ ? kNoRow : states_[offset(rowid)];
    }
    // Takes the ranges not taken yet, one after the other, until none is left or one fails.
    void run_ranges(SQLite::Database& conn);
    void run_part(RawRows& st, Part& part);

    std::int64_t first_ = 0;
    std::int64_t last_ = -1;
    ColourTest test_;
    std::unique_ptr<std::uint8_t[]> states_;
    std::unique_ptr<float[]> scores_;  // target test only
    std::size_t step_ = 1;  // rowids per part
    std::unique_ptr<std::uint32_t[]> root_at_;  // where the row's root starts in its part's roots
    std::unique_ptr<std::uint16_t[]> root_size_;
    std::unique_ptr<std::uint64_t[]> root_hashes_;
    std::vector<Part> parts_;
    std::atomic<std::size_t> next_part_{0};
    std::atomic<bool> failed_{false};  // a worker without a connection, or a failed read
    std::vector<std::thread> threads_;
};

}  // namespace brevonix::db
