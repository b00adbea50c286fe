#include "media/plain_png.h"

#include <png.h>

#include <cstring>

namespace brevonix::media {

namespace {

std::uint32_t be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t{u[0]} << 24 | std::uint32_t{u[1]} << 16 | std::uint32_t{u[2]} << 8 | u[3];
}

// Walks the chunks before the image data; true when nothing among them asks for colour work.
bool plain_header(std::string_view bytes, std::uint64_t max_pixels) {
    if (bytes.size() < 33 || bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return false;
    if (bytes.substr(12, 4) != "IHDR") return false;
    const std::uint64_t width = be32(bytes.data() + 16), height = be32(bytes.data() + 20);
    const int depth = static_cast<unsigned char>(bytes[24]);
    if (width == 0 || height == 0 || width * height > max_pixels || depth > 8) return false;
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const std::uint64_t length = be32(bytes.data() + at);
        const std::string_view type = bytes.substr(at + 4, 4);
        if (type == "IDAT") return true;
        if (type == "iCCP" || type == "gAMA" || type == "cHRM" || type == "sBIT") return false;
        at += 12 + length;
    }
    return false;
}

}  // namespace

std::optional<PlainPng> decode_plain_png(std::string_view bytes, std::uint64_t max_pixels) {
    if (!plain_header(bytes, max_pixels)) return std::nullopt;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    PlainPng out;
    out.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

}  // namespace brevonix::media
