#include "media/clean_encode.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <array>

#include "common/child_process.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/text.h"
#include "media/image_ops.h"
#include "media/scratch_dir.h"
#include "media/vips_support.h"

namespace brevonix::delivery {

namespace fs = std::filesystem;
using vips::VImage;

namespace {

// An encoder that hangs must not hold a blocking thread for ever; past this it is killed and
// the next route is taken.
constexpr std::chrono::seconds kWebpToolTimeLimit{120};

std::optional<fs::path> first_existing(std::span<const char* const> candidates) {
    for (const char* c : candidates) {
        std::error_code ec;
        (void)fs::status(c, ec);
        if (!ec && fs::exists(fs::path(c), ec)) return fs::path(c);
    }
    return std::nullopt;
}

bool is_jpeg(std::string_view b) { return b.size() >= 2 && b[0] == '\xFF' && b[1] == '\xD8'; }
bool is_webp(std::string_view b) { return b.size() >= 13 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP"; }
bool is_png(std::string_view b) { return b.size() >= 4 && b.substr(0, 4) == "\x89PNG"; }

std::string buffer_of(const VImage& image, const char* suffix, vips::VOption* options) {
    void* buf = nullptr;
    std::size_t len = 0;
    image.write_to_buffer(suffix, &buf, &len, options);
    std::string out(static_cast<const char*>(buf), len);
    g_free(buf);
    return out;
}

// Runs an encoder and takes its output file when it exited cleanly and wrote something.
std::optional<std::string> run_webp_tool(const fs::path& program, const std::vector<std::string>& args,
                                         const fs::path& out) {
    try {
        platform::ChildOptions options;
        options.time_limit = kWebpToolTimeLimit;
        options.inherit_output = true;
        if (!platform::run_child(program, args, options).succeeded()) return std::nullopt;
        std::string bytes = read_file_bytes(out);
        if (bytes.empty()) return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> webp_with_tools(const VImage& image, std::uint8_t quality, bool strip) {
    auto dir = media::ScratchDir::create();
    if (!dir) return std::nullopt;
    const fs::path in = dir->path() / "in.png";
    const fs::path out = dir->path() / "out.webp";
    try {
        image.write_to_file(in.c_str(), VImage::option()->set("compression", 1)->set("strip", true));
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
    const std::string q = std::to_string(quality);
    if (auto cwebp = find_cwebp_binary()) {
        if (auto bytes = run_webp_tool(*cwebp, cwebp_arguments(quality, strip, in, out), out)) return bytes;
    }
    if (auto ffmpeg = find_ffmpeg_binary()) {
        std::vector<std::string> args{"-y", "-loglevel", "error", "-i", in.string(), "-c:v", "libwebp", "-quality", q};
        if (strip) {
            args.push_back("-map_metadata");
            args.push_back("-1");
        }
        args.push_back(out.string());
        if (auto bytes = run_webp_tool(*ffmpeg, args, out)) return bytes;
    }
    return std::nullopt;
}

}  // namespace

std::string strip_webp_metadata_chunks(std::string webp) {
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(webp[at])) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(webp[at + 1])) << 8) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(webp[at + 2])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(webp[at + 3])) << 24);
    };
    if (webp.size() < 12 || webp.compare(0, 4, "RIFF") != 0 || webp.compare(8, 4, "WEBP") != 0) return webp;
    std::string out = webp.substr(0, 12);
    std::size_t at = 12;
    while (at + 8 <= webp.size()) {
        const std::string_view fourcc(webp.data() + at, 4);
        const std::uint64_t size = le32(at + 4);
        const std::uint64_t padded = size + (size & 1);
        if (at + 8 + padded > webp.size()) return webp;  // not a container we understand: as it is
        if (fourcc != "EXIF" && fourcc != "XMP " && fourcc != "ICCP") {
            std::string chunk = webp.substr(at, static_cast<std::size_t>(8 + padded));
            // The extended header's flags must not announce what is gone.
            if (fourcc == "VP8X" && size >= 1) chunk[8] = static_cast<char>(chunk[8] & ~0x2C);
            out += chunk;
        }
        at += static_cast<std::size_t>(8 + padded);
    }
    if (at != webp.size()) return webp;
    const auto riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
    return out;
}

