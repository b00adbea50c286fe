/*
 * Replaces an asset's stored bytes and brings its index row, sidecar and thumbnail into line with
 * them. overwrite_asset_bytes_with_undo takes the asset's lock, checks the sizes, writes two
 * snapshots and then runs apply_bytes; apply_overwritten_bytes_core enters the same path without
 * lock or snapshots. apply_bytes writes the file first, because some readers work from the file on
 * disk, then commits index and sidecar, and refreshes the thumbnail last. If the commit fails the
 * old bytes go back, except after a SidecarWriteError, when the new ones stay.
 */
#include "editing/overwrite.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>

#include "catalogue/sidecar_writes.h"
#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/text.h"
#include "db/asset_texts.h"
#include "db/cache_dir.h"
#include "db/sql_row.h"
#include "documents/mesh_counts.h"
#include "documents/subtitle_cue_reader.h"
#include "editing/undo_snapshots.h"
#include "media/epub_summary.h"
#include "media/format_detection.h"
#include "media/image_inspect.h"
#include "media/media_probe.h"
#include "media/office_readers.h"
#include "media/office_spreadsheet.h"
#include "media/pdf_reader.h"
#include "media/previews.h"
#include "media/text_readers.h"
#include "media/vips_support.h"
#include "media/zip_archive.h"
#include "models/vault_paths.h"
#include "services/thumb_cache.h"

namespace brevonix::vault_editing {

namespace fs = std::filesystem;
using media_multimodal::MultimodalAnalysis;

namespace {

// The asset's row as it stood before the overwrite. It supplies the hints for format detection and
// tells whether the row already links a thumbnail.
struct StoredRow {
    std::string file_rel_path;
    std::string root_asset_id;
    std::string media_type;
    std::string mime_type;
    std::optional<std::string> file_name;
    std::optional<std::string> code_language;
    bool has_thumb = false;
};

StoredRow read_stored_row(SQLite::Database& db, const std::string& asset_id) {
    return db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db,
                             "SELECT file_rel_path, root_asset_id, media_type, mime_type, file_name, code_language, "
                             "thumb_rel_path IS NOT NULL FROM assets WHERE id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) throw AppError(fmt::format("资产不存在: {}", asset_id));
        StoredRow r;
        r.file_rel_path = db::row::text(st, 0);
        // An asset with no root recorded counts as its own root.
        r.root_asset_id = db::row::opt_text(st, 1).value_or(asset_id);
        r.media_type = db::row::opt_text(st, 2).value_or("");
        // NULL and an empty text both end up as "document", so detection gets a kind to start from
        // in either case.
        if (r.media_type.empty()) r.media_type = "document";
        r.mime_type = db::row::opt_text(st, 3).value_or("");
        r.file_name = db::row::opt_text(st, 4);
        r.code_language = db::row::opt_text(st, 5);
        r.has_thumb = st.getColumn(6).getInt() != 0;
        return r;
    });
}

fs::path stored_path(const fs::path& vault_root, const std::string& asset_id, const std::string& rel) {
    auto path = vault::resolve_vault_path(vault_root, rel);
    // A path that does not resolve is reported with the same text as a missing row, so callers see
    // one kind of "not found".
    if (!path) throw AppError(fmt::format("资产不存在: {}", asset_id));
    return *path;
}

