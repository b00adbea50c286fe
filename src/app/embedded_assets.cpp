#include "app/embedded_assets.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace brevonix::app {

const EmbeddedAsset* find_embedded_asset(std::string_view path) {
    if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
    if (path.empty() || path == "/") path = "/index.html";
    auto assets = embedded_assets();
    auto it = std::lower_bound(assets.begin(), assets.end(), path,
                               [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
    if (it == assets.end() || it->path != path) return nullptr;
    return &*it;
}

std::string inflate_asset(const EmbeddedAsset& asset) {
    std::string out(asset.size, '\0');
    z_stream zs{};
    // 16 + MAX_WBITS: expect a gzip header rather than a bare zlib stream.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("zlib init failed");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(asset.gzip.data()));
    zs.avail_in = static_cast<uInt>(asset.gzip.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&zs, Z_FINISH);
    std::size_t produced = zs.total_out;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END || produced != asset.size)
        throw std::runtime_error("embedded asset " + std::string(asset.path) + " is damaged");
    return out;
}

}  // namespace brevonix::app
