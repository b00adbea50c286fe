#include "ingest/ingest_core.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <future>
#include <initializer_list>
#include <optional>

#include "catalogue/organization.h"
#include "common/atomic_write.h"
#include "common/color.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/group_flush.h"
#include "common/ids.h"
#include "common/io_error.h"
#include "common/read_budget.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "db/asset_texts.h"
#include "db/catalogue.h"
#include "db/colour_columns.h"
#include "db/group_commit.h"
#include "db/statement_cache.h"
#include "db/sql_row.h"
#include "db/vault_log.h"
#include "documents/mesh_counts.h"
#include "documents/subtitle_cue_reader.h"
#include "documents/text_markup.h"
#include "ingest/conversation_row.h"
#include "ingest/ingest_steps.h"
#include "ingest/manifest_reads.h"
#include "ingest/poster.h"
#include "ingest/prompt_text.h"
#include "ingest/thumbnails.h"
#include "media/epub_summary.h"
#include "media/format_detection.h"
#include "media/image_inspect.h"
#include "media/media_probe.h"
#include "media/media_types.h"
#include "media/office_readers.h"
#include "media/office_spreadsheet.h"
#include "media/pdf_reader.h"
#include "media/previews.h"
#include "media/scratch_dir.h"
#include "media/text_readers.h"
#include "media/zip_archive.h"
#include "models/asset_meta.h"
#include "workflow/auto_organizer.h"

