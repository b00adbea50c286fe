/*
 * Answers previews and media streams for files anywhere on the local disk, to callers holding the
 * internal media key. Both handlers read the query, check the Host header and the key, and only
 * then start the blocking work that touches the disk. That work resolves the path to a regular
 * file, picks a treatment by its extension, and sends either the file itself or a render. Renders
 * are cached under names derived from path, size and modification time, so an edited file gets a
 * new render instead of a stale one.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/text.h"
#include "core/shared_state.h"
#include "db/cache_dir.h"
#include "media/media_types.h"
#include "media/previews.h"
#include "media/vips_support.h"
#include "rpc/byte_range.h"
#include "rpc/media_routes.h"

namespace brevonix::rpc {

namespace {

namespace fs = std::filesystem;

// In bytes of the source file; both this size and the edge limit below must be met before a photo
// is shrunk.
constexpr std::uint64_t kDownscaleAbove = 1'200'000;
constexpr std::uint32_t kDownscaleMaxEdge = 720;
// In bytes, 60 * 1024 * 1024. It bounds only images sent as they are, not files that are rendered
// first.
constexpr std::uint64_t kDirectPreviewLimit = 62'914'560;

struct LocalFile {
    fs::path path;  // canonical
    std::string ext;  // lower-case, empty when absent or not UTF-8
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;
};

// The caller's key, checked against the internal media key only: the extension media key
// held by paired browser extensions does not open the disk.
std::optional<fs::path> check_internal_key(const RpcContext& ctx, const std::optional<std::string>& k) {
    return ctx.state->read([&](const SharedCoreState& s) {
        // The stored key is tested for emptiness because same_secret finds two empty strings
        // equal: an empty k would otherwise open the disk while no key is set.
        if (!k || s.internal_media_key.empty() || !same_secret(*k, s.internal_media_key))
            throw HttpError(403, "Invalid internal key");
        // Empty when no vault is configured; the handlers still work then, and render_cache_dir
        // falls back to the temporary directory.
        return s.vault_root;
    });
}

// Turns the caller's text into a file the handlers can use, or throws: 400 for a malformed path or
// a target that is not a regular file, 404 for one that cannot be resolved or examined.
LocalFile resolve_local_file(std::string_view raw) {
    std::string_view trimmed = text::trim(raw);
    // A NUL would end the path early in the system calls, which would then look at a different
    // file from the one named.
    if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) throw HttpError(400, "Invalid file path");
    fs::path path(trimmed);
    if (!path.is_absolute()) throw HttpError(400, "Absolute path required");
    std::error_code ec;
    // Symbolic links are followed here, so the extension, size and time below are those of the
    // target: a link "a.jpg" to "b.bin" is treated as "bin".
    fs::path canonical = fs::canonical(path, ec);
    if (ec) throw HttpError(404, "File not found");
    struct stat st {};
    if (::stat(canonical.c_str(), &st) != 0) throw HttpError(404, "File metadata error");
    if (!S_ISREG(st.st_mode)) throw HttpError(400, "Target is not a file");
    LocalFile f;
    f.path = canonical;
    std::string ext = canonical.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    // The extension is quoted in the 415 messages, so one that is not valid UTF-8 is dropped.
    if (!text::is_valid_utf8(ext)) ext.clear();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    f.ext = std::move(ext);
    f.size = static_cast<std::uint64_t>(st.st_size);
    // Whole milliseconds: 1700 s and 250,000,000 ns give 1,700,250. Times before 1970 become 0
    // below.
    std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    f.mtime_ms = ms < 0 ? 0 : ms;
    return f;
}

// The renders of files outside the vault: inside the vault's cache folder, or without a vault
// in a folder of the temporary directory that belongs to this user alone, so that nobody else
// on the machine can plant or read renders there.
fs::path render_cache_dir(const std::optional<fs::path>& vault_root, std::string_view name) {
    fs::path dir;
    if (vault_root) {
        dir = db::local_cache_dir(*vault_root) / name;
    } else {
        dir = fs::temp_directory_path() / fmt::format("brevonix-{}-{}", name, ::getuid());
    }
    std::error_code ec;
    // Only the parents are made here. The folder itself comes from mkdir, so that it is private
    // from the start; errors of both calls are ignored because the check below judges the result.
    fs::create_directories(dir.parent_path(), ec);
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    // lstat does not follow links, so a symbolic link placed under this name is refused, as is a
    // folder owned by another user.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw HttpError(500, fmt::format("Unusable preview cache folder: {}", dir.string()));
    // An existing folder may be more open: 0755 & 077 leaves 055, so it is narrowed to 0700.
    if ((st.st_mode & 077) != 0) ::chmod(dir.c_str(), 0700);
    return dir;
}

// The suffix carries whatever else shapes the render, such as size, time and edge. Leaving such a
// value out would let two different renders share one file name.
std::string render_key(const LocalFile& f, std::string_view suffix) {
    return media::compute_sha256_hex(text::from_utf8_lossy(f.path.string()) + std::string(suffix)).substr(0, 24);
}

// Expects the lower-case extension of LocalFile. A result means the file's own bytes can be sent
// as the preview.
std::optional<std::string_view> direct_image_type(std::string_view ext) {
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "png") return "image/png";
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    if (ext == "avif") return "image/avif";
    if (ext == "svg") return "image/svg+xml";
    return std::nullopt;
}

std::optional<std::string_view> audio_type(std::string_view ext) {
    if (ext == "mp3") return "audio/mpeg";
    if (ext == "wav") return "audio/wav";
    if (ext == "m4a" || ext == "aac") return "audio/mp4";
    if (ext == "ogg" || ext == "opus") return "audio/ogg";
    if (ext == "flac") return "audio/flac";
    return std::nullopt;
}

HttpResponse private_image(std::string_view type, std::string bytes, std::string_view cache_control) {
    HttpResponse r;
    r.headers = {{"content-type", std::string(type)}, {"cache-control", std::string(cache_control)}};
    r.body = std::move(bytes);
    return r;
}

// A large photo shown small: a JPEG that fits the edge, cached beside the other renders.
std::optional<std::string> downscaled_jpeg(const LocalFile& f, const fs::path& target, std::uint32_t edge) {
    try {
        std::error_code ec;
        // An empty file does not count as a cached render and is made again.
        if (fs::is_regular_file(target, ec) && fs::file_size(target, ec) > 0 && !ec) {
            try {
                std::string bytes = read_file_bytes(target);
                if (!bytes.empty()) return bytes;
            } catch (const std::exception&) {
                // A cached render that cannot be read is made again.
            }
        }
        media::ensure_vips();
        auto thumb = media::thumbnail_from_file(f.path, edge, media::LoaderSet::kWebImages);
        if (!thumb) return std::nullopt;
        vips::VImage rgb = media::to_srgb8(thumb->image);
        // JPEG has no alpha channel, so only the first three bands are kept.
        if (rgb.bands() > 3) rgb = rgb.extract_band(0, vips::VImage::option()->set("n", 3));
        void* buf = nullptr;
        size_t len = 0;
        rgb.write_to_buffer(".jpg", &buf, &len, vips::VImage::option()->set("Q", 84));
        std::string bytes(static_cast<const char*>(buf), len);
        // The buffer was allocated by libvips and belongs to the caller; the bytes are already
        // copied into the string.
        g_free(buf);
        try {
            media::write_atomic_impl(target, bytes, false);
        } catch (const std::exception&) {
            // The answer does not depend on the cache.
        }
        return bytes;
    } catch (const std::exception&) {
        // Nothing tells the caller to fall back to the original file, so a failed reduction does
        // not fail the request.
        return std::nullopt;
    }
}

// Reports a failed render as 422 with the text of its exception, so a file that cannot be decoded
// is told apart from a missing one.
template <class F>
std::string rendered_or_422(F&& render) {
    try {
        return render();
    } catch (const std::exception& e) {
        throw HttpError(422, e.what());
    }
}

}  // namespace

HttpResponse handle_serve_local_fs_preview(const RpcContext& ctx, const RouteRequest& req) {
    QueryReader query(req.query);
    const std::string raw_path = query.required_text("path");
    const auto k = query.text("k");
    const auto max_edge = query.unsigned_number("max_edge", UINT32_MAX);
    verify_host_header(req.http);
    auto vault_root = check_internal_key(ctx, k);
    // The values are captured by copy, so this work does not depend on the request staying alive.
    return run_blocking([raw_path, max_edge, vault_root] {
        LocalFile f = resolve_local_file(raw_path);
        auto direct = direct_image_type(f.ext);
        const bool video = media_multimodal::is_video_ext(f.ext);
        const bool rendered = f.ext == "pdf" || media_multimodal::is_pro_non_web_image_ext(f.ext);
        if (!direct && !video && !rendered)
            throw HttpError(415, fmt::format("Unsupported local preview extension: .{}", f.ext));
        // An edge of 100 becomes 160 and 5000 becomes 2400; without one it is 560. The clamp also
        // makes the narrowing cast lossless.
        const auto edge = static_cast<std::uint32_t>(max_edge ? std::clamp<std::uint64_t>(*max_edge, 160, 2400) : 560);
        const std::string key = render_key(f, fmt::format("|{}|{}|{}", f.size, f.mtime_ms, edge));

        if (video || rendered) {
            // Called outside rendered_or_422, so an unusable folder keeps its 500 answer.
            const fs::path dir = render_cache_dir(vault_root, "fs-previews");
            std::string png = rendered_or_422([&] {
                return video ? media_multimodal::render_video_poster_png(f.path, dir / (key + "_vid.png"), edge)
                             : media_multimodal::render_pro_image_preview_png(f.path, dir / (key + ".png"), edge);
            });
            return private_image("image/png", std::move(png), "private, max-age=300");
        }
        const bool downscalable = f.ext == "jpeg" || f.ext == "jpg" || f.ext == "png" || f.ext == "webp";
        // A 2,000,000-byte JPEG asked for at edge 560 is reduced; at edge 1000 it is sent whole,
        // as GIF, AVIF and SVG are at any edge.
        if (downscalable && edge <= kDownscaleMaxEdge && f.size > kDownscaleAbove) {
            std::optional<std::string> jpeg;
            try {
                jpeg = downscaled_jpeg(f, render_cache_dir(vault_root, "fs-previews") / (key + ".jpg"), edge);
            } catch (const HttpError&) {
                // Without a usable cache folder the file itself is answered.
            }
            if (jpeg) return private_image("image/jpeg", std::move(*jpeg), "private, max-age=300");
        }
        if (f.size > kDirectPreviewLimit) throw HttpError(413, "File too large for direct local preview");
        HttpRequest plain;  // no Range: the whole file
        // direct holds a type here: videos and rendered formats have returned, and everything else
        // without one was refused with 415.
        HttpResponse r = serve_local_file_with_range(plain, f.path, false, *direct, "private, max-age=120");
        if (r.status != 200) throw HttpError(404, "Unable to read file");
        return r;
    });
}

HttpResponse handle_serve_local_fs_media(const RpcContext& ctx, const RouteRequest& req) {
    QueryReader query(req.query);
    const std::string raw_path = query.required_text("path");
    const auto k = query.text("k");
    const auto compat = query.unsigned_number("compat", UINT8_MAX);
    verify_host_header(req.http);
    auto vault_root = check_internal_key(ctx, k);
    // http is held by reference, unlike the rest, so the request must outlive this work.
    return run_blocking([&http = req.http, head = req.head, raw_path, compat, vault_root] {
        LocalFile f = resolve_local_file(raw_path);
        if (auto audio = audio_type(f.ext))
            return serve_local_file_with_range(http, f.path, head, *audio, "private, max-age=120");
        if (!media_multimodal::is_video_ext(f.ext))
            throw HttpError(415, fmt::format("Unsupported local media stream extension: .{}", f.ext));
        // A compat of 1 to 255 asks for the converted copy; absent or 0 streams the original.
        if (!compat || *compat == 0)
            return serve_local_file_with_range(http, f.path, head, media_multimodal::video_mime_for_ext(f.ext),
                                               "private, max-age=120");
        // The word "compat" takes the place of the edge, since the copy does not depend on one.
        const std::string key = render_key(f, fmt::format("|{}|{}|compat", f.size, f.mtime_ms));
        const fs::path target = render_cache_dir(vault_root, "fs-video-previews") / (key + ".mp4");
        fs::path copy;
        try {
            copy = media_multimodal::ensure_compat_video_preview_mp4(f.path, target);
        } catch (const std::exception& e) {
            throw HttpError(422, e.what());
        }
        // Any range asked for applies to the converted copy, whose length differs from the
        // original's.
        return serve_local_file_with_range(http, copy, head, "video/mp4", "private, max-age=3600");
    });
}

}  // namespace brevonix::rpc
