/*
 * Reads palettes and dominant colours from the colour table and decides, row by row, whether an
 * asset is close enough to a target colour or belongs to a colour family. The ColourScan
 * constructor cuts a rowid span into parts and starts threads that take parts from a shared
 * counter until none is left. Results land in arrays indexed by rowid minus the first rowid, so
 * threads write to disjoint slots and need no lock. The caller must get true from wait() before
 * reading any result, because joining the threads is what makes their writes visible.
 */
#include "search/colour_scan.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <system_error>

#include "common/color_family.h"
#include "common/json_codec.h"
#include "db/connection_keeper.h"
#include "db/sql_row.h"
#include "search/text_matches.h"

namespace brevonix::db {

namespace {

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Rowid spans above this are not mapped in memory: such a library is read the plain way.
constexpr std::int64_t kMostMapped = std::int64_t{1} << 23;


}  // namespace

// Scans the text once and leaves for the JSON reader at the first thing it can't view in place.
// The returned views point into `s` or `storage`, so both must stay alive and unchanged while the
// head is used.
PaletteHead read_palette(std::string_view s, std::vector<std::string>& storage) {
    PaletteHead head;
    auto slow = [&] {
        // The scan may already have stored views before giving up, so they are dropped and the
        // text is read again from its start.
        head = {};
        try {
            storage = codec::parse<std::vector<std::string>>(s);
        } catch (const std::exception&) {
            storage.clear();
        }
        head.size = std::min<std::size_t>(storage.size(), 4);
        for (std::size_t i = 0; i < head.size; ++i) head.colors[i] = storage[i];
        return head;
    };
    std::size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && json_space(s[i])) ++i;
    };
    skip();
    if (i >= s.size() || s[i] != '[') return slow();
    ++i;
    skip();
    if (i < s.size() && s[i] == ']') {
        ++i;
    } else {
        while (true) {
            if (i >= s.size() || s[i] != '"') return slow();
            const std::size_t start = ++i;
            while (i < s.size() && s[i] != '"') {
                const auto c = static_cast<unsigned char>(s[i]);
                // An escape would have to be decoded, which a view into the raw text can't do;
                // control and non-ASCII bytes are left for the JSON reader to judge.
                if (c == '\\' || c < 0x20 || c >= 0x80) return slow();
                ++i;
            }
            if (i >= s.size()) return slow();
            // Colours after the fourth are still scanned, since a malformed tail must send the
            // whole text to the JSON reader.
            if (head.size < head.colors.size()) head.colors[head.size++] = s.substr(start, i - start);
            ++i;
            skip();
            if (i < s.size() && s[i] == ',') {
                ++i;
                skip();
                continue;
            }
            if (i < s.size() && s[i] == ']') {
                ++i;
                break;
            }
            return slow();
        }
    }
    skip();
    // Text after the closing bracket is not plain either: `["#fff"] x` ends up in the JSON reader.
    return i == s.size() ? head : slow();
}

bool family_matches(std::string_view family, std::optional<std::string_view> dominant, std::string_view palette_json,
                    std::vector<std::string>& storage) {
    if (dominant && automation::classify_hex_color_family(*dominant) == family) return true;
    const PaletteHead palette = read_palette(palette_json, storage);
    // The head holds up to four colours, but a family is matched on the first three; the distance
    // ranking uses all four.
    for (std::size_t i = 0; i < palette.size && i < 3; ++i)
        if (automation::classify_hex_color_family(palette.colors[i]) == family) return true;
    return false;
}

RowColours::RowColours(std::optional<std::string_view> dominant_hex, std::span<const std::string_view> palette_hex) {
    if (dominant_hex) dominant = query_dsl::parse_hex_rgb(*dominant_hex);
    palette_size = static_cast<std::uint8_t>(std::min(palette_hex.size(), palette.size()));
    for (std::size_t i = 0; i < palette_size; ++i) palette[i] = query_dsl::parse_hex_rgb(palette_hex[i]);
}

float RowColours::distance2(const query_dsl::Oklab& target) const {
    return query_dsl::asset_color_distance2(target, dominant, {palette.data(), palette_size});
}