std::vector<std::string> cwebp_arguments(std::uint8_t quality, bool strip_metadata, const fs::path& in,
                                         const fs::path& out) {
    return {"-quiet", "-q", std::to_string(quality), "-metadata", strip_metadata ? "icc" : "all", in.string(), "-o",
            out.string()};
}

std::optional<fs::path> find_cwebp_binary() {
    static constexpr std::array candidates{"/opt/homebrew/bin/cwebp", "/usr/local/bin/cwebp", "/usr/bin/cwebp"};
    return first_existing(candidates);
}

std::optional<fs::path> find_ffmpeg_binary() {
    static constexpr std::array candidates{"/opt/homebrew/opt/ffmpeg-full/bin/ffmpeg", "/opt/homebrew/bin/ffmpeg",
                                           "/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"};
    return first_existing(candidates);
}

CleanImage encode_image_clean(std::string_view bytes, std::string_view format, std::uint8_t quality,
                              std::optional<std::uint32_t> max_edge, bool strip_metadata) {
    const std::string fmt_name = text::to_lower(format);
    quality = std::clamp<std::uint8_t>(quality, 10, 100);
    const bool resize = max_edge && *max_edge != 0;
    if (fmt_name == "original" && !strip_metadata && !resize) {
        const std::string_view ext = is_png(bytes) ? "png" : is_jpeg(bytes) ? "jpg" : is_webp(bytes) ? "webp" : "png";
        return {std::string(bytes), ext};
    }
    VImage image;
    try {
        image = media::decode_web_image(bytes);
        if (resize && (static_cast<std::uint32_t>(image.width()) > *max_edge ||
                       static_cast<std::uint32_t>(image.height()) > *max_edge)) {
            const auto fit = media::fit_within(image.width(), image.height(), *max_edge);
            image = media::resize_exact(image, fit.width, fit.height);
        }
    } catch (const std::exception& e) {
        vips_error_clear();
        throw AppError(fmt::format("Failed decoding source image: {}", text::trim(e.what())));
    }

    enum class Enc { kJpeg, kPng, kWebp };
    Enc enc = Enc::kPng;
    if (fmt_name == "jpg" || fmt_name == "jpeg") enc = Enc::kJpeg;
    else if (fmt_name == "webp") enc = Enc::kWebp;
    else if (fmt_name == "original") enc = is_jpeg(bytes) ? Enc::kJpeg : is_webp(bytes) ? Enc::kWebp : Enc::kPng;

    switch (enc) {
        case Enc::kJpeg:
            try {
                VImage rgb = image;
                if (rgb.has_alpha()) rgb = rgb.extract_band(0, VImage::option()->set("n", rgb.bands() - 1));
                rgb = rgb.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR);
                return {buffer_of(rgb, ".jpg", VImage::option()->set("Q", quality)->set("strip", true)), "jpg"};
            } catch (const vips::VError& e) {
                vips_error_clear();
                throw AppError(fmt::format("JPEG encode error: {}", text::trim(e.what())));
            }
        case Enc::kPng:
            try {
                return {buffer_of(image, ".png", VImage::option()->set("strip", true)), "png"};
            } catch (const vips::VError& e) {
                vips_error_clear();
                throw AppError(fmt::format("PNG encode error: {}", text::trim(e.what())));
            }
        case Enc::kWebp:
            break;
    }
    if (auto webp = webp_with_tools(image, quality, strip_metadata)) return {std::move(*webp), "webp"};
    try {
        return {strip_webp_metadata_chunks(buffer_of(image, ".webp", VImage::option()->set("lossless", true)->set("strip", true))),
                "webp"};
    } catch (const vips::VError& e) {
        vips_error_clear();
        throw AppError(fmt::format("WebP encode error: {}", text::trim(e.what())));
    }
}

}  // namespace brevonix::delivery
