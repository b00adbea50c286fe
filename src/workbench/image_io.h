#pragma once
// The workbench's image steps on libvips images. Internal: include it from sources only,
// never from a public header.
#include <vips/vips8>

#include <filesystem>
#include <string>
#include <vector>

#include "workbench/primitives.h"

namespace brevonix::workbench_compose {

// The stored file read once and decoded by its content (PNG, JPEG, WebP, TIFF), as stored
// (no orientation applied), 8-bit sRGB, decoded top to bottom as it is first read (once); any other format through its PNG preview of
// at most 2048 pixels on the longer side. Throws AppError "读取原图失败: {}" or
// "无法解码该图像资产（请确认资产为受支持的图像格式）".
vips::VImage load_asset_dynamic_image(const std::filesystem::path& path);

// 8-bit sRGB with alpha (opaque when the image had none); lazy, computed when first read.
vips::VImage to_rgba8(const vips::VImage& image);

// The zlib level of result PNGs: results are written while the user waits, and the fastest
// level costs a tenth or so more bytes on photographs than the library's default.
inline constexpr int kPngCompression = 1;

// Throws AppError "编码 PNG 失败: {}".
std::string encode_rgba_png(const vips::VImage& rgba);

// Exactly width x height with the three-lobe Lanczos filter, on premultiplied alpha so that
// transparent pixels lend no colour to their neighbours; 8-bit RGBA in memory.
vips::VImage resize_exact(const vips::VImage& rgba, int width, int height);

// width x height of one colour.
vips::VImage solid_canvas(int width, int height, Rgba colour);

// `image` (RGBA) over `canvas` (RGBA) at (x, y), clipped at the canvas edges.
vips::VImage composite_over(const vips::VImage& canvas, const vips::VImage& image, int x, int y);
// Several images over one canvas in one pass, each at its own corner.
vips::VImage composite_all_over(const vips::VImage& canvas, const std::vector<vips::VImage>& images,
                                const std::vector<int>& xs, const std::vector<int>& ys);

// Halves away from zero, as the operations' sizes are specified.
inline long long round_half_away(double v) { return static_cast<long long>(v < 0 ? v - 0.5 : v + 0.5); }

}  // namespace brevonix::workbench_compose
