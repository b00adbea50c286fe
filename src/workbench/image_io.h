#pragma once
// The workbench's image steps on libvips images. Internal: include it from sources only,
// never from a public header.
#include <vips/vips8>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "media/image_inspect.h"
#include "workbench/primitives.h"

namespace brevonix::workbench_compose {

// The stored file decoded by its content (PNG, JPEG, WebP, TIFF), as stored (no orientation
// applied), 8-bit sRGB, read from the file and decoded top to bottom as it is first read (once),
// never held whole in memory as bytes; any other format through its PNG preview of at most 2048
// pixels on the longer side. Throws AppError "读取原图失败: {}" or
// "无法解码该图像资产（请确认资产为受支持的图像格式）".
vips::VImage load_asset_dynamic_image(const std::filesystem::path& path);

// 8-bit sRGB with alpha (opaque when the image had none); lazy, computed when first read.
vips::VImage to_rgba8(const vips::VImage& image);

// The zlib level of result PNGs: results are written while the user waits, and the fastest
// level costs a tenth or so more bytes on photographs than the library's default.
inline constexpr int kPngCompression = 1;

// Throws AppError "编码 PNG 失败: {}".
std::string encode_rgba_png(const vips::VImage& rgba);

struct EncodedPicture {
    std::string png;
    // What the ingest would read from the PNG, worked out from the pixels on another thread:
    // possibly still running when the PNG is done (the ingest waits for it once it has begun
    // writing the file). Destroying the picture waits for it too.
    std::future<media::ImageFacts> facts;
    // For the ingest; to be taken once.
    std::function<media::ImageFacts()> pending_facts() {
        return [this] { return facts.get(); };
    }
};
// The PNG of an RGBA picture and, worked out beside the encoder, the facts that storing it
// needs (size, palette, thumbnail). The picture should be in memory or cheap to compute, as
// both read it. Throws AppError "编码 PNG 失败: {}".
EncodedPicture encode_rgba_png_with_facts(const vips::VImage& rgba);

// Exactly width x height with the three-lobe Lanczos filter, as 8-bit RGBA in memory. Images
// with transparency are resized on premultiplied alpha, so that transparent pixels lend no
// colour to their neighbours; opaque ones directly in 8 bits.
vips::VImage resize_exact(const vips::VImage& image, int width, int height);
// The same pixels computed on demand as they are read, each row once: several readers of the
// result at the same time (an encoder and the facts of the picture) share one decoding and
// resizing of the source, which may be read only from top to bottom.
vips::VImage resize_exact_shared(const vips::VImage& image, int width, int height);

// width x height of one colour.
vips::VImage solid_canvas(int width, int height, Rgba colour);

// True for images without an alpha band.
bool is_opaque(const vips::VImage& image);

// An image (RGBA, inside the canvas) placed on the canvas.
struct Placement {
    vips::VImage image;
    int x = 0;
    int y = 0;
    bool opaque = false;  // nothing to blend: the image's pixels are taken as they are
};

// A canvas of one colour with the images (in areas that do not overlap) blended over it. Only
// each image's own area is blended; the rest of the canvas is the colour as it is.
vips::VImage place_on_canvas(int width, int height, Rgba background, const std::vector<Placement>& placements);

// Halves away from zero, as the operations' sizes are specified.
inline long long round_half_away(double v) { return static_cast<long long>(v < 0 ? v - 0.5 : v + 0.5); }

}  // namespace brevonix::workbench_compose
