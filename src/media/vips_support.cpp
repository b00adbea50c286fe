#include "media/vips_support.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/plain_png.h"
#include "media/psd_composite.h"
#include "media/rgb_scaler.h"
#include "media/webp_lossless.h"

namespace brevonix::media {

namespace {

using vips::VImage;
using vips::VError;

constexpr std::array<std::string_view, 4> kWebImageLoaders = {"Png", "Jpeg", "Webp", "Tiff"};

// The loader's type name, such as "VipsForeignLoadPngBuffer" or "VipsForeignLoadJpegFile".
bool loader_allowed(std::string_view type_name, LoaderSet loaders) {
    if (loaders == LoaderSet::kTrusted) return true;
    constexpr std::string_view kPrefix = "VipsForeignLoad";
    if (!type_name.starts_with(kPrefix)) return false;
    const std::string_view rest = type_name.substr(kPrefix.size());
    return std::any_of(kWebImageLoaders.begin(), kWebImageLoaders.end(), [&](std::string_view family) {
        return rest.starts_with(family) && (rest.size() == family.size() || std::isupper(static_cast<unsigned char>(rest[family.size()])));
    });
}

bool within_cap(const VImage& header) {
    const auto w = static_cast<std::uint64_t>(std::max(header.width(), 0));
    const auto h = static_cast<std::uint64_t>(std::max(header.height(), 0));
    return w > 0 && h > 0 && w * h <= kMaxDecodePixels;
}

struct BlobDeleter {
    void operator()(VipsBlob* blob) const { vips_area_unref(VIPS_AREA(blob)); }
};
using BlobPtr = std::unique_ptr<VipsBlob, BlobDeleter>;

FitSize fit_for(int width, int height, std::uint32_t box, Enlarge enlarge) {
    if (enlarge == Enlarge::kNo && width <= static_cast<int>(box) && height <= static_cast<int>(box)) return {width, height};
    return fit_within(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), box);
}

FitSize fit_for(const VImage& header, std::uint32_t box, Enlarge enlarge) {
    return fit_for(header.width(), header.height(), box, enlarge);
}

vips::VOption* thumbnail_options(const VImage& header, std::uint32_t box, Enlarge enlarge, int& width) {
    const FitSize fit = fit_for(header, box, enlarge);
    width = fit.width;
    // Forcing the exact size keeps our rounding rule rather than the library's own.
    return VImage::option()
        ->set("height", fit.height)
        ->set("size", VIPS_SIZE_FORCE)
        ->set("no_rotate", true);
}

Thumbnail finish(const VImage& header, VImage thumb) {
    Thumbnail out;
    out.source_width = static_cast<std::uint32_t>(header.width());
    out.source_height = static_cast<std::uint32_t>(header.height());
    out.image = to_srgb8(std::move(thumb)).copy_memory();
    return out;
}

// A PSD or PSB document's composite as an sRGB picture in memory, for the trusted set only
// (libvips itself reads the format only through ImageMagick, which stays blocked). The file is
// mapped rather than read, since layered documents run to hundreds of megabytes of which the
// composite is the tail.
std::optional<VImage> psd_document_image(const std::filesystem::path& path, LoaderSet loaders) {
    if (loaders != LoaderSet::kTrusted) return std::nullopt;
    // Non-blocking, so that a named pipe in place of a file is passed over rather than waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    void* mapped = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 26)
        mapped = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return std::nullopt;
    const std::string_view bytes(static_cast<const char*>(mapped), static_cast<std::size_t>(st.st_size));
    std::optional<PsdComposite> composite;
    if (looks_like_psd(bytes)) composite = decode_psd_composite(bytes, kMaxDecodePixels);
    ::munmap(mapped, static_cast<std::size_t>(st.st_size));
    if (!composite) return std::nullopt;
    VipsImage* raw = vips_image_new_from_memory_copy(composite->pixels.data(), composite->pixels.size(),
                                                     static_cast<int>(composite->width),
                                                     static_cast<int>(composite->height),
                                                     static_cast<int>(composite->bands), VIPS_FORMAT_UCHAR);
    if (!raw) throw VError();
    return VImage(raw).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)).copy_memory();
}

// Pictures of at most this many pixels are scaled in memory by our own filter when none of
// their pixels is see-through (an alpha band that is 255 everywhere, common in generated PNGs,
// is left out): the library scales any picture with alpha premultiplied, in floating point, and
// runs each small pipeline on threads of its own, which cost more than the work at this size.
constexpr std::uint64_t kOwnScalingPixels = std::uint64_t{1} << 22;

