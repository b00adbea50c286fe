/*
 * Formats an asset's two media links for the local HTTP interface, working out the version suffix
 * once so that both links carry the same one.
 */
#include "db/media_urls.h"

#include <fmt/format.h>

#include "common/text.h"

namespace brevonix::db {

namespace {
constexpr std::size_t kVersionChars = 12;
}

MediaUrls media_urls_versioned(std::uint16_t port, std::string_view media_key, std::string_view asset_id,
                               bool has_thumb, const std::optional<std::string>& version) {
    std::string suffix;
    if (version) {
        std::string_view trimmed = text::trim(*version);
        // The cut comes after trimming: " 0123456789abcdef " gives "&v=0123456789ab", while a
        // blank text leaves the suffix empty and the links end with the key.
        if (!trimmed.empty()) suffix = fmt::format("&v={}", text::take_chars(trimmed, kVersionChars));
    }
    MediaUrls urls;
    if (port == 0) return urls;  // no loopback interface is serving: no links to offer
    urls.original = fmt::format("http://127.0.0.1:{}/v1/media/original/{}?k={}{}", port, asset_id, media_key, suffix);
    urls.thumb = has_thumb ? fmt::format("http://127.0.0.1:{}/v1/media/thumb/{}?k={}{}", port, asset_id, media_key, suffix)
                           : urls.original;
    return urls;
}

}  // namespace brevonix::db