namespace brevonix::vault {

namespace fs = std::filesystem;
using media_multimodal::MultimodalAnalysis;
using models::IngestAssetPayload;
using models::IngestAssetResult;
using namespace ingest_steps;

namespace {

constexpr std::size_t kZeroByteProbe = 1024;
constexpr std::size_t kMaxPayloadTextBytes = 65'536;
constexpr std::size_t kMaxTitleChars = 80;
constexpr std::size_t kMaxPaletteOverride = 8;
constexpr std::uint32_t kProPreviewSize = 560;
// A file source up to this size whose kind is read from bytes is read whole (once); a larger
// one, and every video and audio file, is hashed and copied from the file itself.
constexpr std::uint64_t kWholeReadLimit = 64ull << 20;
constexpr std::size_t kFileHeadBytes = 64 << 10;

std::optional<std::string_view> hint(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    return std::string_view(*v);
}

bool one_of(std::string_view v, std::initializer_list<std::string_view> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// The year and month folder of a creation time; today's when the time has no calendar date
// that fits a four-digit year.
std::pair<int, int> year_month(std::int64_t ms) {
    auto of = [](std::int64_t t) -> std::optional<std::pair<int, int>> {
        std::int64_t secs = t / 1000;
        if (t % 1000 < 0) --secs;
        const std::time_t tt = static_cast<std::time_t>(secs);
        std::tm out{};
        if (!::gmtime_r(&tt, &out)) return std::nullopt;
        const int year = out.tm_year + 1900;
        if (year < 0 || year > 9999) return std::nullopt;
        return std::pair{year, out.tm_mon + 1};
    };
    if (auto ym = of(ms)) return *ym;
    return of(now_ms()).value_or(std::pair{1970, 1});
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_dimensions(std::string_view png) {
    if (png.size() < 24 || png.substr(12, 4) != "IHDR") return std::nullopt;
    auto be = [&](std::size_t at) {
        return (std::uint32_t{static_cast<unsigned char>(png[at])} << 24) |
               (std::uint32_t{static_cast<unsigned char>(png[at + 1])} << 16) |
               (std::uint32_t{static_cast<unsigned char>(png[at + 2])} << 8) |
               std::uint32_t{static_cast<unsigned char>(png[at + 3])};
    };
    return std::pair{be(16), be(20)};
}

template <class Fn>
decltype(auto) io_errors_as_app_errors(Fn&& fn) {
    try {
        return std::forward<Fn>(fn)();
    } catch (const IoError& e) {
        throw AppError(e.what());
    } catch (const fs::filesystem_error& e) {
        throw AppError(IoError::from_filesystem(e).what());
    }
}

// The content to ingest: bytes in memory, or a file on disk that is hashed and copied from
// the file itself. A file source carries only its head in memory, for recognising the format
// and reading the few facts a file's first bytes hold.
struct Source {
    std::string_view bytes;          // the whole content, or the head of the file
    const fs::path* file = nullptr;  // set for a file source
    std::uint64_t size = 0;          // of the whole content
    const PendingImageFacts* image_facts = nullptr;  // the facts of a PNG made from pixels in memory
    bool handed_over = false;  // the file is the caller's finished work file: it may be moved in
};

// What the content is and what the payload or the readers say about it.
struct Content {
    media_multimodal::DetectedMediaFormat format;
    std::string prepared;         // bytes to store when preparation changed them
    std::string_view bytes;       // the bytes to store (the head only for a file source)
    std::uint64_t size = 0;       // of the stored file
    std::string stored_sha256;
    std::string mime;
    std::string ext;
    std::optional<std::uint32_t> width, height;
    MultimodalAnalysis analysis;  // thumbnail, palette and dominant colour included
    bool image_facts_pending = false;  // a PNG's facts come from the caller (take_pending_image_facts)
    std::string budget_ran_out;         // what of the extraction budget ran out, when any did
};

void analyse(Content& c, const Source& src, const std::string& content_hash, const IngestAssetPayload& p,
             const std::string& asset_id) {
    const std::string_view media = c.format.media_type;
    const std::string& ext = c.format.ext;
    const std::string_view content = src.bytes;
    c.bytes = content;
    c.size = src.size;
    c.stored_sha256 = content_hash;
    c.mime = c.format.mime;
    c.ext = ext;
    c.width = p.width;
    c.height = p.height;

    if (src.file) {
        // Only what the head holds; the kinds that need the file itself read it from the stored
        // copy later (video, audio and the preview renderers).
        if (media == "image" && ext == "gif") {
            if (auto dims = media_multimodal::parse_gif_dimensions(content)) {
                c.width = dims->first;
                c.height = dims->second;
            }
        }
        return;
    }

    if (media == "image" && one_of(ext, {"jpeg", "webp", "png", "jpg"})) {
        // PNG bytes made from pixels are not decoded: their facts are taken as the caller gives
        // them, after the stored file's write has begun (empty facts until then).
        static const media::ImageFacts kGivenLater;
        c.image_facts_pending =
            src.image_facts && media::detect_format(content, c.format.mime).format == media::ImageFormat::Png;
        auto prepared = media::inspect_and_prepare_image(
            content, c.format.mime, media::PngItxtMeta{asset_id, p.user_prompt, p.revised_prompt, p.canonical_url},
            content_hash, c.image_facts_pending ? &kGivenLater : nullptr);
        c.prepared = std::move(prepared.bytes_to_store);
        c.bytes = c.prepared;
        c.size = c.bytes.size();
        c.stored_sha256 = std::move(prepared.sha256_stored);
        c.mime = std::move(prepared.mime);
        c.ext = std::move(prepared.ext);
        if (prepared.width) c.width = prepared.width;
        if (prepared.height) c.height = prepared.height;
        c.analysis.thumb_webp = std::move(prepared.thumb_webp);
        c.analysis.palette = std::move(prepared.palette);
        c.analysis.dominant_hex = std::move(prepared.dominant_hex);
        return;
    }

    const media_multimodal::ReadBudgetScope budget(kExtractionTimeBudget, kExtractionByteBudget);
    auto text_reader = [&]() -> MultimodalAnalysis {
        if (one_of(ext, {"doc", "pdf", "epub", "docx"})) return {};
        if (content.substr(0, kZeroByteProbe).find('\0') != std::string_view::npos) return {};
        return media_multimodal::parse_text_asset(content, media, c.format.code_language);
    };
    MultimodalAnalysis& a = c.analysis;
    if (one_of(media, {"svg", "html", "code", "diagram"})) {
        a = text_reader();
    } else if (media == "image") {
        if (ext == "gif") {
            if (auto dims = media_multimodal::parse_gif_dimensions(content)) {
                c.width = dims->first;
                c.height = dims->second;
            }
        }
    } else if (media == "archive") {
        a = media_extended::parse_zip_archive_bytes(content);
    } else if (media == "model3d") {
        a = media_extended::parse_3d_mesh_bytes(content, ext);
    } else if (media == "document") {
        if (ext == "docx")
            a = media_multimodal::parse_docx_bytes(content);
        else if (ext == "epub")
            a = media_extended::analyze_epub_bytes(content);
        else if (ext == "pdf")
            a = media_multimodal::parse_pdf_bytes(content);
        else if (ext != "doc")
            a = text_reader();
    } else if (media == "subtitle") {
        a = media_extended::parse_subtitle_bytes(content, ext);
    } else if (media == "spreadsheet") {
        a = media_extended::analyze_spreadsheet_bytes(content, ext);
    } else if (media == "presentation" && ext == "pptx") {
        a = media_multimodal::parse_pptx_bytes(content);
    }
    c.budget_ran_out = budget.what_ran_out();
    if (a.width) c.width = a.width;
    if (a.height) c.height = a.height;
}

void take_colours(MultimodalAnalysis& a, std::optional<std::string> dominant, std::vector<std::string> palette) {
    if (!a.dominant_hex) a.dominant_hex = std::move(dominant);
    if (a.palette.empty()) a.palette = std::move(palette);
}

// A video's or sound's facts read before it was stored, and whether a poster was asked for.
struct EarlyMedia {
    bool with_poster = false;
    MultimodalAnalysis analysis;
};

// Thumbnail, previews and palette; returns the recorded thumbnail path. `early` holds the facts
// of a video or sound read from the file before it was stored, used when its poster choice fits.
std::optional<std::string> make_thumbnail(Content& c, const IngestAssetPayload& p, const fs::path& stored,
                                          const fs::path& thumb, const fs::path& preview, const std::string& asset_id,
                                          std::optional<EarlyMedia> early) {
    MultimodalAnalysis& a = c.analysis;
    const std::string_view media = c.format.media_type;

    if (!a.thumb_webp && p.poster_base64 && !text::trim(*p.poster_base64).empty()) {
        if (auto poster = decode_poster_to_webp_and_palette(*p.poster_base64)) {
            a.thumb_webp = std::move(poster->thumb_webp);
            take_colours(a, std::move(poster->dominant_hex), std::move(poster->palette));
        }
    }

    if (media == "video" || media == "audio") {
        const bool want_poster = media == "video" && !a.thumb_webp;
        auto probed = early && early->with_poster == want_poster
                          ? std::move(early->analysis)
                          : media_multimodal::extract_video_or_audio_meta(stored, want_poster ? std::optional(thumb)
                                                                                              : std::nullopt);
        if (probed.duration_ms) a.duration_ms = probed.duration_ms;
        if (probed.width) c.width = probed.width;
        if (probed.height) c.height = probed.height;
        if (probed.preview_meta) a.preview_meta = std::move(probed.preview_meta);
        take_colours(a, std::move(probed.dominant_hex), std::move(probed.palette));
        if (!a.thumb_webp) a.thumb_webp = std::move(probed.thumb_webp);
    } else if (!a.thumb_webp) {
        auto quick_look = [&] {
            if (auto colours = media_multimodal::try_qlmanage_thumbnail(stored, thumb))
                take_colours(a, std::move(colours->dominant_hex), std::move(colours->palette));
        };
        if (media_multimodal::is_pro_non_web_image_ext(c.ext)) {
            if (!c.width || !c.height) {
                if (auto dims = media_multimodal::parse_psd_dimensions(c.bytes)) {
                    c.width = dims->first;
                    c.height = dims->second;
                }
            }
            bool done = false;
            try {
                const std::string png = media_multimodal::render_pro_image_preview_png(stored, preview, kProPreviewSize);
                if ((!c.width || !c.height) && png.size() > 23) {
                    if (auto dims = png_dimensions(png)) {
                        c.width = dims->first;
                        c.height = dims->second;
                    }
                }
                if (auto extracted = media_multimodal::extract_palette_and_webp_from_image_bytes(png)) {
                    try {
                        media::write_atomic_impl(thumb, extracted->thumb_webp, false);
                    } catch (const std::exception&) {
                        // the asset is stored without a thumbnail
                    }
                    take_colours(a, std::move(extracted->dominant_hex), std::move(extracted->palette));
                    done = true;
                }
            } catch (const std::exception&) {
                // no preview renderer for this file: Quick Look may still make a thumbnail
            }
            if (!done) quick_look();
        } else if (one_of(c.ext, {"pptx", "docx", "xlsx", "epub", "pdf"})) {
            quick_look();
        }
    }

    if (p.palette_override) {
        std::vector<std::string> accepted;
        for (const auto& raw : *p.palette_override) {
            std::string v(text::trim(raw));
            for (char& ch : v)
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            if (!query_dsl::parse_hex_rgb(v)) continue;
            accepted.push_back(std::move(v));
            if (accepted.size() == kMaxPaletteOverride) break;
        }
        if (!accepted.empty()) take_colours(a, accepted.front(), accepted);
    }

    const std::string recorded = thumb_rel_path_for(asset_id);
    if (a.thumb_webp) {
        try {
            media::write_atomic_impl(thumb, *a.thumb_webp, false);
            return recorded;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    std::error_code ec;
    if (fs::exists(thumb, ec)) return recorded;
    return std::nullopt;
}

// The facts of a PNG made from pixels, as inspection would have read them from its bytes.
void take_pending_image_facts(Content& c, const Source& src) {
    if (!c.image_facts_pending) return;
    media::ImageFacts facts = (*src.image_facts)();
    if (facts.width) c.width = facts.width;
    if (facts.height) c.height = facts.height;
    c.analysis.thumb_webp = std::move(facts.thumb_webp);
    c.analysis.palette = std::move(facts.palette);
    c.analysis.dominant_hex = std::move(facts.dominant_hex);
}

// The payload's facts win over the readers' for everything but the dimensions.
struct FinalFacts {
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::uint32_t> page_count, word_count;
    std::optional<std::string> code_language, extracted_text, title;
    std::optional<models::AssetPreviewMeta> preview_meta;
};

FinalFacts final_facts(const Content& c, const IngestAssetPayload& p) {
    const MultimodalAnalysis& a = c.analysis;
    FinalFacts f;
    f.duration_ms = p.duration_ms ? p.duration_ms : a.duration_ms;
    f.page_count = p.page_count ? p.page_count : a.page_count;
    f.word_count = p.word_count ? p.word_count : a.word_count;
    if (auto lang = non_blank_trimmed(p.code_language))
        f.code_language = std::move(lang);
    else
        f.code_language = a.code_language ? a.code_language : c.format.code_language;
    if (non_blank(p.extracted_text))
        f.extracted_text = media_multimodal::truncate_utf8_bytes(*p.extracted_text, kMaxPayloadTextBytes);
    else
        f.extracted_text = a.extracted_text;
    f.preview_meta = p.preview_meta ? p.preview_meta : a.preview_meta;
    if (auto title = non_blank_trimmed(p.title))
        f.title = std::string(text::take_chars(*title, kMaxTitleChars));
    else if (c.format.media_type != "image")
        f.title = a.title;
    return f;
}

constexpr const char* kInsertAsset =
    "INSERT INTO assets (\n"
    "id, root_asset_id, project_id, category_id, conversation_id, origin_type, asset_kind, media_type, provider,\n"
    "model, external_msg_id, external_file_id, source_url, user_prompt, revised_prompt, thread_context, notes,\n"
    "file_rel_path, file_name, thumb_rel_path, mime_type, sha256, file_size, width, height, duration_ms,\n"
    "page_count, word_count, code_language, preview_meta_json, dominant_hex, palette_json,\n"
    "color_family, ok_l, ok_a, ok_b, rating, is_favorite, is_archived, title, is_cover, source_project_rel_path,\n"
    "batch_id, workflow_status, publish_records_json, source_created_at, ingested_at, updated_at, annotations_json\n"
    ") VALUES (\n"
    "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?43,\n"
    "?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?30, ?31, ?32,\n"
    "?33, ?34, ?35, ?36, ?44, ?45, ?46, ?37, 0, ?38, ?39, 'draft', '[]', ?40, ?41, ?42, ?47\n"
    ")";

// Removes what a failed ingest wrote: the asset's own folder (named by its new id), its
// thumbnail and its preview. Disarmed once the index rows are committed.
class Rollback {
public:
    ~Rollback() {
        if (!armed) return;
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
        if (!thumb.empty()) fs::remove(thumb, ec);
        if (!preview.empty()) fs::remove(preview, ec);
    }
    bool armed = true;
    fs::path folder, thumb, preview;
};

void write_pending_marker(const fs::path& folder) {
    // A plain file is enough: the marker guards against the process dying, not the machine.
    const fs::path marker = folder / kIngestPendingMarker;
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw IoError::at_path(errno, marker);
    ::close(fd);
}

IngestAssetResult ingest_from(const fs::path& vault_root, SQLite::Database& db, const IngestAssetPayload& p,
                              const Source& src, const std::optional<std::string>& lineage_edge_override,
                              const BroughtOrganization* organization) {
    if (src.size == 0) throw AppError("Empty asset payload");

    std::string provider(text::trim(p.provider));
    if (provider.empty()) provider = "chatgpt";

    // A blank provider file id names nothing: as a key it would make every later blank one a
    // duplicate of the first, so it is treated as absent throughout.
    const auto external_file_id = non_blank(p.external_file_id);
    if (external_file_id) {
        if (auto found = find_by_external_file_id(vault_root, db, provider, *external_file_id, p)) return *found;
    }

    // A handed-over file is usually fresh from a tool and still in memory only: its flush to
    // disk starts now and overlaps the hashing and analysis (the move below finds it done).
    std::future<void> early_flush;
    if (src.file && src.handed_over)
        early_flush = std::async(std::launch::async, [&file = *src.file] {
            try {
                media::flush_file(file);
            } catch (const IoError&) {
                // the move flushes again and reports a failure
            }
        });

    const std::string asset_id = new_prefixed_id("ast");
    Content c;
    c.format = media_multimodal::detect_media_format(src.bytes, hint(p.file_name), hint(p.mime_type),
                                                     hint(p.media_type), hint(p.code_language));
    // A handed-over video or sound is probed, and its poster made, from the file while it is
    // hashed: the probe's time is mostly the prober starting, the hash's reading the file. It
    // ends before the file is moved in (the work file's path is what the prober opens).
    const bool early_kind = src.file && src.handed_over && one_of(c.format.media_type, {"video", "audio"});
    const bool with_poster =
        early_kind && c.format.media_type == "video" && !(p.poster_base64 && !text::trim(*p.poster_base64).empty());
    // The scratch folder outlives the probe, whose future waits in its destructor.
    const std::optional<media::ScratchDir> early_poster_dir =
        with_poster ? media::ScratchDir::create() : std::optional<media::ScratchDir>();
    std::future<EarlyMedia> early_media;
    if (early_kind && (!with_poster || early_poster_dir)) {
        const std::optional<fs::path> poster =
            with_poster ? std::optional(early_poster_dir->path() / "poster.webp") : std::nullopt;
        early_media = std::async(std::launch::async, [&file = *src.file, with_poster, poster] {
            return EarlyMedia{with_poster, media_multimodal::extract_video_or_audio_meta(file, poster)};
        });
    }
    const std::string content_hash =
        src.file ? io_errors_as_app_errors([&] { return media::compute_file_sha256_hex(*src.file); })
                 : media::compute_sha256_hex(src.bytes);
    if (!external_file_id) {
        if (auto found = find_by_content_hash(db, content_hash)) return *found;
    }

    const std::int64_t now = now_ms();
    const std::int64_t created = p.source_created_at.value_or(now);
    const std::string asset_kind = non_blank_trimmed(p.asset_kind).value_or("primary");
    const bool annotation_ref = asset_kind == "annotation_ref";

    analyse(c, src, content_hash, p, asset_id);

    Lineage lineage;
    if (annotation_ref) {
        lineage.project_id = p.project_id;
        lineage.category_id = p.category_id;
    } else {
        lineage = resolve_lineage(db, p, asset_id, lineage_edge_override);
    }
    const std::string root = lineage.root.value_or(asset_id);
    const std::string origin_type = resolve_origin_type(p.origin_type, !lineage.parents.empty());

    const auto [year, month] = year_month(created);
    const std::string folder_rel = fmt::format("assets/{:04}/{:02}/{}", year, month, asset_id);
    const std::string file_name = sanitize_stored_file_name(p.file_name, c.ext);
    const std::string file_rel_path = folder_rel + "/" + file_name;
    const fs::path folder = vault_root / folder_rel;
    const fs::path stored = folder / file_name;
    const ManifestReads manifest = manifest_reads(vault_root);
    const fs::path& cache = manifest.cache_dir;
    std::optional<std::string> thumb_rel;

    std::optional<EarlyMedia> early;
    if (early_media.valid()) early = early_media.get();

    Rollback rollback;
    io_errors_as_app_errors([&] {
        fs::create_directories(folder);
        rollback.folder = folder;
        write_pending_marker(folder);
    });
    rollback.thumb = cache / "thumbs" / (asset_id + ".webp");
    rollback.preview = cache / "previews" / (asset_id + "_560.png");
    {
        // Writing the stored file is mostly waiting for the disk: it overlaps the wait for
        // facts given later and the thumbnail step, which works from the bytes in memory unless
        // the kind needs the file itself.
        // Declared after the rollback, the write is always finished before a rollback runs.
        std::future<void> stored_write = std::async(std::launch::async, [&, group = media::current_group_flush()] {
            const media::DeferredFlushScope deferred(group);
            if (!src.file) return media::write_atomic_impl(stored, c.bytes, false);
            if (src.handed_over && media::move_file_durably(*src.file, stored)) return;
            const media::CopiedFile copied = media::copy_file_atomic(*src.file, stored);
            // The hash decided identity: a file that changed since would be stored under
            // another content's name.
            if (copied.sha256 != content_hash || copied.size != src.size)
                throw IoError(EAGAIN, fmt::format("{} changed while it was imported", src.file->string()));
        });
        take_pending_image_facts(c, src);
        const std::string_view kind = c.format.media_type;
        if (kind == "video" || kind == "audio" || !c.analysis.thumb_webp)
            io_errors_as_app_errors([&] { stored_write.get(); });
        thumb_rel = make_thumbnail(c, p, stored, rollback.thumb, rollback.preview, asset_id, std::move(early));
        if (stored_write.valid()) io_errors_as_app_errors([&] { stored_write.get(); });
    }
    FinalFacts facts = final_facts(c, p);

    // Organisation.
    const models::AutomationConfig& automation_config = manifest.automation;
    std::vector<models::CategoryRecord> categories;
    try {
        categories = db::list_categories(db);
    } catch (const std::exception&) {
        // the organiser then works without categories
    }
    automation::AutoOrganizeOutcome outcome;
    if (!annotation_ref) {
        outcome = automation::run_auto_organizer_multimodal(
            automation_config, categories,
            {c.format.media_type, facts.extracted_text, facts.code_language, p.user_prompt, p.revised_prompt,
             p.thread_context, p.conversation_title, p.model, c.width, c.height});
    }
    std::optional<std::string> project_id = lineage.project_id ? lineage.project_id : outcome.project_id;
    const std::optional<std::string> category_id = lineage.category_id ? lineage.category_id : outcome.category_id;
    std::vector<std::string> project_list;
    if (non_blank(project_id)) project_list.push_back(*project_id);
    for (const auto& raw : p.project_ids.value_or(std::vector<std::string>{})) {
        std::string id(text::trim(raw));
        if (!id.empty() && std::find(project_list.begin(), project_list.end(), id) == project_list.end())
            project_list.push_back(std::move(id));
    }
    if (!project_id && !project_list.empty()) project_id = project_list.front();
    std::vector<std::string> tags = p.tags.value_or(std::vector<std::string>{});
    auto add_tag = [&](const std::string& t) {
        if (std::find(tags.begin(), tags.end(), t) == tags.end()) tags.push_back(t);
    };
    for (const auto& t : outcome.tags) add_tag(t);
    for (const auto& project : project_list)
        for (const auto& t : fetch_project_auto_tags(db, project)) add_tag(t);

    // Prompts, batch and source link.
    auto cleaned = [](const std::optional<std::string>& prompt) -> std::optional<std::string> {
        if (!prompt) return std::nullopt;
        std::string text = clean_prompt_text(*prompt);
        if (text.empty()) return std::nullopt;
        return text;
    };
    const auto user_prompt = cleaned(p.user_prompt);
    const auto revised_prompt = cleaned(p.revised_prompt);
    const auto batch_id = non_blank_trimmed(p.batch_id);
    std::optional<std::string> source_url = non_blank_trimmed(p.source_url);
    if (!source_url && !non_blank(p.external_conv_id)) source_url = non_blank_trimmed(p.canonical_url);

    // Sidecar.
    models::VaultAssetMetaV1 meta;
    meta.id = asset_id;
    meta.root_asset_id = root;
    meta.origin_type = origin_type;
    meta.asset_kind = asset_kind;
    meta.media_type = std::string(c.format.media_type);
    meta.provider = provider;
    meta.model = p.model;
    meta.batch_id = batch_id;
    meta.file_name = file_name;
    meta.mime_type = c.mime;
    meta.sha256 = content_hash;
    meta.stored_sha256 = c.stored_sha256;
    meta.file_size = c.size;
    meta.width = c.width;
    meta.height = c.height;
    meta.duration_ms = facts.duration_ms;
    meta.page_count = facts.page_count;
    meta.word_count = facts.word_count;
    meta.code_language = facts.code_language;
    meta.extracted_text = facts.extracted_text;
    meta.preview_meta = facts.preview_meta;
    meta.dominant_hex = c.analysis.dominant_hex;
    meta.palette = c.analysis.palette;
    meta.prompts = {user_prompt, revised_prompt, p.thread_context};
    meta.source = {p.external_conv_id, p.conversation_title, p.canonical_url, source_url, p.external_msg_id,
                   external_file_id};
    meta.organization.title = facts.title;
    meta.organization.project_id = project_id;
    meta.organization.project_ids = project_list;
    meta.organization.category_id = category_id;
    meta.organization.tags = tags;
    meta.organization.source_project_rel_path = p.source_project_rel_path;
    meta.organization.workflow_status = "draft";
    meta.lineage_parents = lineage.parents;
    meta.extra_meta = p.extra_meta;
    meta.source_created_at = created;
    meta.ingested_at = now;
    meta.updated_at = now;
    // The sidecar and the rows are written from the same block, so what an importer brings
    // goes in with the asset's first write instead of an edit that rewrites both.
    const models::OrganizationBlock plain_organization = meta.organization;
    if (organization) {
        meta.organization.rating = std::clamp(organization->rating, 0, 5);
        meta.organization.is_favorite = organization->is_favorite;
        meta.organization.is_archived = organization->is_archived;
        meta.organization.notes = organization->notes;
        meta.organization.annotations = organization->annotations;
    }
    // The sidecar names a stored file that is on disk; the rows then name both. Where the caller
    // defers the flushes (an import of many files at once) these two are shared with its other
    // ingests; otherwise each write above was synced already and they do nothing.
    const auto write_sidecar = [&] {
        io_errors_as_app_errors([&] {
            media::flush_deferred_writes();
            models::write_sidecar(folder / models::kSidecarFileName, meta);
            media::flush_deferred_writes();
        });
    };
    write_sidecar();

    // Index rows, all or nothing.
    const db::ColourColumns colour = db::colour_columns_of(meta.dominant_hex);
    bool stored_meanwhile = false;
    // In an import of many files at once these rows are committed together with the others
    // ready at the same time (db::GroupCommit).
    const auto write_rows = [&](SQLite::Database& index) {
        // Another ingest of the same content may have committed since the first look: its
        // asset stands and this one is undone (the transaction rolls back as it goes).
        if (identity_taken(index, provider, external_file_id, content_hash)) {
            stored_meanwhile = true;
            return;
        }
        const auto conversation =
            ensure_conversation_row(index, provider, p.external_conv_id, p.conversation_title, p.canonical_url, now);
        db::ReusableStatement insert(index, kInsertAsset);
        SQLite::Statement& st = *insert;
        st.bind(1, asset_id);
        st.bind(2, root);
        db::bind_optional(st, 3, project_id);
        db::bind_optional(st, 4, category_id);
        db::bind_optional(st, 5, conversation);
        st.bind(6, origin_type);
        st.bind(7, asset_kind);
        st.bind(8, std::string(c.format.media_type));
        st.bind(9, provider);
        db::bind_optional(st, 10, p.model);
        db::bind_optional(st, 11, p.external_msg_id);
        db::bind_optional(st, 12, external_file_id);
        db::bind_optional(st, 13, source_url);
        db::bind_optional(st, 14, user_prompt);
        db::bind_optional(st, 15, revised_prompt);
        db::bind_optional(st, 16, p.thread_context);
        st.bind(17, file_rel_path);
        st.bind(18, file_name);
        db::bind_optional(st, 19, thumb_rel);
        st.bind(20, c.mime);
        st.bind(21, content_hash);
        st.bind(22, static_cast<std::int64_t>(c.size));
        db::bind_optional(st, 23, c.width);
        db::bind_optional(st, 24, c.height);
        db::bind_optional(st, 25, facts.duration_ms);
        db::bind_optional(st, 26, facts.page_count);
        db::bind_optional(st, 27, facts.word_count);
        db::bind_optional(st, 28, facts.code_language);
        db::bind_optional(st, 30, facts.preview_meta ? std::optional(codec::compact(*facts.preview_meta)) : std::nullopt);
        db::bind_optional(st, 31, meta.dominant_hex);
        st.bind(32, codec::compact(meta.palette));
        db::bind_colour_columns(st, 33, colour);
        db::bind_optional(st, 37, facts.title);
        db::bind_optional(st, 38, p.source_project_rel_path);
        db::bind_optional(st, 39, batch_id);
        st.bind(40, created);
        st.bind(41, now);
        st.bind(42, now);
        db::bind_optional(st, 43, meta.organization.notes);
        st.bind(44, meta.organization.rating);
        st.bind(45, static_cast<int>(meta.organization.is_favorite));
        st.bind(46, static_cast<int>(meta.organization.is_archived));
        st.bind(47, codec::compact(meta.organization.annotations));
        st.exec();
        // The extracted text is kept beside the row (index/asset_texts.h); ?29 above is unused.
        if (facts.extracted_text) db::set_extracted_text(index, asset_id, facts.extracted_text);

        db::ReusableStatement edge_statement(
            index, "INSERT OR IGNORE INTO asset_edges (parent_asset_id, child_asset_id, edge_type, created_at)\n"
                   "VALUES (?1, ?2, ?3, ?4)");
        SQLite::Statement& edge = *edge_statement;
        for (const auto& parent : lineage.parents) {
            try {
                // tryReset: after a refused edge, reset() would report that failure again.
                edge.tryReset();
                edge.bind(1, parent.parent_asset_id);
                edge.bind(2, asset_id);
                edge.bind(3, parent.edge_type);
                edge.bind(4, now);
                edge.exec();
            } catch (const SQLite::Exception&) {
                // a parent without a row (a remix reference) stays listed in the sidecar only
            }
        }
        replace_asset_tags(index, asset_id, tags);
        db::replace_asset_projects(index, asset_id, project_id, project_list);
        // The intent is answered by this asset, or, when the asset is not stored, not at all.
        if (lineage.fulfilled_intent) {
            SQLite::Statement intent(index, "UPDATE remix_intents SET status = 'fulfilled' WHERE id = ?1");
            intent.bind(1, *lineage.fulfilled_intent);
            intent.exec();
        }
    };
    const auto commit_rows = [&] { db::sqlite_errors_as_app_errors([&] { db::run_index_write(db, write_rows); }); };
    std::optional<std::string> organization_lost;
    if (!organization) {
        commit_rows();
    } else {
        try {
            commit_rows();
        } catch (const AppError& e) {
            // What the importer brought may be what the index refused (nothing of the rows
            // stayed): the asset goes in as it would without it, its sidecar first.
            organization_lost = e.what();
            meta.organization = plain_organization;
            write_sidecar();
            commit_rows();
        }
    }
    if (stored_meanwhile) {
        auto found = external_file_id ? find_by_external_file_id(vault_root, db, provider, *external_file_id, p)
                                      : find_by_content_hash(db, content_hash);
        if (!found) throw AppError("The same content was stored and removed during this ingest");
        return *found;
    }
    rollback.armed = false;
    std::error_code ec;
    fs::remove(folder / kIngestPendingMarker, ec);
    if (!c.budget_ran_out.empty())
        append_to_vault_log(vault_root, "import",
                            {fmt::format("{} ({}): reading its facts ran out of {}; stored with what was read",
                                         file_rel_path, asset_id, c.budget_ran_out)});
    if (organization_lost)
        append_to_vault_log(vault_root, "import",
                            {fmt::format("{} ({}): stored without the rating, flags, notes and annotations it came "
                                         "with: {}",
                                         file_rel_path, asset_id, *organization_lost)});
    return IngestAssetResult{asset_id, root, false, true};
}

}  // namespace

IngestAssetResult ingest_asset_bytes_with_edge_override(const fs::path& vault_root, SQLite::Database& db,
                                                        const IngestAssetPayload& p, std::string_view content,
                                                        const std::optional<std::string>& lineage_edge_override,
                                                        const media::ImageFacts* known_image,
                                                        const BroughtOrganization* organization) {
    if (!known_image)
        return ingest_from(vault_root, db, p, Source{content, nullptr, content.size()}, lineage_edge_override,
                           organization);
    const PendingImageFacts given = [known_image] { return *known_image; };
    return ingest_from(vault_root, db, p, Source{content, nullptr, content.size(), &given}, lineage_edge_override,
                       organization);
}

IngestAssetResult ingest_asset_bytes_with_edge_override(const fs::path& vault_root, SQLite::Database& db,
                                                        const IngestAssetPayload& p, std::string_view content,
                                                        const std::optional<std::string>& lineage_edge_override,
                                                        const PendingImageFacts& pending_image) {
    return ingest_from(vault_root, db, p, Source{content, nullptr, content.size(), pending_image ? &pending_image : nullptr},
                       lineage_edge_override, nullptr);
}

IngestAssetResult ingest_asset_file_with_edge_override(const fs::path& vault_root, SQLite::Database& db,
                                                       const IngestAssetPayload& p, const fs::path& file,
                                                       const std::optional<std::string>& lineage_edge_override,
                                                       FileHandover handover, const BroughtOrganization* organization) {
    std::string head;
    std::uint64_t size = 0;
    OpenedFile opened = io_errors_as_app_errors([&] { return open_regular_file(file); });
    io_errors_as_app_errors([&] {
        size = static_cast<std::uint64_t>(opened.st.st_size);
        head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kFileHeadBytes)));
        std::size_t got = 0;
        while (got < head.size()) {
            const ssize_t n = ::pread(opened.fd.get(), head.data() + got, head.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw IoError::at_path(errno, file);
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        head.resize(got);
    });
    if (size == 0) throw AppError("Empty asset payload");

    const auto format = media_multimodal::detect_media_format(head, hint(p.file_name), hint(p.mime_type),
                                                              hint(p.media_type), hint(p.code_language));
    const bool from_file = size > kWholeReadLimit || format.media_type == "video" || format.media_type == "audio";
    if (from_file)
        return ingest_from(vault_root, db, p, Source{head, &file, size, nullptr, handover == FileHandover::move},
                           lineage_edge_override, organization);
    head = {};
    // Read through the descriptor whose size was taken: a file still being written fails here
    // rather than being stored as far as it had got.
    const std::string bytes = io_errors_as_app_errors([&] { return read_opened_file(opened, file); });
    return ingest_from(vault_root, db, p, Source{bytes, nullptr, bytes.size()}, lineage_edge_override, organization);
}

}  // namespace brevonix::vault