// 8-bit sRGB with 3 bands, or 4 with alpha, small enough to be held whole.
bool own_scaling_candidate(const VImage& image) {
    return (image.bands() == 3 || image.bands() == 4) && image.format() == VIPS_FORMAT_UCHAR &&
           image.interpretation() == VIPS_INTERPRETATION_sRGB &&
           static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height()) <= kOwnScalingPixels;
}

// 8-bit pixels held by an image of their own, read as sRGB.
VImage memory_image(const std::uint8_t* pixels, std::size_t size, int width, int height, int bands) {
    VipsImage* raw = vips_image_new_from_memory_copy(pixels, size, width, height, bands, VIPS_FORMAT_UCHAR);
    if (!raw) throw VError();
    raw->Type = VIPS_INTERPRETATION_sRGB;
    return VImage(raw);
}

// RGB pixels (`step` bytes apart: 3, or 4 with an alpha byte that hides nothing) scaled by our
// own filter, on this thread.
Thumbnail scaled_rgb(const std::uint8_t* pixels, int width, int height, std::size_t stride, int step,
                     std::uint32_t box, Enlarge enlarge) {
    const FitSize fit = fit_for(width, height, box, enlarge);
    Thumbnail out;
    out.source_width = static_cast<std::uint32_t>(width);
    out.source_height = static_cast<std::uint32_t>(height);
    const std::vector<std::uint8_t> scaled = scale_rgb(pixels, width, height, stride, step, fit.width, fit.height);
    out.image = memory_image(scaled.data(), scaled.size(), fit.width, fit.height, 3);
    return out;
}

// The library's scaling, premultiplied when the picture has alpha.
Thumbnail scaled_by_library(const VImage& header, const VImage& image, std::uint32_t box, Enlarge enlarge) {
    int width = 1;
    vips::VOption* options = thumbnail_options(header, box, enlarge, width);
    return finish(header, image.thumbnail_image(width, options));
}

// The scaled picture of `image` (whose size `header` gives): by our own filter when it can be
// (see kOwnScalingPixels), else by the library.
Thumbnail scaled_in_memory(const VImage& header, VImage image, std::uint32_t box, Enlarge enlarge) {
    if (own_scaling_candidate(image)) {
        image = image.copy_memory();
        if (image.bands() == 3 || image.extract_band(3).min() >= 255.0)
            return scaled_rgb(static_cast<const std::uint8_t*>(image.data()), image.width(), image.height(),
                              VIPS_IMAGE_SIZEOF_LINE(image.get_image()), image.bands(), box, enlarge);
    }
    return scaled_by_library(header, image, box, enlarge);
}

// The thumbnail of a plain PNG (see decode_plain_png), decoded by our own reader. Opaque
// pictures never touch the library's pipelines.
std::optional<Thumbnail> plain_png_thumbnail(std::string_view bytes, std::uint32_t box, Enlarge enlarge) {
    auto png = decode_plain_png(bytes, kOwnScalingPixels);
    if (!png) return std::nullopt;
    const std::size_t stride = static_cast<std::size_t>(png->width) * 4;
    if (!png->alpha) return scaled_rgb(png->pixels.data(), png->width, png->height, stride, 4, box, enlarge);
    const VImage image = memory_image(png->pixels.data(), png->pixels.size(), png->width, png->height, 4);
    return scaled_by_library(image, image, box, enlarge);
}

}  // namespace

void ensure_vips() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("brevonix") != 0) throw VError();
        vips_block_untrusted_set(TRUE);
        vips_cache_set_max(0);
        vips_leak_set(FALSE);
    });
}

void allow_pdf_loading() {
    ensure_vips();
    vips_operation_block_set("VipsForeignLoadPdf", FALSE);
}

FitSize fit_within(std::uint64_t width, std::uint64_t height, std::uint32_t box) {
    if (width == 0 || height == 0) return {};
    const double factor = std::min(static_cast<double>(box) / static_cast<double>(width),
                                   static_cast<double>(box) / static_cast<double>(height));
    auto side = [&](std::uint64_t s) {
        const double scaled = std::round(static_cast<double>(s) * factor);
        return static_cast<int>(std::clamp(scaled, 1.0, 1.0e9));
    };
    return {side(width), side(height)};
}

