#pragma once
// Small images drawn with libvips in the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/vips_support.h"

namespace brevonix::testing {

// A w x h sRGB image of one colour (3 values, or 4 with alpha).
inline vips::VImage solid_image(int w, int h, const std::vector<double>& colour) {
    media::ensure_vips();
    return vips::VImage::black(w, h)
        .new_from_image(colour)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

inline std::string png_bytes(const vips::VImage& image) { return media::encode_png(image); }

inline std::string jpeg_bytes(const vips::VImage& image) {
    VipsBlob* blob = image.jpegsave_buffer(vips::VImage::option()->set("Q", 90));
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    std::string out(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

struct DecodedSize {
    int width = 0;
    int height = 0;
};

inline DecodedSize size_of(const std::string& bytes) {
    media::ensure_vips();
    const auto image = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    return {image.width(), image.height()};
}

}  // namespace brevonix::testing
