#pragma once
// The colour census behind palettes: a box-filtered sample of at most 48 x 48 pixels,
// counted in 512 buckets of 32-wide channel bands. Internal to the media sources.
#include <cstdint>
#include <string>
#include <vector>

#include "media/vips_support.h"

namespace brevonix::media {

inline constexpr std::uint32_t kPaletteSampleBox = 48;
inline constexpr std::uint32_t kThumbnailBox = 560;

// `image` is an 8-bit sRGB picture (3 or 4 bands) already fitted within 560 x 560 from a
// source of the given size; the sample is sized from the source by the fit rule and averaged
// from the picture, so the full image is decoded only once.
std::vector<std::string> palette_of(const vips::VImage& image, std::uint32_t source_width,
                                    std::uint32_t source_height);

}  // namespace brevonix::media
