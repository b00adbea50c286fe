#pragma once
// Provenance written into stored PNG files as international text chunks (iTXt), and read
// back. Both work on bytes in memory and never fail: anything that is not a well-formed
// PNG has nothing to add or read.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brevonix::media {

struct PngItxtMeta {
    std::string asset_id;
    std::optional<std::string> user_prompt;
    std::optional<std::string> revised_prompt;
    std::optional<std::string> source_url;
};

// The PNG with one uncompressed iTXt chunk per non-blank field placed before IEND, or an
// unchanged copy of the input when no IEND chunk can be reached. Existing chunks stay.
std::string inject_png_itxt_chunks(std::string_view bytes, const PngItxtMeta& meta);

// Every readable iTXt chunk before IEND, keyword to text; a later keyword wins.
std::unordered_map<std::string, std::string> read_png_itxt_chunks(std::string_view bytes);

}  // namespace brevonix::media
