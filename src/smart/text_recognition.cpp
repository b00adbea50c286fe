#include "smart/text_recognition.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <vector>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/json_codec.h"
#include "common/text.h"
#include "db/asset_texts.h"
#include "db/cache_dir.h"
#include "db/sql_row.h"
#include "models/asset_meta.h"
#include "models/vault_paths.h"
#include "platform/vision.h"

namespace brevonix::smart_organize {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSearchableTextMaxChars = 65'536;

std::string_view trimmed_or_empty(const std::optional<std::string>& s) {
    return s ? text::trim(*s) : std::string_view{};
}

bool is_blank(const std::optional<std::string>& s) { return trimmed_or_empty(s).empty(); }

// The recogniser's text, trimmed; a failure counts as no text.
std::string recognise_quietly(const TextRecognizer& recognise, const fs::path& image) {
    try {
        return std::string(text::trim(recognise(image)));
    } catch (const std::exception&) {
        return {};
    }
}

// The asset's thumbnail when it exists.
std::optional<fs::path> existing_thumbnail(const fs::path& vault_root, const std::string& asset_id) {
    const std::string name = asset_id + ".webp";
    if (!vault::is_plain_file_name(name)) return std::nullopt;
    try {
        fs::path thumb = db::thumbs_dir(vault_root) / name;
        std::error_code ec;
        if (fs::is_regular_file(thumb, ec)) return thumb;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

struct OcrAssetRow {
    std::string file_rel_path;
    std::string media_type;
    std::optional<std::string> extracted_text;
    std::optional<std::string> ocr_text;
};

std::optional<OcrAssetRow> read_ocr_asset_row(SQLite::Database& db, const std::string& asset_id) {
    try {
        SQLite::Statement st(db,
                             "SELECT a.file_rel_path, COALESCE(NULLIF(a.media_type, ''), 'image'), t.extracted_text, "
                             "a.ocr_text FROM assets a LEFT JOIN asset_texts t ON t.asset_rowid = a.rowid "
                             "WHERE a.id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) return std::nullopt;
        return OcrAssetRow{db::row::text(st, 0), db::row::text(st, 1), db::row::opt_text(st, 2),
                           db::row::opt_text(st, 3)};
    } catch (const SQLite::Exception& e) {
        throw AppError(e.what());
    } catch (const db::ColumnError& e) {
        throw AppError(e.what());
    }
}

}  // namespace

std::string recognize_image_text(const fs::path& image) {
    if (image.native().find('\0') != std::string::npos) throw AppError("路径包含非法空字节");
    std::error_code ec;
    const bool present = fs::exists(image, ec);
    if (ec || !present) throw AppError("图像文件不存在");
    const auto found = media::vision_ocr_file(image);
    if (!found) return {};
    return std::string(text::trim(text::from_utf8_lossy(*found)));
}

std::string compose_searchable_extracted_text(const std::optional<std::string>& existing,
                                              const std::optional<std::string>& recognised,
                                              const std::optional<std::string>& caption) {
    const std::string_view base = trimmed_or_empty(existing);
    std::vector<std::string_view> parts;
    if (!base.empty()) parts.push_back(base);
    for (const std::string_view extra : {trimmed_or_empty(recognised), trimmed_or_empty(caption)})
        if (!extra.empty() && base.find(extra) == std::string_view::npos) parts.push_back(extra);
    std::string joined;
    for (const std::string_view part : parts) {
        if (!joined.empty()) joined += '\n';
        joined += part;
    }
    return std::string(text::take_chars(joined, kSearchableTextMaxChars));
}

void update_sidecar_smart_fields(const fs::path& vault_root, const std::string& file_rel_path,
                                 const std::optional<std::string>& visual_phash,
                                 const std::optional<std::string>& recognised,
                                 const std::optional<std::string>& caption,
                                 const std::optional<std::string>& searchable) {
    try {
        const auto stored = vault::resolve_vault_path(vault_root, file_rel_path);
        if (!stored || !stored->has_parent_path()) return;
        const fs::path sidecar = models::sidecar_path_for(*stored);
        // Read, change and write as one unit against the other sidecar writers of this process.
        models::with_sidecar_lock(sidecar, [&] {
            codec::json doc = codec::json::parse(read_file_bytes(sidecar));
            if (!doc.is_object()) return;
            if (!is_blank(searchable)) doc["extracted_text"] = *searchable;
            codec::json extra = doc.contains("extra_meta") && doc["extra_meta"].is_object() ? doc["extra_meta"]
                                                                                            : codec::json::object();
            if (visual_phash) extra["visual_phash"] = *visual_phash;
            if (recognised) extra["ocr_text"] = *recognised;
            if (caption) extra["ai_caption"] = *caption;
            doc["extra_meta"] = std::move(extra);
            media::write_atomic_impl(sidecar, doc.dump(2, ' ', false, codec::json::error_handler_t::replace), false);
        });
    } catch (const std::exception&) {
        // The index holds the values; the sidecar catches up at the next update.
    }
}

std::optional<std::string> run_ocr_for_single_asset(const fs::path& vault_root, SQLite::Database& db,
                                                    const std::string& asset_id, const TextRecognizer& recognise) {
    const auto row = read_ocr_asset_row(db, asset_id);
    if (!row) return std::nullopt;
    if (row->media_type != "image") return row->ocr_text;
    if (!is_blank(row->ocr_text)) return row->ocr_text;

    std::string found;
    // A stored path that leaves the vault is not read: it counts as a missing file.
    if (const auto stored = vault::resolve_vault_path(vault_root, row->file_rel_path))
        found = recognise_quietly(recognise, *stored);
    if (found.empty())
        if (const auto thumb = existing_thumbnail(vault_root, asset_id)) found = recognise_quietly(recognise, *thumb);

    const std::string searchable = compose_searchable_extracted_text(
        row->extracted_text, found.empty() ? std::nullopt : std::optional<std::string>(found), std::nullopt);
    try {
        // Both or neither: a recognised text stored without its searchable copy, or the other
        // way round, would be recognised and appended again.
        db.exec("SAVEPOINT recognised_text");
        try {
            SQLite::Statement st(db, "UPDATE assets SET ocr_text = ?2 WHERE id = ?1");
            st.bind(1, asset_id);
            st.bind(2, found);
            st.exec();
            if (!searchable.empty()) db::set_extracted_text(db, asset_id, searchable);
            db.exec("RELEASE recognised_text");
        } catch (const SQLite::Exception&) {
            db.exec("ROLLBACK TO recognised_text");
            db.exec("RELEASE recognised_text");
            throw;
        }
    } catch (const SQLite::Exception& e) {
        throw AppError(e.what());
    }
    if (found.empty()) return std::nullopt;
    update_sidecar_smart_fields(vault_root, row->file_rel_path, std::nullopt, found, std::nullopt, searchable);
    return found;
}

std::uint64_t clamp_ocr_batch_limit(std::optional<std::uint64_t> limit) {
    return std::clamp<std::uint64_t>(limit.value_or(kDefaultOcrBatchLimit), 1, kMaxOcrBatchLimit);
}

namespace {

constexpr std::size_t kOcrSampleCap = 12;
constexpr std::size_t kOcrPreviewChars = 100;

std::uint64_t count_quietly(SQLite::Database& db, const char* sql) {
    try {
        SQLite::Statement st(db, sql);
        return st.executeStep() ? static_cast<std::uint64_t>(st.getColumn(0).getInt64()) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

BatchOcrReport batch_run_vision_ocr(const fs::path& vault_root, SQLite::Database& db, std::uint64_t limit,
                                    const TextRecognizer& recognise, const OcrProgress& progress,
                                    const std::atomic<bool>* stop) {
    limit = clamp_ocr_batch_limit(limit);
    BatchOcrReport report;
    report.total_images = count_quietly(
        db, "SELECT COUNT(*) FROM assets WHERE is_archived = 0 AND COALESCE(NULLIF(media_type, ''), 'image') = 'image'");

    std::vector<std::pair<std::string, std::string>> candidates;
    try {
        SQLite::Statement st(db,
                             "SELECT id, COALESCE(NULLIF(title, ''), COALESCE(file_name, id))\n"
                             "FROM assets\n"
                             "WHERE is_archived = 0\n"
                             "AND COALESCE(NULLIF(media_type, ''), 'image') = 'image'\n"
                             "AND ocr_text IS NULL\n"
                             "ORDER BY ingested_at DESC\n"
                             "LIMIT ?1");
        st.bind(1, static_cast<std::int64_t>(limit));
        while (st.executeStep()) candidates.emplace_back(db::row::text(st, 0), db::row::text(st, 1));
    } catch (const SQLite::Exception& e) {
        throw AppError(e.what());
    } catch (const db::ColumnError& e) {
        throw AppError(e.what());
    }

    for (const auto& [id, title] : candidates) {
        if (stop && stop->load()) break;
        ++report.scanned;
        std::optional<std::string> found;
        try {
            found = run_ocr_for_single_asset(vault_root, db, id, recognise);
        } catch (const std::exception&) {
            found.reset();  // an image that cannot be written is passed over
        }
        if (found && !text::trim(*found).empty()) {
            ++report.extracted_count;
            if (report.samples.size() < kOcrSampleCap) {
                std::string flat = *found;
                std::replace(flat.begin(), flat.end(), '\n', ' ');
                report.samples.push_back(
                    OcrSampleItem{id, title, std::string(text::take_chars(flat, kOcrPreviewChars))});
            }
        }
        if (progress) progress(report.scanned, candidates.size());
    }
    report.remaining = count_quietly(db,
                                     "SELECT COUNT(*) FROM assets WHERE is_archived = 0 AND "
                                     "COALESCE(NULLIF(media_type, ''), 'image') = 'image' AND ocr_text IS NULL");
    return report;
}

}  // namespace brevonix::smart_organize
