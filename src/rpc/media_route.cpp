#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/atomic_write.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "core/shared_state.h"
#include "db/cache_dir.h"
#include "db/open.h"
#include "media/image_inspect.h"
#include "media/media_types.h"
#include "media/previews.h"
#include "models/vault_paths.h"
#include "rpc/byte_range.h"
#include "rpc/file_answers.h"
#include "rpc/media_lookup.h"
#include "rpc/media_routes.h"
#include "rpc/small_files.h"
#include "services/thumb_cache.h"

namespace brevonix::rpc {

namespace {

constexpr const char* kImmutable = "public, max-age=31536000, immutable";

std::optional<std::string> utf8_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (ext.empty()) return std::nullopt;
    ext.erase(0, 1);
    if (!text::is_valid_utf8(ext)) return std::nullopt;
    return ext;
}

HttpResponse image_answer(std::string_view type, std::string bytes) {
    HttpResponse r;
    r.headers = {{"content-type", std::string(type)}, {"cache-control", kImmutable}};
    r.body = std::move(bytes);
    return r;
}

struct ThumbFile {
    std::string bytes;
    std::string stamp;
};

// The thumbnail file as it is now, never through a symbolic link and only when it is a
// regular file that is not empty: the thumbnail folder may hold anything a local program put there.
std::optional<ThumbFile> read_thumb_file(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st {};
    // An empty file is what a thumbnail written just before a power failure may be.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return std::nullopt;
    ThumbFile out;
    out.bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        out.bytes.append(buf, static_cast<std::size_t>(n));
    }
    out.stamp = perf_cache::thumb_file_stamp(st);
    return out;
}