// Width and height from the image's header; the pixels are not decoded.
std::optional<std::pair<std::uint32_t, std::uint32_t>> image_header_size(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    try {
        media::ensure_vips();
        // Looking for a loader first lets bytes of an unknown format end here without an
        // exception. libvips gathers failures in a shared error buffer; left there, this one would
        // turn up in the text of a later, unrelated error.
        if (!vips_foreign_find_load_buffer(bytes.data(), bytes.size())) {
            vips_error_clear();
            return std::nullopt;
        }
        const auto header = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
        return std::pair{static_cast<std::uint32_t>(header.width()), static_cast<std::uint32_t>(header.height())};
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

// A zero byte among the first 1024 bytes marks the content as binary. UTF-16 text with ASCII
// characters near its start counts as binary too; a zero byte further on is not noticed.
bool has_zero_byte_in_head(std::string_view bytes) {
    return bytes.substr(0, 1024).find('\0') != std::string_view::npos;
}

// Picks a reader by the detected kind and extension. The video and audio arm reads `stored` and
// not `bytes`, so the new content must be on disk before this is called. A pair that no arm
// handles, such as a "ppt" presentation, gives an empty analysis, which is not an error.
MultimodalAnalysis analyse(std::string_view bytes, const media_multimodal::DetectedMediaFormat& f, const fs::path& stored,
                           const fs::path& thumb) {
    MultimodalAnalysis a;
    const std::string_view kind = f.media_type;
    const std::string& ext = f.ext;
    if (kind == "image") {
        // Images other than GIF go through the PSD header reader first and through libvips when
        // that finds nothing. A GIF has its own reader and no second attempt, so one with an
        // unreadable header yields no size.
        auto dims = ext == "gif" ? media_multimodal::parse_gif_dimensions(bytes) : media_multimodal::parse_psd_dimensions(bytes);
        if (!dims && ext != "gif") dims = image_header_size(bytes);
        if (dims) {
            a.width = dims->first;
            a.height = dims->second;
        }
    } else if (kind == "video" || kind == "audio") {
        // A video's poster becomes its thumbnail again.
        a = media_multimodal::extract_video_or_audio_meta(stored, kind == "video" ? std::optional(thumb) : std::nullopt);
    } else if (kind == "archive") {
        a = media_extended::parse_zip_archive_bytes(bytes);
    } else if (kind == "model3d") {
        a = media_extended::parse_3d_mesh_bytes(bytes, ext);
    } else if (kind == "document" && ext == "docx") {
        a = media_multimodal::parse_docx_bytes(bytes);
    } else if (kind == "document" && ext == "epub") {
        a = media_extended::analyze_epub_bytes(bytes);
    } else if (kind == "document" && ext == "pdf") {
        a = media_multimodal::parse_pdf_bytes(bytes);
    } else if (kind == "subtitle") {
        a = media_extended::parse_subtitle_bytes(bytes, ext);
    } else if (kind == "spreadsheet") {
        a = media_extended::analyze_spreadsheet_bytes(bytes, ext);
    } else if (kind == "presentation") {
        if (ext == "pptx") a = media_multimodal::parse_pptx_bytes(bytes);
    } else if ((kind == "svg" || kind == "html" || kind == "code" || kind == "diagram" || kind == "document") &&
               ext != "doc" && !has_zero_byte_in_head(bytes)) {
        a = media_multimodal::parse_text_asset(bytes, kind, f.code_language);
    }
    return a;
}

// Binds NULL for an empty optional, which the COALESCE in the asset update reads as "keep the old
// value". Numbers are widened to 64 bits, SQLite's integer size.
template <class T>
void bind_opt(SQLite::Statement& st, int i, const std::optional<T>& v) {
    if (!v) {
        st.bind(i);
    } else if constexpr (std::is_same_v<T, std::string>) {
        st.bind(i, *v);
    } else {
        st.bind(i, static_cast<std::int64_t>(*v));
    }
}

// The thumbnail file drawn from the bytes now stored; a thumbnail that cannot be made any more
// is removed rather than left showing the old content. The memory cache of the media route
// keys thumbnails by the vault's path and the asset id; that entry goes either way.
bool refresh_thumbnail(const fs::path& vault_root, const std::string& asset_id, std::string_view kind,
                       std::string_view bytes, const fs::path& stored, const fs::path& thumb, bool video_thumb_made) {
    // For video the analysis has already tried to make the poster, so its outcome is taken over as
    // it is; the arms below draw thumbnails for the other kinds, and audio gets none here.
    bool made = video_thumb_made;
    try {
        if (kind == "image") {
            if (auto p = media_multimodal::extract_palette_and_webp_from_image_bytes(bytes)) {
                media::write_atomic_impl(thumb, p->thumb_webp, false);
                made = true;
            } else if (media_multimodal::try_qlmanage_thumbnail(stored, thumb)) {
                made = true;
            }
        } else if (kind != "video" && kind != "audio") {
            made = media_multimodal::try_qlmanage_thumbnail(stored, thumb).has_value();
        }
    } catch (const std::exception&) {
        made = false;
    }
    if (!made) {
        // The error code overload keeps a failed removal from throwing, because the new bytes are
        // already in place by now.
        std::error_code ec;
        fs::remove(thumb, ec);
    }
    auto& cache = perf_cache::global_thumb_cache();
    {
        // The entry is dropped after the file has been settled. Dropped earlier, it could be
        // filled again from the old thumbnail by a request in between.
        std::lock_guard lock(cache.mu);
        cache.cache.remove(perf_cache::thumb_cache_key(vault_root, asset_id));
    }
    return made;
}

std::array<std::mutex, 64>& asset_locks() {
    static std::array<std::mutex, 64> locks;
    return locks;
}

}  // namespace

// Assets share 64 mutexes chosen by hash, so no lock has to be created or cleaned up per asset.
// Two different assets can land on the same one and then wait for each other. A thread must not
// ask for a second lock while it holds one, since it may be the same mutex, which is not
// recursive.
std::unique_lock<std::mutex> lock_asset_for_overwrite(const fs::path& vault_root, const std::string& asset_id) {
    // The zero byte keeps path and id apart: without it "/a" with "bc" and "/ab" with "c" would
    // form the same key.
    const std::size_t h = std::hash<std::string>{}(vault_root.native() + '\0' + asset_id);
    return std::unique_lock(asset_locks()[h % asset_locks().size()]);
}

// Notes "a" with note "b" become "a", a line break and "[原地修订] b". Notes that are only white space
// are dropped, while other notes are kept untrimmed.
std::string append_edit_note(const std::optional<std::string>& notes, std::string_view note) {
    const std::string current = notes.value_or("");
    if (!text::trim(current).empty()) return fmt::format("{}\n[原地修订] {}", current, note);
    return fmt::format("[原地修订] {}", note);
}

namespace {

// Does the whole replacement for both public entry points. The asset's lock must be held already,
// since the row read, the file write and the index update belong together. `known_old_bytes` saves
// a second read of the file when the caller has loaded it.
AppliedBytes apply_bytes(const fs::path& vault_root, SQLite::Database& db, const std::string& asset_id,
                         std::string_view new_bytes, const std::optional<std::string>& edit_note,
                         const std::optional<std::string>& known_old_bytes) {
    const StoredRow row = read_stored_row(db, asset_id);
    const fs::path stored = stored_path(vault_root, asset_id, row.file_rel_path);
    // The previous content is put back when the index cannot follow the new one.
    std::optional<std::string> old_bytes = known_old_bytes;
    if (!old_bytes) {
        try {
            old_bytes = read_file_bytes(stored);
        } catch (const std::exception&) {
            // A stored file that is gone is replaced all the same; there is nothing to put back.
        }
    }
    try {
        // The old content must have been read before this line, because the rollback further down
        // works only from `old_bytes`.
        media::write_atomic_impl(stored, new_bytes, false);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("无法原子写入目标文件: {}", e.what()));
    }
    const std::string sha = media::compute_sha256_hex(new_bytes);
    const std::int64_t now = vault::now_ms();

    const std::string name_hint = row.file_name.value_or(row.file_rel_path);
    // The old name, MIME type and kind go in as hints beside the new bytes. The detected values
    // then replace the row's, so an overwrite can change an asset's kind.
    const auto detected = media_multimodal::detect_media_format(
        new_bytes, std::string_view(name_hint), std::string_view(row.mime_type), std::string_view(row.media_type),
        row.code_language ? std::optional<std::string_view>(*row.code_language) : std::nullopt);
    const fs::path thumb = db::thumbs_dir(vault_root) / (asset_id + ".webp");
    MultimodalAnalysis a = analyse(new_bytes, detected, stored, thumb);
    const bool video_thumb_made = a.thumb_webp.has_value();
    // A language found by the reader wins over the one from detection.
    const std::optional<std::string> code_language = a.code_language ? a.code_language : detected.code_language;
    std::optional<std::string> preview_json;
    if (a.preview_meta) {
        // Preview facts that cannot be written as JSON leave the index column as it was and do not
        // stop the overwrite.
        try {
            preview_json = codec::compact(*a.preview_meta);
        } catch (const std::exception&) {
            preview_json.reset();
        }
    }
    const std::string media_type(detected.media_type);
    const auto size = static_cast<std::uint64_t>(new_bytes.size());
    // A blank note becomes no note, so append_edit_note gets only trimmed text that is not empty.
    const std::optional<std::string> note =
        edit_note && !text::trim(*edit_note).empty() ? std::optional<std::string>(text::trim(*edit_note)) : std::nullopt;

    auto change = [&](vault::SidecarWrites& sidecars) {
        // A fact the analysis did not find is bound as NULL and keeps its old value: a stored page
        // count of 12 stays 12 when none is found now. Hash, size, kind, MIME type and time are
        // set each time. Parameters are bound by number, so 12 to 14 below must match this text
        // although 11 does not occur in it.
        SQLite::Statement st(db,
                             "UPDATE assets SET sha256 = ?1, file_size = ?2, media_type = ?3, mime_type = ?4, "
                             "width = COALESCE(?5, width), height = COALESCE(?6, height), "
                             "duration_ms = COALESCE(?7, duration_ms), page_count = COALESCE(?8, page_count), "
                             "word_count = COALESCE(?9, word_count), code_language = COALESCE(?10, code_language), "
                             "preview_meta_json = COALESCE(?12, preview_meta_json), "
                             "updated_at = ?13 WHERE id = ?14");
        st.bind(1, sha);
        st.bind(2, static_cast<std::int64_t>(size));
        st.bind(3, media_type);
        st.bind(4, detected.mime);
        bind_opt(st, 5, a.width);
        bind_opt(st, 6, a.height);
        bind_opt(st, 7, a.duration_ms);
        bind_opt(st, 8, a.page_count);
        bind_opt(st, 9, a.word_count);
        bind_opt(st, 10, code_language);
        bind_opt(st, 12, preview_json);
        st.bind(13, now);
        st.bind(14, asset_id);
        st.exec();
        db::set_extracted_text(db, asset_id, a.extracted_text);
        sidecars.edit(asset_id, row.file_rel_path, [&](models::VaultAssetMetaV1& m) {
            m.sha256 = sha;
            m.stored_sha256 = sha;
            m.file_size = size;
            m.media_type = media_type;
            m.mime_type = detected.mime;
            // These guards mirror the COALESCE of the update, so that a missing fact keeps its old
            // value in the sidecar as it does in the index. A column added to one side needs its
            // counterpart on the other.
            if (a.width) m.width = a.width;
            if (a.height) m.height = a.height;
            if (a.duration_ms) m.duration_ms = a.duration_ms;
            if (a.page_count) m.page_count = a.page_count;
            if (a.word_count) m.word_count = a.word_count;
            if (code_language) m.code_language = code_language;
            // Assigned without a guard, unlike the fields above: text taken from the old content
            // must not outlive it.
            m.extracted_text = a.extracted_text;
            if (a.preview_meta) m.preview_meta = a.preview_meta;
            if (note) m.organization.notes = append_edit_note(m.organization.notes, *note);
            m.updated_at = now;
        });
        return 0;
    };
    // Runs once the index holds the new facts, on success and also when only the sidecar stayed
    // behind. A commit that fails and restores the old bytes skips it.
    auto finish = [&] {
        const bool made =
            refresh_thumbnail(vault_root, asset_id, media_type, new_bytes, stored, thumb, video_thumb_made);
        // Fills the link for an asset that had none. The NULL test in the statement leaves alone a
        // link that has been set since the row was read.
        if (made && !row.has_thumb) {
            try {
                SQLite::Statement st(db, "UPDATE assets SET thumb_rel_path = ?1 WHERE id = ?2 AND thumb_rel_path IS NULL");
                st.bind(1, fmt::format("thumbs/{}.webp", asset_id));
                st.bind(2, asset_id);
                st.exec();
            } catch (const std::exception&) {
                // The thumbnail is served by its file name; the column only lets lists link it.
            }
        }
    };
    try {
        // No undo entry is offered to the commit: overwrite_asset_bytes_with_undo builds one from
        // its snapshots and returns it to its caller.
        vault::commit_catalogue_change(vault_root, db, change, [](int) { return std::optional<vault::UndoEntry>(); });
    } catch (vault::SidecarWriteError&) {
        finish();
        throw;
    } catch (const std::exception& e) {
        std::string message = fmt::format("更新资产索引失败: {}", e.what());
        // Without old bytes in memory there is nothing to write back. A restore that fails adds
        // its text to the message, so the first cause stays readable.
        if (old_bytes) {
            try {
                media::write_atomic_impl(stored, *old_bytes, false);
            } catch (const std::exception& restore_error) {
                message += fmt::format("；原文件也未能恢复: {}", restore_error.what());
            }
        }
        throw AppError(message);
    }
    finish();
    return AppliedBytes{asset_id, row.root_asset_id};
}

}  // namespace

