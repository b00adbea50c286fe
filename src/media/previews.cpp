/*
 * Makes preview pictures and videos with outside programs and libraries, going on to the next tool
 * when one fails. The two PNG renderers first look in the cache, then try their converters in
 * turn, store the first good PNG and return its bytes; they throw when nothing worked. The video
 * copy is built under a temporary name and renamed into place. The ingest thumbnail gets a single
 * attempt and returns nothing on failure.
 */
#include "media/previews.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include "common/atomic_write.h"
#include "common/child_process.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/text.h"
#include "media/image_inspect.h"
#include "media/media_probe.h"
#include "media/media_types.h"
#include "media/scratch_dir.h"
#include "media/thumbnailer.h"
#include "media/vips_support.h"
#include "media/zip_entry.h"

namespace brevonix::media_multimodal {

namespace fs = std::filesystem;

namespace {

bool passes_png_test(std::string_view bytes) {
    return bytes.size() > 15 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
}

// A file that is missing, unreadable or without the PNG signature gives nothing, so such a cache
// entry is made again instead of failing the preview.
std::optional<std::string> read_if_png(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    try {
        // Read into the returned object itself: no copy of the bytes.
        std::optional<std::string> bytes(read_file_bytes(path));
        if (passes_png_test(*bytes)) return bytes;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void create_parent_folders(const fs::path& file) {
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
}

// A failed cache write never fails the preview.
void store_cache(const fs::path& cache, std::string_view bytes) {
    try {
        media::write_atomic_impl(cache, bytes, false);
    } catch (const std::exception&) {
    }
}

std::string file_name_or(const fs::path& path, std::string_view fallback) {
    std::string name = path.filename().string();
    if (name.empty() || !text::is_valid_utf8(name)) return std::string(fallback);
    return name;
}

std::optional<fs::path> first_png_in(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".png") return entry.path();
    }
    return std::nullopt;
}

// The thumbnailer child at the given size; the PNG it wrote, when it passes the PNG test.
std::optional<std::string> quick_look_png(const fs::path& file, std::uint32_t size) {
    const auto scratch = media::ScratchDir::create();
    if (!scratch) return std::nullopt;
    if (!platform::run_thumbnailer(file, size, scratch->path(), kQuickLookDeadline)) return std::nullopt;
    const auto png = first_png_in(scratch->path());
    return png ? read_if_png(*png) : std::nullopt;
}

}  // namespace

std::string render_video_poster_png(const fs::path& video, const fs::path& cache_png, std::uint32_t width) {
    // A hit is returned without regard to width or to changes in the video, so the caller's cache
    // path has to tell these apart.
    if (auto cached = read_if_png(cache_png)) return *cached;
    const std::uint32_t w = std::clamp<std::uint32_t>(width, 240, 1920);
    create_parent_folders(cache_png);

    if (const auto ffmpeg = find_media_binary("ffmpeg")) {
        if (const auto scratch = media::ScratchDir::create()) {
            const fs::path poster = scratch->path() / "poster.png";
            platform::ChildOptions options;
            options.time_limit = kFrameGrabTimeLimit;
            // A clip shorter than half a second has no frame at 0.5, so its start is tried next.
            // An exception in one attempt is swallowed so that the next can still run.
            for (const char* position : {"0.5", "0"}) {
                try {
                    // The scale filter takes the smaller of w and the input width, so a 640-pixel
                    // video stays 640 wide when 1280 is asked for; -2 keeps the proportions with
                    // an even height.
                    const auto run = platform::run_child(
                        *ffmpeg,
                        {"-y", "-loglevel", "error", "-ss", position, "-i", fs::absolute(video).string(), "-vframes",
                         "1", "-vf", fmt::format("scale='min({},iw)':-2", w), poster.string()},
                        options);
                    if (!run.succeeded()) continue;
                    if (auto bytes = read_if_png(poster)) {
                        store_cache(cache_png, *bytes);
                        return *bytes;
                    }
                } catch (const std::exception&) {
                }
            }
        }
    }
    // Reached without ffmpeg, without a scratch folder, or after both positions failed.
    if (auto bytes = quick_look_png(video, w)) {
        store_cache(cache_png, *bytes);
        return *bytes;
    }
    throw AppError(fmt::format("无法为该视频生成封面帧（{}）", file_name_or(video, "video")));
}

fs::path ensure_compat_video_preview_mp4(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    // On failure file_size returns the largest value, which passes the size test, so ec is checked
    // last. A target of 1024 bytes or less is taken as unfinished and transcoded again.
    if (fs::is_regular_file(target, ec) && fs::file_size(target, ec) > 1024 && !ec) return target;
    const auto ffmpeg = find_media_binary("ffmpeg");
    if (!ffmpeg) throw AppError("未检测到本机 ffmpeg，无法自动转码该视频格式进行预览");
    create_parent_folders(target);

    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // The work file sits in the target's folder so that the rename stays on one file system and a
    // reader of the target does not meet a half-written video. Process id and time keep parallel
    // runs apart, and the .mp4 ending tells ffmpeg the container.
    const fs::path work = folder / fmt::format(".tmp_{}_{}.mp4", ::getpid(), std::max<long long>(nanos, 0));

    platform::ChildOptions options;
    options.time_limit = kTranscodeTimeLimit;
    platform::ChildResult run;
    try {
        // The question mark in 0:a:0? lets a video without sound pass. yuv420p stores colour at
        // half the height, hence the even height from -2: 3840x2160 becomes 1920x1080. faststart
        // puts the index first, so playback can begin before the whole file is loaded.
        run = platform::run_child(*ffmpeg,
                                  {"-y", "-loglevel", "error", "-i", fs::absolute(source).string(), "-map", "0:v:0",
                                   "-map", "0:a:0?", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast",
                                   "-crf", "23", "-vf", "scale='min(1920,iw)':-2", "-c:a", "aac", "-b:a", "128k",
                                   "-movflags", "+faststart", work.string()},
                                  options);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("启动 ffmpeg 转码预览失败：{}", e.what()));
    }
    if (run.succeeded() && fs::exists(work, ec)) {
        fs::rename(work, target, ec);
        if (!ec) return target;
        // A second error code keeps the removal from overwriting ec, whose message is reported
        // below.
        std::error_code ignored;
        fs::remove(work, ignored);
        throw AppError(fmt::format("写入兼容预览缓存失败：{}", ec.message()));
    }
    // A failed or stopped run can leave a partial file behind.
    fs::remove(work, ec);
    throw AppError("ffmpeg 兼容流转码失败");
}

