/*
 * Converts between bytes and values for the full-text filler, in two groups that share the varint
 * and little-endian helpers. The first decodes and re-encodes FTS5's structure record and decodes
 * its averages record, answering nothing for bytes of any other shape so that the caller can
 * decline. The second flattens the columns of a result row into a byte string and later binds them
 * to another statement. Reader and writer must agree byte for byte, so a change to one side needs
 * the same change in its partner.
 */
#include "db/full_text_records.h"

#include <SQLiteCpp/Statement.h>

#include <cstring>
#include <limits>

namespace brevonix::db::full_text_fill_detail {

// Moves `p` past the bytes it reads, also when it fails because the input ends inside a number.
// The bytes 0x82 0x2c give (2 << 7) | 0x2c = 300.
bool get_varint(const unsigned char*& p, const unsigned char* end, std::uint64_t& v) {
    v = 0;
    for (int i = 0; i < 9; ++i) {
        if (p == end) return false;
        const unsigned char c = *p++;
        // Eight bytes have given 56 bits by now, so the ninth is taken whole to reach 64 and has
        // no continuation flag.
        if (i == 8) {
            v = (v << 8) | c;
            return true;
        }
        v = (v << 7) | (c & 0x7f);
        if (!(c & 0x80)) return true;
    }
    return true;
}

void put_varint(std::string& out, std::uint64_t v) {
    // Any of the top eight bits set means the value does not fit eight groups of seven: 2^56 - 1
    // still takes eight bytes, 2^56 takes nine.
    if (v & (std::uint64_t{0xff000000} << 32)) {
        unsigned char buf[9];
        buf[8] = static_cast<unsigned char>(v & 0xff);
        v >>= 8;
        for (int i = 7; i >= 0; --i) {
            buf[i] = static_cast<unsigned char>((v & 0x7f) | 0x80);
            v >>= 7;
        }
        out.append(reinterpret_cast<const char*>(buf), 9);
        return;
    }
    unsigned char buf[10];
    int n = 0;
    // Groups come out lowest first and are appended in reverse. The body runs once even for zero,
    // which is written as a single 0x00 byte.
    do {
        buf[n++] = static_cast<unsigned char>((v & 0x7f) | 0x80);
        v >>= 7;
    } while (v);
    // buf[0] is written last, so it alone loses the continuation bit: 300 is collected as 0xac
    // 0x82 and goes out as 0x82 0x2c.
    buf[0] &= 0x7f;
    while (n > 0) out.push_back(static_cast<char>(buf[--n]));
}

// Reads a four-byte cookie, the counts of levels and segments and the write counter, then for each
// level its merge count, its segment count and three numbers a segment.
std::optional<Structure> decode_structure(std::string_view blob) {
    if (blob.size() < 4) return std::nullopt;
    Structure s;
    s.cookie.assign(blob.substr(0, 4));
    if (s.cookie == "\xff\xff\xff\xff") return std::nullopt;  // a later form, with more fields
    const auto* p = reinterpret_cast<const unsigned char*>(blob.data()) + 4;
    const auto* end = reinterpret_cast<const unsigned char*>(blob.data()) + blob.size();
    std::uint64_t levels = 0, segments = 0;
    if (!get_varint(p, end, levels) || !get_varint(p, end, segments) || !get_varint(p, end, s.write_counter))
        return std::nullopt;
    if (levels > kMaxLevels) return std::nullopt;
    std::uint64_t seen = 0;
    for (std::uint64_t l = 0; l < levels; ++l) {
        std::uint64_t merging = 0, count = 0;
        if (!get_varint(p, end, merging) || !get_varint(p, end, count) || merging != 0 || count > kMaxSegmentId)
            return std::nullopt;
        auto& level = s.levels.emplace_back();
        for (std::uint64_t i = 0; i < count; ++i) {
            Segment seg;
            if (!get_varint(p, end, seg.id) || !get_varint(p, end, seg.first_page) ||
                !get_varint(p, end, seg.last_page) || seg.id == 0 || seg.id > kMaxSegmentId)
                return std::nullopt;
            level.push_back(seg);
        }
        seen += count;
    }
    // Leftover bytes, or a total that differs from the segments actually listed, mean the layout
    // was misread even though each number parsed.
    if (p != end || seen != segments) return std::nullopt;
    return s;
}

// The segment total is recounted from the levels, so a caller may add or remove segments without
// keeping a count. The merge count is written as 0, the one value decode_structure accepts.
std::string encode_structure(const Structure& s) {
    std::string out = s.cookie;
    std::uint64_t segments = 0;
    for (const auto& level : s.levels) segments += level.size();
    put_varint(out, s.levels.size());
    put_varint(out, segments);
    put_varint(out, s.write_counter);
    for (const auto& level : s.levels) {
        put_varint(out, 0);
        put_varint(out, level.size());
        for (const Segment& seg : level) {
            put_varint(out, seg.id);
            put_varint(out, seg.first_page);
            put_varint(out, seg.last_page);
        }
    }
    return out;
}

std::optional<std::vector<std::uint64_t>> decode_averages(std::string_view blob) {
    std::vector<std::uint64_t> values;
    const auto* p = reinterpret_cast<const unsigned char*>(blob.data());
    const auto* end = p + blob.size();
    while (p != end) {
        std::uint64_t v = 0;
        if (!get_varint(p, end, v)) return std::nullopt;
        values.push_back(v);
    }
    // An empty record is valid and gives an empty vector, distinct from nothing; otherwise there
    // must be seven values, the row count and six column totals.
    if (!values.empty() && values.size() != kColumns + 1) return std::nullopt;
    return values;
}

std::string row_blob(SQLite::Database& db, const char* table, std::int64_t id) {
    SQLite::Statement st(db, std::string("SELECT block FROM ") + table + " WHERE id = ?1");
    st.bind(1, static_cast<int64_t>(id));
    if (!st.executeStep()) throw std::runtime_error("the full-text index has no record " + std::to_string(id));
    const auto* data = static_cast<const char*>(st.getColumn(0).getBlob());
    // SQLite returns a null pointer for a zero-length blob, which becomes an empty string here.
    // The bytes are copied because the column's memory goes with the statement.
    return data ? std::string(data, static_cast<std::size_t>(st.getColumn(0).getBytes())) : std::string();
}

void put_u64le(std::string& out, std::uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint64_t get_u64le(const unsigned char* p) {
    std::uint64_t v = 0;
    // The cast comes before the shift because a byte promotes to int, too narrow for shifts of up
    // to 56.
    for (std::size_t i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

// The integer 5 takes nine bytes, 0x01 0x05 and seven zeros; the text "ab" takes four, 0x03 0x02
// 0x61 0x62.
void append_values(std::string& out, sqlite3_stmt* st, int first, int count) {
    for (int c = first; c < first + count; ++c) {
        const int type = sqlite3_column_type(st, c);
        out.push_back(static_cast<char>(type));
        if (type == SQLITE_INTEGER) {
            put_u64le(out, static_cast<std::uint64_t>(sqlite3_column_int64(st, c)));
        } else if (type == SQLITE_FLOAT) {
            const double d = sqlite3_column_double(st, c);
            std::uint64_t bits = 0;
            std::memcpy(&bits, &d, sizeof bits);
            put_u64le(out, bits);
        } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
            const void* data =
                type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, c)) : sqlite3_column_blob(st, c);
            // Asked for after the text or blob pointer, so that the length belongs to the form
            // just fetched.
            const int bytes = sqlite3_column_bytes(st, c);
            put_varint(out, static_cast<std::uint64_t>(bytes));
            if (bytes > 0) out.append(static_cast<const char*>(data), static_cast<std::size_t>(bytes));
        }
    }
}

std::runtime_error bad_record() { return std::runtime_error("a full-text record is not in the expected form"); }

void bind_values(sqlite3_stmt* st, const unsigned char*& p, const unsigned char* end, int first, int count) {
    int rc = SQLITE_OK;
    for (int i = first; i < first + count && rc == SQLITE_OK; ++i) {
        if (p == end) throw bad_record();
        const int type = *p++;
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
            if (end - p < 8) throw bad_record();
            const std::uint64_t bits = get_u64le(p);
            p += 8;
            if (type == SQLITE_INTEGER) {
                rc = sqlite3_bind_int64(st, i, static_cast<std::int64_t>(bits));
            } else {
                double d = 0;
                std::memcpy(&d, &bits, sizeof d);
                rc = sqlite3_bind_double(st, i, d);
            }
        } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
            std::uint64_t bytes = 0;
            // The length is compared with the bytes left before `p` moves, so it cannot pass
            // `end`; the int limit is that of the bind calls' length argument.
            if (!get_varint(p, end, bytes) || bytes > static_cast<std::uint64_t>(end - p) ||
                bytes > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
                throw bad_record();
            const auto* data = reinterpret_cast<const char*>(p);
            p += bytes;
            // An empty text still binds a non-null pointer, so it stays an empty string and does
            // not turn into NULL.
            rc = type == SQLITE_TEXT ? sqlite3_bind_text(st, i, data, static_cast<int>(bytes), SQLITE_STATIC)
                                     : sqlite3_bind_blob(st, i, data, static_cast<int>(bytes), SQLITE_STATIC);
        } else if (type == SQLITE_NULL) {
            rc = sqlite3_bind_null(st, i);
        } else {
            throw bad_record();
        }
    }
    // A failed bind ends the loop and is thrown here with the connection's error; malformed bytes
    // throw bad_record at once, leaving earlier parameters bound.
    if (rc != SQLITE_OK) throw SQLite::Exception(sqlite3_db_handle(st), rc);
}

}  // namespace brevonix::db::full_text_fill_detail
