#pragma once
// The pictures stored inside a PowerPoint package, in the natural order of their names, so
// that each can become a child asset of the presentation.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevonix::media_multimodal {

struct EmbeddedPicture {
    std::string file_name;  // the last component of the entry name, as stored
    std::string bytes;
};

// PNG, JPEG and WebP entries under ppt/media/ of 1 byte to 50 MiB, ordered by
// natural_media_sort_key. Throws AppError with a message for the user when the file cannot
// be opened or is no ZIP archive; damaged or over-large entries are simply left out.
std::vector<EmbeddedPicture> extract_pptx_embedded_images(const std::filesystem::path& path);

// (first run of digits in the file name's stem, or the largest 32-bit number when there is
// none; the file name lower-cased): image2.png sorts before image10.png.
std::pair<std::uint32_t, std::string> natural_media_sort_key(std::string_view entry_name);

}  // namespace brevonix::media_multimodal