std::string render_pro_image_preview_png(const fs::path& image, const fs::path& cache_png, std::uint32_t size) {
    if (auto cached = read_if_png(cache_png)) return *cached;
    const std::uint32_t s = std::clamp<std::uint32_t>(size, 256, 4096);
    create_parent_folders(cache_png);

    const auto ext = extract_lowercase_ext(image.filename().string());
    if (ext == "sketch") {
        // A missing entry, or one that is not a PNG, falls through to the converters below.
        auto embedded = media::read_zip_entry(image, [](std::string_view n) { return n == "previews/preview.png"; });
        if (embedded && passes_png_test(*embedded)) {
            store_cache(cache_png, *embedded);
            return *embedded;
        }
    }
    // libvips is both the converter and the built-in decoder here: one bounded attempt with
    // every loader it trusts covers PNG, JPEG, WebP and TIFF as well.
    if (const auto thumb =
            media::thumbnail_from_file(image, s, media::LoaderSet::kTrusted, media::Enlarge::kNo)) {
        try {
            std::string png = media::encode_png(thumb->image);
            store_cache(cache_png, png);
            return png;
        } catch (const std::exception&) {
            // libvips collects error text in a buffer shared by the process; clearing it keeps
            // this failure out of later messages.
            vips_error_clear();
        }
    }
    if (auto bytes = quick_look_png(image, s)) {
        store_cache(cache_png, *bytes);
        return *bytes;
    }
    throw AppError(fmt::format("无法为该图像格式生成高清预览（{}）", file_name_or(image, "image")));
}

std::optional<ThumbnailColours> try_qlmanage_thumbnail(const fs::path& file, const fs::path& thumbnail_output) {
    const auto scratch = media::ScratchDir::create();
    if (!scratch) return std::nullopt;
    if (!platform::run_thumbnailer(file, 560, scratch->path(), kIngestQuickLookDeadline)) return std::nullopt;
    const auto png = first_png_in(scratch->path());
    if (!png) return std::nullopt;
    try {
        const auto extracted = extract_palette_and_webp_from_image_bytes(read_file_bytes(*png));
        if (!extracted) return std::nullopt;
        // Unlike a cache write, a failed write here gives nothing, so returned colours mean that
        // the thumbnail file was written.
        media::write_atomic_impl(thumbnail_output, extracted->thumb_webp, false);
        return ThumbnailColours{extracted->palette, extracted->dominant_hex};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace brevonix::media_multimodal
