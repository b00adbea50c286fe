#pragma once
// Colour grading: brightness, contrast, saturation and warmth by a fixed per-pixel formula,
// then an optional unsharp mask; the result is stored as a new version of the source.
#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "db/asset_detail.h"
#include "workbench/requests.h"

namespace brevonix::workbench_compose {

struct GradeFactors {
    float offset = 0;          // brightness: 0.35 x brightness
    float warm_shift = 0;      // red up, blue down: 0.14 x warmth
    float green_shift = 0;     // 0.03 x warmth
    float contrast = 1;        // 1 + contrast
    float saturation = 1;      // 1 + saturation
};

// The factors of the request's values, each first limited to its range.
GradeFactors grade_factors(const GradeImageRequest& request);

// Grades `pixel_count` RGBA pixels in place; alpha is kept.
void grade_rgba_pixels(std::uint8_t* rgba, std::size_t pixel_count, const GradeFactors& factors);

// Throws AppError with the message of the step that failed.
db::AssetDetail grade_image_adjustments(const std::filesystem::path& vault_root, SQLite::Database& db,
                                        const GradeImageRequest& request, std::uint16_t port,
                                        const std::string& media_key);

}  // namespace brevonix::workbench_compose