// The whole file as `st` describes it; nothing when it cannot be read or its length differs.
std::shared_ptr<const std::string> read_whole_small_file(int fd, const struct stat& st) {
    auto bytes = std::make_shared<std::string>(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes->size()) {
        const ssize_t n = ::pread(fd, bytes->data() + got, bytes->size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return nullptr;
        got += static_cast<std::size_t>(n);
    }
    // One more byte read means the file grew since its stat: it is not what `st` describes.
    char extra;
    if (::pread(fd, &extra, 1, static_cast<off_t>(got)) != 0) return nullptr;
    return bytes;
}

struct StoredAsset {
    std::filesystem::path file;
    std::string mime_type;
    std::string version;  // first 12 characters of the recorded SHA-256, or empty
};

StoredAsset find_stored_asset(const std::filesystem::path& vault_root, const std::string& asset_id) {
    std::string rel, mime, sha;
    try {
        db::PooledDb db = db::lease_vault_db(vault_root);
        SQLite::Statement q(*db, "SELECT file_rel_path, mime_type, COALESCE(sha256, '') FROM assets WHERE id = ?1");
        q.bind(1, asset_id);
        if (!q.executeStep()) throw HttpError(404, "Not found");
        rel = q.getColumn(0).getString();
        mime = q.getColumn(1).getString();
        sha = q.getColumn(2).getString();
    } catch (const HttpError&) {
        throw;
    } catch (const std::exception& e) {
        throw HttpError(404, e.what());
    }
    // An index row is outside input: a path that leaves the vault is never served.
    auto file = vault::resolve_vault_path(vault_root, rel);
    if (!file) throw HttpError(404, "File missing on disk");
    return {*file, std::move(mime), std::string(text::take_chars(sha, 12))};
}

// The stored type as it may go out: empty or malformed becomes application/octet-stream.
std::string content_type_of(const StoredAsset& a, bool video) {
    if (!video || (!a.mime_type.empty() && a.mime_type != "application/octet-stream"))
        return file_type_policy(a.mime_type).content_type;
    return std::string(media_multimodal::video_mime_for_ext(utf8_extension(a.file).value_or("mp4")));
}

std::optional<std::string> try_render_png(const StoredAsset& a, const std::filesystem::path& previews,
                                          const std::string& asset_id, std::uint32_t edge, std::string* error) {
    std::string name = a.version.empty() ? fmt::format("{}_{}.png", asset_id, edge)
                                         : fmt::format("{}_{}_{}.png", asset_id, a.version, edge);
    try {
        return media_multimodal::render_pro_image_preview_png(a.file, previews / name, edge);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

// Where a row's original lies and the type it goes out with, kept for the last row a thread
// answered: a viewer reads one original in many ranges, one request after another.
struct OriginalTarget {
    std::string vault_root, rel_path, mime_type;
    std::filesystem::path file;
    std::string content_type;
};

const OriginalTarget& original_target(const std::filesystem::path& vault_root, const MediaRow& row) {
    thread_local OriginalTarget kept;
    if (kept.vault_root != vault_root.native() || kept.rel_path != row.file_rel_path ||
        kept.mime_type != row.mime_type) {
        StoredAsset a{vault_root / std::filesystem::path(row.file_rel_path).lexically_normal(), row.mime_type, {}};
        const bool video = a.mime_type.starts_with("video/") || is_video_path(a.file);
        kept.content_type = content_type_of(a, video);
        kept.file = std::move(a.file);
        kept.vault_root = vault_root.native();
        kept.rel_path = row.file_rel_path;
        kept.mime_type = row.mime_type;
    }
    return kept;
}

// The original through the kept index connections and a file opened below the vault root:
// only a plain success is answered here; anything else (no row, a busy index, a file that is
// missing, not regular or reached through a link this open does not follow) is left to the
// ordinary path, which answers it as it always has.
// A small original is kept in memory after its first read and answered from there while its
// file is unchanged (see SmallFileCache).
std::optional<HttpResponse> quick_original(const HttpRequest& http, bool head, const std::filesystem::path& vault_root,
                                           const std::string& asset_id, bool may_open) {
    const auto row = find_media_row(vault_root, asset_id, may_open);
    if (!row) return std::nullopt;
    const OriginalTarget& target = original_target(vault_root, *row);
    auto& kept = SmallFileCache::shared();
    if (auto hit = kept.fresh(target.file))
        return serve_bytes_with_range(http, std::move(hit->bytes), head, target.content_type, kImmutable);
    UniqueFd fd = open_below_vault(vault_root, row->file_rel_path);
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) <= kSmallFileBytes) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (auto bytes = read_whole_small_file(fd.get(), st)) {
            kept.remember(target.file, st, bytes, now);
            return serve_bytes_with_range(http, std::move(bytes), head, target.content_type, kImmutable);
        }
    }
    return serve_open_file_with_range(http, std::move(fd), head, target.content_type, kImmutable, &st);
}

