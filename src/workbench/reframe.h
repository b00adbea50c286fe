#pragma once
// Reframe and pad: the whole source placed on a canvas of another aspect ratio, with an even
// margin, on a background colour or transparency; stored as a new version of the source,
// optionally with a mask of the added area for a later generative fill.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "workbench/requests.h"

namespace brevonix::workbench_compose {

// Longest side of a reframed canvas; larger ones scale the source down first.
inline constexpr std::uint32_t kMaxReframeSide = 4096;

// Width over height of "W:H": a named ratio, else two positive decimal numbers; 1 otherwise.
double parse_target_ratio(std::string_view text);

struct ReframeLayout {
    std::uint32_t canvas_width = 0;
    std::uint32_t canvas_height = 0;
    std::uint32_t placed_width = 0;  // the source's size on the canvas
    std::uint32_t placed_height = 0;
    std::uint32_t x = 0;  // its top-left corner
    std::uint32_t y = 0;
};

// Where a source of width x height goes for the ratio, margin and anchor ("left", "right",
// "top", "bottom" exactly; anything else centres).
ReframeLayout plan_reframe(std::uint32_t width, std::uint32_t height, double ratio, float padding_pct,
                           std::string_view anchor);

// Throws AppError with the message of the step that failed.
ReframePadResponse reframe_and_pad_asset(const std::filesystem::path& vault_root, SQLite::Database& db,
                                         const ReframePadRequest& request, std::uint16_t port,
                                         const std::string& media_key);

// The named ratio nearest to width / height; nothing when either is absent or 0.
std::optional<std::string> nearest_aspect_label(std::optional<std::uint32_t> width,
                                                std::optional<std::uint32_t> height);

}  // namespace brevonix::workbench_compose
