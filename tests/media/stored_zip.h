/*
 * Builds the whole archive in memory in one pass over the entries. Each entry appends a local
 * header, its name and its data to one string, and a matching directory record to a second string.
 * The two are then joined and closed with the end record, so the entry data must fit in memory a
 * few times over.
 */
#pragma once
// A ZIP archive of stored (uncompressed) entries written byte by byte: fast for archives of
// thousands of entries, where the library writer slows down.
#include <zlib.h>

#include <cstdint>
#include <string>

#include "media/zip_fixture.h"

namespace brevonix::testing {

// Sizes and offsets go out as 32-bit fields, name lengths and the entry count as 16-bit ones, so a
// fixture has to stay within those ranges.
inline std::string stored_zip_bytes(const ZipEntries& entries) {
    // Little-endian, as ZIP requires: 0x0800 at width 2 becomes the bytes 00 08.
    const auto put = [](std::string& out, std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    std::string body, directory;
    for (const auto& [name, data] : entries) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        // Taken before the local header is appended, since the directory must point at the start
        // of that header.
        const auto offset = static_cast<std::uint32_t>(body.size());
        const auto size = static_cast<std::uint32_t>(data.size());
        const auto name_size = static_cast<std::uint32_t>(name.size());
        put(body, 0x04034b50, 4);
        put(body, 20, 2);
        put(body, 0x0800, 2);  // names in UTF-8
        // Method 0 means stored, which is why the compressed and uncompressed sizes below are the
        // same value.
        put(body, 0, 2);
        put(body, 0, 4);
        put(body, crc, 4);
        put(body, size, 4);
        put(body, size, 4);
        put(body, name_size, 2);
        put(body, 0, 2);
        body += name;
        body += data;
        put(directory, 0x02014b50, 4);
        put(directory, 20, 2);
        put(directory, 20, 2);
        put(directory, 0x0800, 2);
        put(directory, 0, 2);
        put(directory, 0, 4);
        put(directory, crc, 4);
        put(directory, size, 4);
        put(directory, size, 4);
        put(directory, name_size, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, 0, 4);
        put(directory, offset, 4);
        directory += name;
    }
    std::string out = body + directory;
    put(out, 0x06054b50, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, static_cast<std::uint32_t>(entries.size()), 2);
    put(out, static_cast<std::uint32_t>(entries.size()), 2);
    put(out, static_cast<std::uint32_t>(directory.size()), 4);
    // The directory follows the body directly, so the body's length is the directory's offset.
    put(out, static_cast<std::uint32_t>(body.size()), 4);
    put(out, 0, 2);
    return out;
}

}  // namespace brevonix::testing