HttpResponse serve_general(const HttpRequest& http, bool head, const std::filesystem::path& vault_root,
                           const std::string& kind, const std::string& asset_id, const std::string& cache_key) {
    StoredAsset a = find_stored_asset(vault_root, asset_id);
    const bool video = a.mime_type.starts_with("video/") || is_video_path(a.file);
    const std::string type = content_type_of(a, video);
    const auto original = [&] { return serve_local_file_with_range(http, a.file, head, type, kImmutable); };
    const auto cache_dir = db::local_cache_dir(vault_root);
    const auto previews = cache_dir / "previews";

    if (kind == "preview" && video) {
        std::string name = a.version.empty() ? fmt::format("{}_compat.mp4", asset_id)
                                             : fmt::format("{}_{}_compat.mp4", asset_id, a.version);
        std::filesystem::path copy;
        try {
            copy = media_multimodal::ensure_compat_video_preview_mp4(a.file, cache_dir / "video-previews" / name);
        } catch (const std::exception& e) {
            throw HttpError(422, e.what());
        }
        return serve_local_file_with_range(http, copy, head, "video/mp4", "private, max-age=3600");
    }
    if (kind == "preview") {
        std::string error;
        auto png = try_render_png(a, previews, asset_id, 1600, &error);
        if (!png) throw HttpError(422, error);
        return image_answer("image/png", std::move(*png));
    }
    if (kind == "thumb" && video) {
        std::string png;
        try {
            png = media_multimodal::render_video_poster_png(
                a.file, previews / fmt::format("{}_{}_vthumb.png", asset_id, a.version), 560);
        } catch (const std::exception&) {
            return original();
        }
        auto webp = media_multimodal::extract_palette_and_webp_from_image_bytes(png);
        if (!webp) return image_answer("image/png", std::move(png));
        const auto thumb_file = db::thumbs_dir(vault_root) / (asset_id + ".webp");
        try {
            media::write_atomic_impl(thumb_file, webp->thumb_webp, false);
            struct stat st {};
            if (::lstat(thumb_file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                perf_cache::remember_thumb(cache_key, thumb_file, perf_cache::thumb_file_stamp(st), webp->thumb_webp);
        } catch (const std::exception&) {
            // The next request renders again; this one is still answered.
        }
        return image_answer("image/webp", std::move(webp->thumb_webp));
    }
    if (kind == "thumb" && is_pro_non_web_image_path(a.file)) {
        if (auto png = try_render_png(a, previews, asset_id, 560, nullptr)) return image_answer("image/png", std::move(*png));
    }
    return original();
}

}  // namespace

bool is_video_path(const std::filesystem::path& path) {
    auto ext = utf8_extension(path);
    return ext && media_multimodal::is_video_ext(*ext);
}

bool is_pro_non_web_image_path(const std::filesystem::path& path) {
    auto ext = utf8_extension(path);
    return ext && media_multimodal::is_pro_non_web_image_ext(*ext);
}

HttpResponse handle_serve_media(const RpcContext& ctx, const RouteRequest& req) {
    const auto k = QueryReader(req.query).text("k");
    verify_host_header(req.http);
    const std::string asset_id = req.param("asset_id");
    ensure_safe_id(asset_id);
    const std::string kind = req.param("kind");
    if (kind != "original" && kind != "preview" && kind != "thumb") throw HttpError(400, "Invalid media kind");
    auto vault_root = ctx.state->read([&](const SharedCoreState& s) {
        bool ok = k && ((!s.internal_media_key.empty() && same_secret(*k, s.internal_media_key)) ||
                        (!s.extension_media_key.empty() && same_secret(*k, s.extension_media_key)));
        if (!ok) throw HttpError(403, "Invalid media key");
        return s.vault_root;
    });
    if (!vault_root) throw HttpError(404, "No Vault");

    if (kind == "original") {
        // On this thread while a kept connection is idle; opening one waits for the pool below.
        if (auto quick = quick_original(req.http, req.head, *vault_root, asset_id, false)) return std::move(*quick);
    }
    std::string cache_key = text::from_utf8_lossy(vault_root->string()) + ":" + asset_id;
    if (kind == "thumb") {
        if (auto hit = perf_cache::fresh_thumb(cache_key)) {
            HttpResponse r = image_answer("image/webp", {});
            r.shared = SharedBody{std::move(hit->entry), hit->offset, hit->length};
            return r;
        }
    }
    return run_blocking([&http = req.http, head = req.head, root = *vault_root, kind, asset_id, cache_key] {
        if (kind == "original") {
            if (auto quick = quick_original(http, head, root, asset_id, true)) return std::move(*quick);
        }
        if (kind == "thumb") {
            // Without a thumbnail file (or with a link or anything else in its place) the
            // general path makes or finds one.
            const auto thumb_file = db::thumbs_dir(root) / (asset_id + ".webp");
            if (auto thumb = read_thumb_file(thumb_file)) {
                perf_cache::remember_thumb(cache_key, thumb_file, thumb->stamp, thumb->bytes);
                return image_answer("image/webp", std::move(thumb->bytes));
            }
        }
        return serve_general(http, head, root, kind, asset_id, cache_key);
    });
}

}  // namespace brevonix::rpc
