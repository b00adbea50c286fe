#pragma once
// Recognising any file by its content and what its sender declared: MIME type, stored
// extension, code language and one of the thirteen media types. Pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brevonix::media_multimodal {

struct DetectedMediaFormat {
    std::string mime;
    std::string ext;
    std::optional<std::string> code_language;
    std::string_view media_type;  // one of the static media-type words

    bool operator==(const DetectedMediaFormat&) const = default;
};

// Binary signatures first, then text markers mixed with the declared values, then the
// declared values alone. Looks at the first 4096 bytes, except that ZIP archives are opened
// whole and JSON is parsed whole.
DetectedMediaFormat detect_media_format(std::string_view bytes, std::optional<std::string_view> file_name,
                                        std::optional<std::string_view> mime,
                                        std::optional<std::string_view> media_type,
                                        std::optional<std::string_view> code_language);

// A media type from a declared MIME type and a file name alone; "image" when nothing matches.
std::string_view infer_media_type_from_hints(const std::optional<std::string_view>& mime,
                                             const std::optional<std::string_view>& file_name);

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_gif_dimensions(std::string_view bytes);
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_psd_dimensions(std::string_view bytes);

}  // namespace brevonix::media_multimodal