AppliedBytes apply_overwritten_bytes_core(const fs::path& vault_root, SQLite::Database& db,
                                          const std::string& asset_id, std::string_view new_bytes,
                                          const std::optional<std::string>& edit_note) {
    // No old bytes are handed over, so apply_bytes reads the stored file itself for its rollback.
    return apply_bytes(vault_root, db, asset_id, new_bytes, edit_note, std::nullopt);
}

std::pair<models::IngestAssetResult, vault::UndoEntry> overwrite_asset_bytes_with_undo(
    const fs::path& vault_root, SQLite::Database& db, const std::string& asset_id, std::string_view new_bytes,
    const std::optional<std::string>& edit_note, const std::string& label) {
    // Held until the function returns, so it covers the snapshots as well as the replacement.
    // apply_bytes takes no lock of its own because a second one on this thread would block for
    // ever.
    const auto lock = lock_asset_for_overwrite(vault_root, asset_id);
    const std::string rel = db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, "SELECT file_rel_path FROM assets WHERE id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) throw AppError(fmt::format("资产不存在: {}", asset_id));
        return db::row::text(st, 0);
    });
    const fs::path stored = stored_path(vault_root, asset_id, rel);
    // The new bytes and the stored file are checked against the limit before either copy is
    // written (or a large file read), so a refused overwrite leaves no snapshot behind.
    std::error_code size_error;
    const auto stored_size = fs::file_size(stored, size_error);
    // A file of exactly the limit passes. A size that cannot be read refuses nothing here; the
    // read below reports the problem.
    if (new_bytes.size() > kMaxUndoSnapshotBytes || (!size_error && stored_size > kMaxUndoSnapshotBytes))
        throw AppError("文件超过 64MB 撤销快照上限，请使用「另存为 V(n+1) 新版本」");
    std::string old_bytes;
    try {
        old_bytes = read_file_bytes(stored);
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw AppError(fmt::format("无法读取原资产文件以创建撤回快照: {}", e.what()));
    }
    // Both snapshots are written before the stored file is touched, so a failure in either ends
    // the overwrite with the asset unchanged.
    const std::string old_snapshot = write_undo_snapshot(vault_root, asset_id, old_bytes);
    const std::string new_snapshot = write_undo_snapshot(vault_root, asset_id, new_bytes);
    // The first list is the undo and the second the redo; swapping them would reverse what the two
    // do.
    vault::UndoEntry entry{label,
                           {vault::AssetFileSnapshotAction{asset_id, old_snapshot}},
                           {vault::AssetFileSnapshotAction{asset_id, new_snapshot}}};
    AppliedBytes applied;
    try {
        applied = apply_bytes(vault_root, db, asset_id, new_bytes, edit_note, std::move(old_bytes));
    } catch (vault::SidecarWriteError& e) {
        e.entry = std::move(entry);
        throw;
    }
    models::IngestAssetResult result;
    result.asset_id = applied.asset_id;
    result.root_asset_id = applied.root_asset_id;
    result.deduplicated = false;
    result.vault_ready = true;
    return {std::move(result), std::move(entry)};
}

}  // namespace brevonix::vault_editing
