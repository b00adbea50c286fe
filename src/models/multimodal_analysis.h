#pragma once
// What a content reader learned about one asset. Lives only in memory; the caller decides
// what of it reaches the sidecar and the index. Every field is optional but the palette.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/preview_meta.h"

namespace brevonix::media_multimodal {

struct MultimodalAnalysis {
    std::optional<std::uint64_t> duration_ms;
    std::optional<models::AssetPreviewMeta> preview_meta;
    std::vector<std::string> palette;
    std::optional<std::string> code_language;
    std::optional<std::string> extracted_text;  // at most 65,536 bytes of UTF-8
    std::optional<std::string> dominant_hex;
    std::optional<std::string> title;           // at most 60 characters
    std::optional<std::string> thumb_webp;      // WebP bytes
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::uint32_t> page_count;
    std::optional<std::uint32_t> word_count;
};

}  // namespace brevonix::media_multimodal