std::optional<Thumbnail> thumbnail_from_buffer(std::string_view bytes, std::uint32_t box, LoaderSet loaders,
                                               Enlarge enlarge) {
    if (bytes.empty()) return std::nullopt;
    try {
        ensure_vips();
        const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
        if (!loader || !loader_allowed(loader, loaders)) {
            vips_error_clear();
            return std::nullopt;
        }
        const bool png = std::string_view(loader).starts_with("VipsForeignLoadPng");
        if (png) {
            if (auto plain = plain_png_thumbnail(bytes, box, enlarge)) return plain;
        }
        const VImage header = VImage::new_from_buffer(bytes.data(), bytes.size(), "");
        if (!within_cap(header)) return std::nullopt;
        // Any other PNG with alpha that can be held whole: scaled as held pixels are.
        if (png && header.bands() == 4 && own_scaling_candidate(header)) {
            const VImage whole = VImage::new_from_buffer(bytes.data(), bytes.size(), "",
                                                         VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR));
            return scaled_in_memory(header, whole, box, enlarge);
        }
        // The blob borrows the caller's bytes; the thumbnail is copied to memory before return.
        BlobPtr blob(vips_blob_new(nullptr, bytes.data(), bytes.size()));
        int width = 1;
        vips::VOption* options = thumbnail_options(header, box, enlarge, width)->set("option_string", "fail_on=error");
        return finish(header, VImage::thumbnail_buffer(blob.get(), width, options));
    } catch (const VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

std::optional<Thumbnail> thumbnail_from_file(const std::filesystem::path& path, std::uint32_t box,
                                             LoaderSet loaders, Enlarge enlarge) {
    try {
        ensure_vips();
        if (auto psd = psd_document_image(path, loaders)) return thumbnail_from_image(*psd, box, enlarge);
        // A source, not a file name: libvips would read "[...]" at the end of a name as options.
        const vips::VSource source = vips::VSource::new_from_file(path.c_str());
        const char* loader = vips_foreign_find_load_source(source.get_source());
        if (!loader || !loader_allowed(loader, loaders)) {
            vips_error_clear();
            return std::nullopt;
        }
        const VImage header = VImage::new_from_source(source, "");
        if (!within_cap(header)) return std::nullopt;
        int width = 1;
        vips::VOption* options = thumbnail_options(header, box, enlarge, width)->set("option_string", "fail_on=error");
        return finish(header, VImage::thumbnail_source(source, width, options));
    } catch (const VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

std::optional<Thumbnail> thumbnail_from_image(const VImage& image, std::uint32_t box, Enlarge enlarge) {
    try {
        ensure_vips();
        if (!within_cap(image)) return std::nullopt;
        return scaled_in_memory(image, image, box, enlarge);
    } catch (const VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

std::optional<VImage> decode_file(const std::filesystem::path& path, LoaderSet loaders, Orientation orientation) {
    try {
        ensure_vips();
        if (auto psd = psd_document_image(path, loaders)) return psd;
        const vips::VSource source = vips::VSource::new_from_file(path.c_str());
        const char* loader = vips_foreign_find_load_source(source.get_source());
        if (!loader || !loader_allowed(loader, loaders)) {
            vips_error_clear();
            return std::nullopt;
        }
        VImage image = VImage::new_from_source(source, "", VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR));
        if (!within_cap(image)) return std::nullopt;
        if (orientation == Orientation::kApplied) image = image.autorot();
        return to_srgb8(std::move(image)).copy_memory();
    } catch (const VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

VImage to_srgb8(VImage image) {
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
    if (image.bands() > 4) image = image.extract_band(0, VImage::option()->set("n", 4));
    return image;
}

std::string encode_webp_lossless(const VImage& image) {
    VImage pixels = image.format() == VIPS_FORMAT_UCHAR ? image : image.cast(VIPS_FORMAT_UCHAR);
    if (pixels.bands() > 4) pixels = pixels.extract_band(0, VImage::option()->set("n", 4));
    pixels = pixels.copy_memory();
    const auto* data = static_cast<const std::uint8_t*>(pixels.data());
    try {
        return encode_lossless_webp(data, pixels.width(), pixels.height(), pixels.bands(),
                                    VIPS_IMAGE_SIZEOF_LINE(pixels.get_image()));
    } catch (const std::invalid_argument& e) {
        throw VError(e.what());
    }
}

std::string encode_png(const VImage& image) {
    VipsBlob* blob = image.pngsave_buffer(VImage::option()->set("strip", true));
    BlobPtr owned(blob);
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    return std::string(static_cast<const char*>(data), size);
}

}  // namespace brevonix::media
