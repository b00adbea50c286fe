#pragma once
// Rewrites the uncompressed size that a ZIP archive records for one entry, in its local
// header and its central directory record, leaving the data alone: how an archive lies
// about its content without the test writing that much data.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brevonix::testing {

inline void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string with_recorded_size(std::string zip, std::string_view entry_name, std::uint32_t size) {
    int patched = 0;
    for (const auto& [signature, name_offset, size_offset] :
         {std::tuple{std::string_view("PK\x03\x04"), 30u, 22u}, std::tuple{std::string_view("PK\x01\x02"), 46u, 24u}}) {
        for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
            if (zip.compare(at + name_offset, entry_name.size(), entry_name) != 0) continue;
            put_le32(zip, at + size_offset, size);
            ++patched;
            break;
        }
    }
    if (patched != 2) throw std::runtime_error("entry not found in the archive");
    return zip;
}

}  // namespace brevonix::testing
