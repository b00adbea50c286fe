#pragma once
// The sample project a new vault can be filled with: two versions of a poster (the second
// the cover of its lineage chain), a pair of batch images, a slide deck, a Markdown
// document, an SVG emblem, an interactive HTML card and a code module, plus a prompt
// template. All of it goes through the ordinary ingest and organisation operations.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "db/sample_marker.h"

namespace brevonix::vault {

struct Rgb8 {
    std::uint8_t r = 0, g = 0, b = 0;
};

// A specimen picture: a diagonal gradient from `a` (top left) to `b` (bottom right), a glow
// and a thin ring of `c` around the centre (fractions of width and height), and a
// one-pixel frame 14 pixels inside the edge. PNG bytes, 8-bit RGBA.
std::string render_darkroom_specimen_png(std::uint32_t width, std::uint32_t height, Rgb8 a, Rgb8 b, Rgb8 c,
                                         float center_x, float center_y);

// Creates the sample project and returns its nine assets' count, or 0 without changing
// anything when the project already exists. Throws AppError when the project row or an
// ingest fails (what was made before stays); the organisation, cover, manifest and template
// steps are best effort.
std::uint64_t seed_sample_darkroom_project(const std::filesystem::path& vault_root, SQLite::Database& db);

// Permanently deletes every asset filed in the sample project, then (best effort) the
// project, the sample template and the sample conversation when no asset refers to it.
// Returns the number of assets deleted. Throws AppError when the assets cannot be listed or
// deleted.
std::uint64_t clear_sample_darkroom_project(const std::filesystem::path& vault_root, SQLite::Database& db);

}  // namespace brevonix::vault
