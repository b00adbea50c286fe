#include "workbench/image_io.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <future>
#include <optional>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "common/unique_fd.h"
#include "media/previews.h"
#include "media/scratch_dir.h"
#include "media/vips_support.h"

namespace brevonix::workbench_compose {

namespace fs = std::filesystem;
using vips::VImage;

namespace {

// Float results are rounded to the nearest level before they become bytes (a cast alone
// would truncate 199.9999 to 199).
VImage rounded_to_bytes(const VImage& image) {
    const bool real = image.format() == VIPS_FORMAT_FLOAT || image.format() == VIPS_FORMAT_DOUBLE;
    return (real ? image.rint() : image)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

constexpr const char* kUndecodable = "无法解码该图像资产（请确认资产为受支持的图像格式）";

// Only the loaders of the common web formats read the stored bytes directly; everything else
// goes through the preview renderer, which runs the other decoders in their own process.
bool web_image_loader(const char* loader) {
    if (!loader) return false;
    constexpr std::array<std::string_view, 4> kFamilies = {"VipsForeignLoadPng", "VipsForeignLoadJpeg",
                                                           "VipsForeignLoadWebp", "VipsForeignLoadTiff"};
    const std::string_view name(loader);
    return std::any_of(kFamilies.begin(), kFamilies.end(), [&](std::string_view f) { return name.starts_with(f); });
}

// The image is decoded as it is read, top to bottom, so that decoding overlaps the work that
// follows instead of filling memory first.
std::optional<VImage> decode_source(const vips::VSource& source) {
    try {
        media::ensure_vips();
        if (!web_image_loader(vips_foreign_find_load_source(source.get_source()))) {
            vips_error_clear();
            return std::nullopt;
        }
        VImage image = VImage::new_from_source(
            source, "", VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_ERROR));
        const auto pixels = static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height());
        if (pixels == 0 || pixels > media::kMaxDecodePixels) return std::nullopt;
        return media::to_srgb8(image);
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

// The source holds its own copy of the bytes.
std::optional<VImage> decode_bytes(const std::string& bytes) {
    if (bytes.empty()) return std::nullopt;
    VipsBlob* blob = vips_blob_copy(bytes.data(), bytes.size());
    const vips::VSource source = vips::VSource::new_from_blob(blob);
    vips_area_unref(VIPS_AREA(blob));
    return decode_source(source);
}

// The file opened for reading: its pixels are read from it as they are decoded, never held
// whole in memory beside the decoded picture.
UniqueFd open_image_file(const fs::path& path) {
    return open_regular_file(path).fd;
}

std::optional<VImage> decode_file(const UniqueFd& fd) {
    try {
        media::ensure_vips();
        // The source reads through its own duplicate of the descriptor.
        VipsSource* raw = vips_source_new_from_descriptor(fd.get());
        if (!raw) {
            vips_error_clear();
            return std::nullopt;
        }
        return decode_source(vips::VSource(raw));
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

}  // namespace

VImage load_asset_dynamic_image(const fs::path& path) {
    UniqueFd fd;
    try {
        fd = open_image_file(path);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("读取原图失败: {}", e.what()));
    }
    if (auto image = decode_file(fd)) return *image;
    fd.reset();
    auto scratch = media::ScratchDir::create();
    if (!scratch) throw AppError(kUndecodable);
    std::string png;
    try {
        png = media_multimodal::render_pro_image_preview_png(path, scratch->path() / "pro_preview.png", 2048);
    } catch (const std::exception&) {
        throw AppError(kUndecodable);
    }
    if (auto image = decode_bytes(png)) return *image;
    throw AppError(kUndecodable);
}

VImage to_rgba8(const VImage& image) {
    VImage out = media::to_srgb8(image);
    if (out.bands() == 1 || out.bands() == 2) {
        // grey, or grey with alpha
        VImage grey = out.extract_band(0);
        std::vector<VImage> bands{grey, grey, grey};
        if (out.bands() == 2) bands.push_back(out.extract_band(1));
        out = VImage::bandjoin(bands);
    }
    if (out.bands() == 3) out = out.bandjoin_const({255});
    return out.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

namespace {

gint64 append_to_string(VipsTargetCustom*, const void* data, gint64 length, gpointer out) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), static_cast<std::size_t>(length));
    return length;
}

}  // namespace

std::string encode_rgba_png(const VImage& rgba) {
    // The encoder writes straight into the result, whose room is reserved up front (address
    // space only, until written): no growing buffer is copied on the way, nor at the end.
    std::string out;
    const auto raw = static_cast<std::size_t>(VIPS_IMAGE_SIZEOF_LINE(rgba.get_image()) + 1) *
                     static_cast<std::size_t>(std::max(rgba.height(), 0));
    out.reserve(raw + raw / 256 + 65536);
    try {
        media::ensure_vips();
        VipsTargetCustom* custom = vips_target_custom_new();
        if (!custom) throw vips::VError();
        const vips::VTarget target(VIPS_TARGET(custom));
        g_signal_connect(custom, "write", G_CALLBACK(append_to_string), &out);
        rgba.pngsave_target(target, VImage::option()->set("strip", true)->set("compression", kPngCompression));
        return out;
    } catch (const vips::VError& e) {
        vips_error_clear();
        throw AppError(fmt::format("编码 PNG 失败: {}", e.what()));
    }
}

EncodedPicture encode_rgba_png_with_facts(const VImage& rgba) {
    EncodedPicture out;
    // The thread holds its own reference to the picture; a failed encoding waits for it as
    // `out` goes.
    out.facts = std::async(std::launch::async, [rgba] { return media::image_facts_of_pixels(rgba); });
    out.png = encode_rgba_png(rgba);
    return out;
}

namespace {

VImage resized_on_demand(const VImage& image, int width, int height) {
    const bool alpha = image.bands() == 2 || image.bands() == 4;
    if (image.width() == width && image.height() == height) return to_rgba8(image);
    const double sx = static_cast<double>(width) / image.width();
    const double sy = static_cast<double>(height) / image.height();
    VImage scaled = (alpha ? image.premultiply() : image)
                        .resize(sx, VImage::option()->set("vscale", sy)->set("kernel", VIPS_KERNEL_LANCZOS3));
    // The library rounds the output size its own way; the specified size is kept by trimming or
    // repeating the last row or column (at most one).
    if (scaled.width() != width || scaled.height() != height) {
        scaled = scaled.embed(0, 0, std::max(width, scaled.width()), std::max(height, scaled.height()),
                              VImage::option()->set("extend", VIPS_EXTEND_COPY))
                     .crop(0, 0, width, height);
    }
    if (alpha) scaled = scaled.unpremultiply();
    return to_rgba8(rounded_to_bytes(scaled));
}

}  // namespace

VImage resize_exact(const VImage& image, int width, int height) {
    return resized_on_demand(image, width, height).copy_memory();
}

VImage resize_exact_shared(const VImage& image, int width, int height) {
    const VImage lazy = resized_on_demand(image, width, height);
    // Strips of whole rows, none ever dropped: a reader behind the other finds its rows kept
    // (at most the picture's size in memory, as a copy would hold).
    return lazy.tilecache(VImage::option()
                              ->set("tile_width", lazy.width())
                              ->set("tile_height", 16)
                              ->set("max_tiles", -1)
                              ->set("threaded", true)
                              ->set("persistent", true));
}

VImage solid_canvas(int width, int height, Rgba colour) {
    media::ensure_vips();
    return VImage::black(width, height, VImage::option()->set("bands", 4))
        .new_from_image(std::vector<double>{static_cast<double>(colour.r), static_cast<double>(colour.g),
                                            static_cast<double>(colour.b), static_cast<double>(colour.a)})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

namespace {

// The image over the background colour, over its own area only.
VImage blended_patch(const VImage& image, Rgba background) {
    return rounded_to_bytes(solid_canvas(image.width(), image.height(), background)
                                .composite2(image, VIPS_BLEND_MODE_OVER,
                                            VImage::option()->set("compositing_space", VIPS_INTERPRETATION_sRGB)));
}

std::vector<double> colour_values(Rgba c) {
    return {static_cast<double>(c.r), static_cast<double>(c.g), static_cast<double>(c.b), static_cast<double>(c.a)};
}

}  // namespace

bool is_opaque(const VImage& image) { return image.bands() == 1 || image.bands() == 3; }

VImage place_on_canvas(int width, int height, Rgba background, const std::vector<Placement>& placements) {
    VImage canvas = solid_canvas(width, height, background);
    if (placements.size() == 1) {
        // One image: the canvas is the image framed by the colour.
        const Placement& p = placements.front();
        return (p.opaque ? p.image : blended_patch(p.image, background))
            .embed(p.x, p.y, width, height,
                   VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", colour_values(background)));
    }
    for (const Placement& p : placements)
        canvas = canvas.insert(p.opaque ? p.image : blended_patch(p.image, background), p.x, p.y);
    return canvas;
}

}  // namespace brevonix::workbench_compose
