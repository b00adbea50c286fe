#pragma once
// The two links through which the interface shows an asset: its thumbnail and its stored
// file, both served by the local HTTP interface on the loopback address.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevonix::db {

struct MediaUrls {
    std::string thumb;
    std::string original;
};

// "http://127.0.0.1:{port}/v1/media/{thumb|original}/{asset_id}?k={media_key}", followed by
// "&v=" and the first 12 characters of the trimmed version text when that is not blank.
// Without a thumbnail both links name the stored file. Values are inserted as they are.
// Port 0 (no loopback interface bound) gives two empty links.
MediaUrls media_urls_versioned(std::uint16_t port, std::string_view media_key, std::string_view asset_id,
                               bool has_thumb, const std::optional<std::string>& version);

}  // namespace brevonix::db
