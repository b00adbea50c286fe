#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brevonix::media {

// A fast lossless WebP encoder for thumbnails. It spends a few milliseconds on a 560-pixel
// picture where the library encoder's fastest setting spends ten to twenty, for files of about
// the same size: the green channel is subtracted from red and blue, each 32 x 32 block is
// predicted from its neighbours by the best of four predictors, and the residuals are written
// with Huffman codes, a colour cache and runs of equal pixels (no long-distance matches). The
// pixels decode back exactly.
//
// `pixels` holds `height` rows of `width` pixels, `stride` bytes apart, each of `bands` bytes:
// 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA. Sides run from 1 to 16384 pixels; anything else
// throws std::invalid_argument.
std::string encode_lossless_webp(const std::uint8_t* pixels, int width, int height, int bands, std::size_t stride);

}  // namespace brevonix::media
