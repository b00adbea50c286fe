/*
 * Two independent producers feed the import tests: a class that writes a library folder straight
 * to disk, and a function that returns a whole ZIP archive as a string for the caller to save.
 * Constructing the writer already leaves a complete library without items; later calls add items
 * or rewrite the root metadata. The archive builder gathers local records and directory records in
 * one pass over the entries and joins them at the end.
 */
#pragma once
// Eagle libraries written in the test as the Eagle application lays them out: a ".library"
// folder with the root "metadata.json", "tags.json", "mtime.json", "actions.json",
// "saved-filters.json", a "backup" folder, and one "images/<ID>.info" folder per item with its
// "metadata.json", its original and "<name>_thumbnail.png". Also a raw ZIP writer that can
// forge what a hostile package holds (names, declared sizes, entry counts).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "ingest/ingest_fixture.h"
#include "support/temp_dir.h"

namespace brevonix::testing {

struct EagleItemSpec {
    std::string id;
    // Applied key by key, so an array or object given here replaces the default whole. An "id" in
    // it changes the metadata but not the folder name, which comes from the field above.
    codec::json meta;             // merged over {"id", "name", "ext"}
    std::string file_name;        // empty: "<name>.<ext>"
    std::string bytes;            // the original's content; empty: no original written
    bool thumbnail = true;
};

class EagleLibraryWriter {
public:
    explicit EagleLibraryWriter(std::filesystem::path root) : root_(std::move(root)) {
        std::filesystem::create_directories(root_ / "images");
        std::filesystem::create_directories(root_ / "backup");
        write_file(root_ / "tags.json", R"({"historyTags":["x"],"starredTags":[]})");
        write_file(root_ / "mtime.json", R"({"A1":1700000000000,"all":3})");
        write_file(root_ / "actions.json", "[]");
        write_file(root_ / "saved-filters.json", "[]");
        write_file(root_ / "backup" / "backup-2024-01-01.json", "{}");
        // An empty object still writes the two defaults, so the library has root metadata before
        // any further call.
        root_meta(codec::json::object());
    }
    const std::filesystem::path& root() const { return root_; }

    // Starts again from the two defaults each time, so keys given in an earlier call are not
    // carried over.
    void root_meta(const codec::json& meta) {
        codec::json m = {{"applicationVersion", "4.0.0"}, {"modificationTime", 1700000000000LL}};
        for (const auto& [k, v] : meta.items()) m[k] = v;
        write_file(root_ / "metadata.json", m.dump(2));
    }

    std::filesystem::path item(const EagleItemSpec& spec) {
        const auto dir = root_ / "images" / (spec.id + ".info");
        std::filesystem::create_directories(dir);
        // The defaults do not look at the bytes: "size" stays 0 and the dimensions 8 by 6 unless
        // the spec overrides them.
        codec::json meta = {{"id", spec.id}, {"name", "item " + spec.id}, {"ext", "png"}, {"size", 0},
                            {"btime", 1700000000000LL}, {"mtime", 1700000000100LL}, {"lastModified", 1700000000200LL},
                            {"tags", codec::json::array()}, {"folders", codec::json::array()}, {"isDeleted", false},
                            {"url", ""}, {"annotation", ""}, {"width", 8}, {"height", 6}};
        // Must come before the name and extension are read back, so that overrides shape the file
        // names too: id "A1" with {"ext":"jpg"} gives "item A1.jpg" and "item A1_thumbnail.png".
        for (const auto& [k, v] : spec.meta.items()) meta[k] = v;
        write_file(dir / "metadata.json", meta.dump());
        const std::string name = meta.value("name", std::string());
        const std::string ext = meta.value("ext", std::string());
        if (!spec.bytes.empty()) write_file(dir / (spec.file_name.empty() ? name + "." + ext : spec.file_name), spec.bytes);
        if (spec.thumbnail) write_file(dir / (name + "_thumbnail.png"), numbered_png(9000));
        return dir;
    }

private:
    std::filesystem::path root_;
};

// One stored (uncompressed) entry of a ZIP file written byte by byte.
struct RawZipEntry {
    std::string name;
    std::string data;
    std::int64_t declared_size = -1;  // the uncompressed size the directory claims; -1: the real one
};

// Little-endian, and bits above the lowest 16 are dropped, so a name length or entry count must
// stay below 65536.
inline void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Declared ahead because raw_zip calls it before the definition below.
std::uint32_t raw_zip_crc32(const std::string& data);

inline std::string raw_zip(const std::vector<RawZipEntry>& entries) {
    std::string out, central;
    for (const auto& e : entries) {
        // Taken before the header is appended, as the directory must point at its first byte. Name
        // "a" with 60 bytes takes 30 + 1 + 60, so the next entry starts at 91.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = raw_zip_crc32(e.data);
        const auto size = static_cast<std::uint32_t>(e.data.size());
        // Just the uncompressed size can be forged; the checksum and stored size stay true. A
        // declared 0 is a claim too, not a default.
        const auto declared = e.declared_size < 0 ? size : static_cast<std::uint32_t>(e.declared_size);
        put32(out, 0x04034b50);
        put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0x21);
        put32(out, crc), put32(out, size), put32(out, declared);
        put16(out, static_cast<std::uint32_t>(e.name.size())), put16(out, 0);
        out += e.name;
        out += e.data;
        put32(central, 0x02014b50);
        put16(central, 20), put16(central, 20), put16(central, 0), put16(central, 0), put16(central, 0),
            put16(central, 0x21);
        put32(central, crc), put32(central, size), put32(central, declared);
        put16(central, static_cast<std::uint32_t>(e.name.size())), put16(central, 0), put16(central, 0);
        put16(central, 0), put16(central, 0), put32(central, 0), put32(central, offset);
        central += e.name;
    }
    // Must be read before the directory is appended, since the end record gives where it starts.
    const auto cd_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size())), put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size())), put32(out, cd_offset), put16(out, 0);
    return out;
}

inline std::uint32_t raw_zip_crc32(const std::string& data) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char c : data) {
        crc ^= c;
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace brevonix::testing
