#pragma once
// The built web interface, compiled into the program as gzip-compressed files.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace brevonix::app {

struct EmbeddedAsset {
    std::string_view path;    // "/index.html", "/assets/index-abc.js"
    std::string_view mime;    // full Content-Type value
    std::string_view gzip;    // the file, gzip-compressed (served with Content-Encoding: gzip)
    std::size_t size;         // uncompressed size in bytes
    std::string_view sha256;  // lower-case hex SHA-256 of the uncompressed bytes (ETag)
};

// Every file of the built interface, sorted by path. Defined in a generated source file.
std::span<const EmbeddedAsset> embedded_assets();

// The asset at `path` ("/" means "/index.html"; a query or fragment is ignored), or null.
const EmbeddedAsset* find_embedded_asset(std::string_view path);

// The uncompressed bytes of an asset. Throws std::runtime_error if the data is damaged.
std::string inflate_asset(const EmbeddedAsset& asset);

}  // namespace brevonix::app