ColourScan::ColourScan(SQLite::Database& db, std::int64_t first, std::int64_t last, ColourTest test)
    : first_(first), last_(last), test_(std::move(test)) {
    const char* file = sqlite3_db_filename(db.getHandle(), "main");
    const bool can_share = file && *file && sqlite3_get_autocommit(db.getHandle()) != 0;
    const std::int64_t span = last_ >= first_ ? last_ - first_ + 1 : 0;
    // Leaves the object without threads or parts, so started() and wait() both return false.
    if (!can_share || span < kParallelRowsFrom || span > kMostMapped) return;
    const unsigned workers = burst_workers();
    if (workers < 2) return;

    // Each worker fills its own range: the pages are first touched on the threads that use them.
    const auto n = static_cast<std::size_t>(span);
    // The arrays start uninitialised. run_part clears the states of its range first, and the other
    // arrays hold meaningful values only for rows whose state says so.
    states_ = std::make_unique_for_overwrite<std::uint8_t[]>(n);
    if (test_.target) scores_ = std::make_unique_for_overwrite<float[]>(n);
    root_at_ = std::make_unique_for_overwrite<std::uint32_t[]>(n);
    root_size_ = std::make_unique_for_overwrite<std::uint16_t[]>(n);
    root_hashes_ = std::make_unique_for_overwrite<std::uint64_t[]>(n);
    // Several ranges a worker: one that finishes early, its core less busy, takes the next.
    const std::int64_t ranges = static_cast<std::int64_t>(workers) * kRangesPerWorker;
    // Rounded up, so there may be fewer parts than ranges: a span of 9 in 6 ranges gives a step of
    // 2 and 5 parts, the last holding one rowid.
    const std::int64_t step = (span + ranges - 1) / ranges;
    step_ = static_cast<std::size_t>(step);
    parts_.resize(static_cast<std::size_t>((span + step - 1) / step));
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        Part& part = parts_[i];
        part.low = first_ + static_cast<std::int64_t>(i) * step;
        part.high = i + 1 == parts_.size() ? last_ : part.low + step - 1;
    }
    const std::string path = file;
    for (unsigned i = 0; i < workers; ++i) {
        try {
            // All members the worker uses are set before this point. An exception must not leave
            // the thread function, as that would end the process.
            threads_.emplace_back([this, path] {
                try {
                    ConnectionKeeper::readers().run_on(path, [&](SQLite::Database& conn) { run_ranges(conn); });
                } catch (...) {
                    failed_ = true;
                }
            });
        } catch (const std::system_error&) {
            if (threads_.empty()) failed_ = true;  // the caller reads the plain way instead
            // Threads already running share one counter, so they take the remaining parts too.
            break;
        }
    }
}

// The threads use this object's members, so they are joined before those are destroyed; this can
// block until the scan ends.
ColourScan::~ColourScan() {
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

bool ColourScan::wait() {
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    // A range no worker took (every worker failed) counts as failed.
    return !parts_.empty() && !failed_ && next_part_.load() >= parts_.size() &&
           std::none_of(parts_.begin(), parts_.end(), [](const Part& p) { return p.failed; });
}

void ColourScan::run_ranges(SQLite::Database& conn) {
    RawRows st(conn,
               "SELECT asset_rowid, root_asset_id, dominant_hex, palette_json FROM asset_colours "
               "WHERE asset_rowid BETWEEN ?1 AND ?2");
    // Relaxed order is enough, as the counter only has to hand out each index once.
    for (std::size_t i; (i = next_part_.fetch_add(1, std::memory_order_relaxed)) < parts_.size();) {
        Part& part = parts_[i];
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(st.handle());
        run_part(st, part);
        if (part.failed) failed_ = true;  // the whole scan fails: the caller reads the plain way
        if (failed_) return;
    }
}

void ColourScan::run_part(RawRows& st, Part& part) {
    sqlite3_stmt* raw = st.handle();
    sqlite3_bind_int64(raw, 1, part.low);
    sqlite3_bind_int64(raw, 2, part.high);
    // Rowids the query doesn't return keep this state, which is how gaps are told from rows that
    // fail the test.
    std::fill(states_.get() + offset(part.low), states_.get() + offset(part.high) + 1, kNoRow);
    part.roots.reserve(static_cast<std::size_t>(part.high - part.low + 1) * 32);
    std::vector<std::string> storage;
    while (st.step()) {
        const std::int64_t rowid = st.i64(0);
        if (rowid < part.low || rowid > part.high) continue;
        const auto root = st.text(1);
        // The type is read before the text, because SQLite leaves it undefined after a conversion.
        const int dominant_type = sqlite3_column_type(raw, 2);
        if (!root || (dominant_type != SQLITE_NULL && dominant_type != SQLITE_TEXT)) {
            part.failed = true;
            return;
        }
        const auto dominant = dominant_type == SQLITE_TEXT ? st.text(2) : std::nullopt;
        const std::string_view palette_json = st.text(3).value_or(std::string_view());
        const std::size_t at = offset(rowid);
        bool keep = false;
        if (test_.target) {
            const float score = RowColours(dominant, read_palette(palette_json, storage).view()).distance2(*test_.target);
            scores_[at] = score;
            keep = score <= test_.close;
        } else {
            keep = family_matches(test_.family, dominant, palette_json, storage);
        }
        states_[at] = keep ? kKept : kNotKept;
        if (keep) {
            const std::string_view text = *root;
            // A root too long to be an id, or roots past what a part can place, fail the
            // scan; the plain reading handles them.
            if (text.size() > UINT16_MAX || part.roots.size() + text.size() > UINT32_MAX) {
                part.failed = true;
                return;
            }
            // A position, not a view, because appending can move the string's buffer. Kept roots
            // of 5 and 3 bytes are placed at 0 and 5.
            root_at_[at] = static_cast<std::uint32_t>(part.roots.size());
            root_size_[at] = static_cast<std::uint16_t>(text.size());
            root_hashes_[at] = std::hash<std::string_view>{}(text);
            part.roots.append(text);
        }
    }
}

}  // namespace brevonix::db
