/*
 * Decodes, resizes and re-encodes pictures through libvips. Decoding checks the loader and the
 * pixel count before it computes any pixels, and returns an image that no longer depends on the
 * input bytes. Its failures surface as std::runtime_error, while the resize and encode steps let
 * vips::VError through.
 */
#include "media/image_ops.h"

#include <glib.h>

#include <stdexcept>

#include "common/text.h"
#include "media/vips_support.h"

namespace brevonix::media {

using vips::VImage;

std::string take_vips_error() {
    // The text is copied before the clear, which would otherwise wipe the buffer it is read from.
    std::string text(text::trim(vips_error_buffer()));
    vips_error_clear();
    return text;
}

VImage decode_web_image(std::string_view bytes) {
    ensure_vips();
    const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    if (!loader) throw std::runtime_error(take_vips_error());
    const std::string_view name(loader);
    const bool web = name.starts_with("VipsForeignLoadPng") || name.starts_with("VipsForeignLoadJpeg") ||
                     name.starts_with("VipsForeignLoadWebp") || name.starts_with("VipsForeignLoadTiff");
    if (!web) throw std::runtime_error(std::string("unsupported image format (") + loader + ")");
    try {
        VImage header = VImage::new_from_buffer(bytes.data(), bytes.size(), "");
        // Opening the image reads only its header, so this check comes before the costly decode.
        // The product is taken in 64 bits because 65536 x 65536 is already 2^32, too large for an
        // int.
        if (static_cast<std::uint64_t>(header.width()) * static_cast<std::uint64_t>(header.height()) > kMaxDecodePixels)
            throw std::runtime_error("image dimensions exceed the decoding limit");
        // libvips decodes lazily from the caller's buffer; copying to memory forces the decode
        // here, inside the try, and lets the result outlive those bytes.
        return header.copy_memory();
    } catch (const vips::VError& e) {
        vips_error_clear();
        throw std::runtime_error(std::string(text::trim(e.what())));
    }
}

VImage resize_exact(const VImage& image, int width, int height) {
    if (image.width() == width && image.height() == height) return image;
    // Each axis has its own scale, so proportions may change: 1000 x 500 to 300 x 300 gives 0.3
    // across and 0.6 down.
    const double h = static_cast<double>(width) / image.width();
    const double v = static_cast<double>(height) / image.height();
    VImage out = image.resize(h, VImage::option()->set("vscale", v)->set("kernel", VIPS_KERNEL_LANCZOS3));
    // The scale factors can land a pixel short or over; the edge pixels make up the difference.
    if (out.width() != width || out.height() != height) {
        // Growing comes before cropping, so one pass mends both cases: 299 x 301 for a 300 x 300
        // target is extended to 300 x 301, then cut to size.
        out = out.embed(0, 0, std::max(width, out.width()), std::max(height, out.height()),
                        VImage::option()->set("extend", VIPS_EXTEND_COPY))
                  .extract_area(0, 0, width, height);
    }
    return out;
}

std::string encode_png_scratch(const VImage& image) {
    void* buf = nullptr;
    std::size_t len = 0;
    image.write_to_buffer(".png", &buf, &len,
                          VImage::option()->set("compression", 1)->set("filter", VIPS_FOREIGN_PNG_FILTER_NONE)->set("strip", true));
    std::string out(static_cast<const char*>(buf), len);
    // libvips allocated the buffer with GLib, so it goes back through g_free.
    g_free(buf);
    return out;
}

}  // namespace brevonix::media
