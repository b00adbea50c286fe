#include "media/thumbnailer.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/atomic_write.h"
#include "common/child_process.h"
#include "media/format_detection.h"
#include "media/media_probe.h"
#include "media/media_types.h"
#include "media/vips_support.h"
#include "media/zip_entry.h"

namespace brevonix::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSniffBytes = 4096;
constexpr std::chrono::seconds kFrameTimeLimit{8};

std::string read_head(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string head(kSniffBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

bool write_png(const media::Thumbnail& thumb, const fs::path& out) {
    try {
        media::write_atomic_impl(out, media::encode_png(thumb.image), false);
        return true;
    } catch (const std::exception&) {
        vips_error_clear();
        return false;
    }
}

// Office packages carry their own preview: OOXML as docProps/thumbnail.*, ODF as a PNG.
bool package_thumbnail(const fs::path& file, std::uint32_t size, const fs::path& out) {
    const auto bytes = media::read_zip_entry(file, [](std::string_view name) {
        return name.starts_with("docProps/thumbnail.") || name == "Thumbnails/thumbnail.png";
    });
    if (!bytes) return false;
    const auto thumb = media::thumbnail_from_buffer(*bytes, size, media::LoaderSet::kWebImages, media::Enlarge::kNo);
    return thumb && write_png(*thumb, out);
}

bool video_thumbnail(const fs::path& file, std::uint32_t size, const fs::path& out) {
    const auto ffmpeg = media_multimodal::find_media_binary("ffmpeg");
    if (!ffmpeg) return false;
    const std::string box = std::to_string(size);
    ChildOptions options;
    options.time_limit = kFrameTimeLimit;
    for (const char* position : {"0.5", "0"}) {
        const auto run = run_child(*ffmpeg,
                                   {"-y", "-loglevel", "error", "-ss", position, "-i", fs::absolute(file).string(),
                                    "-vframes", "1", "-vf",
                                    "scale='min(" + box + ",iw)':'min(" + box + ",ih)':force_original_aspect_ratio=decrease",
                                    out.string()},
                                   options);
        std::error_code ec;
        if (run.succeeded() && fs::file_size(out, ec) > 0 && !ec) return true;
    }
    return false;
}

}  // namespace

fs::path thumbnailer_program() { return file_beside_program("BREVONIX_THUMBNAILER", "brevonix-thumbnailer"); }

bool run_thumbnailer(const fs::path& file, std::uint32_t size, const fs::path& out_dir,
                     std::chrono::milliseconds deadline) {
    ChildOptions options;
    options.time_limit = deadline;
    options.poll_interval = std::chrono::milliseconds(40);
    try {
        return run_child(thumbnailer_program(), {"-t", "-s", std::to_string(size), "-o", out_dir.string(), file.string()},
                         options)
            .succeeded();
    } catch (const std::exception&) {
        return false;
    }
}

bool make_file_thumbnail(const fs::path& file, std::uint32_t size, const fs::path& out_dir) {
    const fs::path out = out_dir / (file.filename().string() + ".png");
    const std::string head = read_head(file);
    if (head.starts_with(std::string_view("PK\x03\x04", 4))) return package_thumbnail(file, size, out);

    const std::string name = file.filename().string();
    const auto detected = media_multimodal::detect_media_format(head, name, std::nullopt, std::nullopt, std::nullopt);
    const auto ext = media_multimodal::extract_lowercase_ext(name);
    if (detected.media_type == "video" || (ext && media_multimodal::is_video_ext(*ext)))
        return video_thumbnail(file, size, out);

    const auto thumb = media::thumbnail_from_file(file, size, media::LoaderSet::kTrusted, media::Enlarge::kNo);
    return thumb && write_png(*thumb, out);
}

}  // namespace brevonix::platform
