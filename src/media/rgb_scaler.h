#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevonix::media {

// Scales 8-bit RGB pixels (`height` rows of `width` pixels, `stride` bytes apart, `step`
// bytes from one pixel to the next: 3, or 4 to pass over an alpha byte) to
// out_width x out_height with a Catmull-Rom cubic filter, widened when shrinking so that
// every source pixel counts. Returns the rows packed, 3 bytes a pixel. Sizes must be >= 1.
std::vector<std::uint8_t> scale_rgb(const std::uint8_t* pixels, int width, int height, std::size_t stride, int step,
                                    int out_width, int out_height);

}  // namespace brevonix::media
