#pragma once
// The records the full-text filler reads and writes: FTS5's own (the structure and averages
// records of its %_data table, in the on-disk form of the linked SQLite) and the filler's
// value records, in which rows travel between the spool, the workers and the final copy.
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::db::full_text_fill_detail {

inline constexpr std::size_t kColumns = 6;

// Rows of FTS5's %_data table: the column totals, the structure (which segments exist, on
// which levels), and each segment's pages, numbered from the segment's id upwards.
inline constexpr std::int64_t kAveragesRow = 1;
inline constexpr std::int64_t kStructureRow = 10;
inline constexpr int kSegmentShift = 37;  // page number 31 bits, tree height 5, doclist-index flag 1
inline constexpr std::int64_t kSegmentRowBits = (std::int64_t{1} << kSegmentShift) - 1;
inline constexpr std::uint64_t kMaxSegmentId = 2000;
inline constexpr std::size_t kMaxLevels = 64;

// SQLite's variable-length integer: groups of seven bits, most significant first, the high bit
// set on every byte but the last; a ninth byte carries eight bits.
bool get_varint(const unsigned char*& p, const unsigned char* end, std::uint64_t& v);
void put_varint(std::string& out, std::uint64_t v);

struct Segment {
    std::uint64_t id = 0, first_page = 0, last_page = 0;
};

struct Structure {
    std::string cookie;
    std::uint64_t write_counter = 0;
    std::vector<std::vector<Segment>> levels;
};

// The structure record, or nothing when it is not in the form this filler knows or a merge is
// under way in it.
std::optional<Structure> decode_structure(std::string_view blob);
std::string encode_structure(const Structure& s);

// The averages record: the number of rows, then the number of tokens in each column.
std::optional<std::vector<std::uint64_t>> decode_averages(std::string_view blob);

// The block of record `id` of a %_data table; throws when there is none.
std::string row_blob(SQLite::Database& db, const char* table, std::int64_t id);

void put_u64le(std::string& out, std::uint64_t v);
std::uint64_t get_u64le(const unsigned char* p);

// Appends columns `first` to `first + count - 1` of the row `st` stands on: each as its storage
// class (one byte) and its value (8 bytes for an integer or a real, a varint length and the
// bytes for text or a blob, nothing for NULL).
void append_values(std::string& out, sqlite3_stmt* st, int first, int count);

std::runtime_error bad_record();

// Binds `count` values written by append_values, read from `p` on, to the parameters from
// `first` on, where they lie (the bytes must outlive the statement's next step); `p` ends up
// after them.
void bind_values(sqlite3_stmt* st, const unsigned char*& p, const unsigned char* end, int first, int count);

}  // namespace brevonix::db::full_text_fill_detail
