#pragma once
// The vision bridge seen from C++: owned strings instead of malloc'd ones.
#include <filesystem>
#include <optional>
#include <string>

namespace brevonix::media {

// The recognised lines joined by "\n"; nothing when the image has no text or cannot be read.
std::optional<std::string> vision_ocr_file(const std::filesystem::path& image);

bool vision_cutout_supported();

struct CutoutOutcome {
    int status = 0;  // 0 success, else the bridge's status
    std::optional<std::string> error;
};

CutoutOutcome vision_subject_cutout(const std::filesystem::path& input, const std::filesystem::path& output_png,
                                    const std::optional<std::string>& background_hex,
                                    const std::optional<std::filesystem::path>& mask_png);

}  // namespace brevonix::media
