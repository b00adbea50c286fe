/*
 * Runs a delivery one asset at a time: pick the ids, load the detail, produce a cleaned or copied
 * version, place it under a free name, then read it back for its digest and status. `Produced`
 * carries the result from `produce` to the `Placer`, which lives for the whole run because it
 * remembers the names given out. An asset whose detail or stored file cannot be read is counted as
 * skipped, while a failed write or a cancellation throws and leaves the files already placed.
 * Companion files and the optional gallery come last, since they draw on what the loop gathered.
 */
#include "delivery/batch_delivery.h"

#include <fmt/format.h>

#include <cerrno>
#include <ctime>
#include <unordered_set>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "common/random_hex.h"
#include "common/text.h"
#include "db/asset_detail.h"
#include "db/sql_row.h"
#include "delivery/companion_files.h"
#include "delivery/offline_gallery.h"
#include "ingest/asset_text.h"
#include "media/clean_encode.h"
#include "workflow/auto_organizer.h"

namespace brevonix::delivery {

namespace fs = std::filesystem;

// Named rather than anonymous: the core compiles in unity batches.
namespace batch_impl {

constexpr const char* kCancelledText = "任务已由用户取消";

std::string folder_for(std::string_view kind) {
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"image", "images"},     {"video", "videos"},         {"audio", "audio"},
        {"svg", "svgs"},         {"html", "html"},            {"code", "code"},
        {"document", "documents"}, {"diagram", "diagrams"},   {"archive", "archives"},
        {"model3d", "models3d"}, {"subtitle", "subtitles"},   {"spreadsheet", "spreadsheets"},
        {"presentation", "presentations"},
    };
    for (const auto& [k, folder] : table)
        if (k == kind) return std::string(folder);
    return "other";
}

// Only A to Z are folded, so the bytes of other UTF-8 characters must match exactly and the locale
// plays no part.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool blank(const std::optional<std::string>& v) { return !v || text::trim(*v).empty(); }

// The search goes on after the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty: an empty one is found at every position and the loop
// would not end.
std::string replace_all_in(std::string s, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

// Milliseconds are cut to whole seconds, so 86400000 gives "19700102". A negative time, one that
// cannot be converted or a year past 9999 gives today's date instead, which keeps the text at
// eight digits or fewer and within the buffer.
std::string utc_date(std::int64_t ms) {
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    if (ms < 0 || !::gmtime_r(&secs, &tm) || tm.tm_year + 1900 > 9999) {
        secs = std::time(nullptr);
        ::gmtime_r(&secs, &tm);
    }
    char buf[16];
    return std::string(buf, std::strftime(buf, sizeof buf, "%Y%m%d", &tm));
}

// Ids given by the caller win: they are returned in their order, repeats included, and neither the
// project, the covers option nor the archive filter is applied to them. Otherwise the selection
// comes from the database.
std::vector<std::string> select_ids(SQLite::Database& db, const BatchDeliverOptions& o) {
    if (!o.asset_ids.empty()) return o.asset_ids;
    // A missing kind is read as 'primary', because comparing NULL with != is not true in SQL and
    // would drop the row.
    constexpr const char* kLive = "a.is_archived = 0 AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref'";
    // A family's representative: its live cover, else its newest live member.
    const std::string representative = fmt::format(
        "a.id = (SELECT r.id FROM assets r WHERE r.root_asset_id = a.root_asset_id AND r.is_archived = 0 "
        "AND COALESCE(r.asset_kind, 'primary') != 'annotation_ref' "
        "ORDER BY r.is_cover DESC, r.source_created_at DESC, r.id DESC LIMIT 1)");
    const bool by_project = !blank(o.project_id);
    std::string sql = fmt::format("SELECT a.id FROM assets a WHERE {}", kLive);
    if (by_project) sql += " AND a.project_id = ?1";
    if (o.covers_only) sql += " AND " + representative;
    // A project is taken whole, oldest first; without one, only the 500 newest assets are taken,
    // newest first. This order also decides the number each asset gets in its file name.
    sql += by_project ? " ORDER BY a.source_created_at ASC" : " ORDER BY a.source_created_at DESC LIMIT 500";
    try {
        SQLite::Statement st(db, sql);
        if (by_project) st.bind(1, *o.project_id);
        std::vector<std::string> ids;
        while (st.executeStep()) {
            // A row whose id raises a column error is left out of the selection, so it does not
            // appear in the skipped count either.
            try {
                ids.push_back(db::row::text(st, 0));
            } catch (const db::ColumnError&) {
            }
        }
        return ids;
    } catch (const SQLite::Exception& e) {
        throw AppError(e.what());
    }
}

// What one asset becomes before it is placed: bytes in memory, or a finished file in the
// delivery folder under a work name (streamed media), or the stored file to copy.
struct Produced {
    // `produce` sets exactly one of these three. `Placer` looks at them in this order and turns
    // `copy_from` into a `work_file` on its first attempt.
    std::optional<std::string> bytes;
    std::optional<fs::path> work_file;  // in the target folder, removed unless placed
    std::optional<fs::path> copy_from;
    std::string ext;
    // Records which cleaning steps really ran; the status check after the read-back relies on it.
    DeliveryRoute route;
};

// Owns a temporary file: it is removed when the guard goes out of scope, also during an exception,
// unless `path` was reset to hand the file on. Removal errors are dropped, since a destructor must
// not throw.
struct WorkFileGuard {
    std::optional<fs::path> path;
    ~WorkFileGuard() {
        if (path) {
            std::error_code ec;
            fs::remove(*path, ec);
        }
    }
};

// The work file sits in the same folder as its final name, so giving it that name is a plain
// rename within one filesystem. The random part keeps parallel runs apart.
fs::path work_name(const fs::path& folder, std::string_view ext) {
    return folder / fmt::format("{}delivery_{}.{}", media::kAtomicTempPrefix, generate_random_hex(8), ext);
}

// Places the produced file under the first free name: `stem.ext`, then `stem_2.ext`, … A name
// used earlier in the run (in any letter case) or present in the folder is never taken.
struct Placed {
    std::string rel;
    fs::path path;
};

// Names are remembered in lower case because two that differ only in case would collide once the
// folder is copied to a case-insensitive filesystem. The disk alone would not show this on a
// case-sensitive one.
class Placer {
public:
    Placed place(const fs::path& dest, const std::string& folder, const std::string& stem, const std::string& ext,
                 Produced& produced) {
        for (std::uint64_t k = 1;; ++k) {
            const std::string name = k == 1 ? fmt::format("{}.{}", stem, ext) : fmt::format("{}_{}.{}", stem, k, ext);
            const std::string rel = folder.empty() ? name : folder + "/" + name;
            const std::string key = text::to_lower(rel);
            // Passed over without touching the disk: after "01_Cat.png" was placed, "01_cat.png"
            // is skipped here and "01_cat_2.png" is tried next.
            if (used_.contains(key)) continue;
            const fs::path target = dest / fs::path(rel);
            if (try_put(target, produced)) {
                used_.insert(key);
                return {rel, target};
            }
            used_.insert(key);  // taken by a file that was there before
        }
    }

private:
    // False when the name is taken; other failures throw.
    static bool try_put(const fs::path& target, Produced& p) {
        // When the name is taken, `p` keeps its bytes or work file, so the caller can try the next
        // name with the same content.
        if (p.bytes) {
            try {
                media::write_new_file_atomic(target, *p.bytes, false);
                return true;
            } catch (const IoError& e) {
                // The write itself reports a taken name. Testing for the file beforehand would
                // leave a gap in which another process could create it.
                if (e.error_number() == EEXIST) return false;
                throw AppError(fmt::format("写出文件失败: {}", e.what()));
            }
        }
        // Runs at most once per asset: afterwards `work_file` is set, so further names repeat only
        // the rename and not the copy.
        if (!p.work_file) {
            // Copied next to the target under a work name first, then moved in without replacing.
            WorkFileGuard guard{work_name(target.parent_path(), p.ext)};
            try {
                (void)media::copy_file_atomic(*p.copy_from, *guard.path);
            } catch (const std::exception& e) {
                throw AppError(fmt::format("写出文件失败: {}", e.what()));
            }
            // Ownership passes from the guard to `p`. If no name can be given after this, the
            // cleanup in `batch_deliver_assets` removes the file.
            p.work_file = guard.path;
            guard.path.reset();
        }
        const int err = media::try_rename_no_replace(*p.work_file, target);
        if (err == 0) {
            p.work_file.reset();
            return true;
        }
        if (err == EEXIST) return false;
        throw AppError(fmt::format("写出文件失败: {}", os_error_text(err)));
    }

    std::unordered_set<std::string> used_;
};

// Chooses the treatment by media type first, then by extension if metadata is to be stripped; what
// no branch takes is copied as it is. An IoError from here makes the caller skip the asset, other
// exceptions end the run.
Produced produce(const db::AssetDetail& d, const BatchDeliverOptions& o, const fs::path& target_folder,
                 const std::atomic<bool>* cancel) {
    const fs::path stored(d.file_abs_path);
    std::string ext = "bin";
    {
        // The extension includes its dot, so a size of 1 means a name ending in a dot. "Cat.PNG"
        // gives "png"; no extension, or one that is not valid UTF-8, leaves "bin".
        const std::string raw = stored.extension().string();
        if (raw.size() > 1 && text::is_valid_utf8(raw)) ext = text::to_lower(std::string_view(raw).substr(1));
    }
    const std::string& kind = d.item.media_type;
    const bool strip = o.strip_metadata;
    Produced p;
    p.ext = ext;
    p.route.strip_metadata = strip;
    // Opening first tells an unreadable stored file (skipped) from one that is delivered.
    OpenedFile file = open_regular_file(stored);
    // Called only in the branches that need the content in memory, so large media that is streamed
    // or copied is not loaded whole.
    auto read_all = [&] { return read_opened_file(file, stored); };

    if (kind == "svg") {
        p.route.svg_route = true;
        std::string bytes = read_all();
        if (strip) {
            // The media type chose this branch, not the file name, so the cleaned file is given
            // the svg extension. Without stripping, the stored extension stays.
            p.bytes = sanitize_svg_bytes(bytes);
            p.ext = "svg";
        } else {
            p.bytes = std::move(bytes);
        }
        return p;
    }
    if (kind == "image") {
        p.route.image_route = true;
        std::string bytes = read_all();
        // Encoding also runs without stripping, because format, quality and size limit apply
        // either way. If it throws, the original bytes go out under the stored extension and
        // `reencoded` is not set, so the status check can tell the two cases apart.
        try {
            CleanImage clean = encode_image_clean(bytes, o.format, o.quality, o.max_edge, strip);
            p.bytes = std::move(clean.bytes);
            p.ext = std::string(clean.ext);
            p.route.reencoded = true;
        } catch (const std::exception&) {
            p.bytes = std::move(bytes);
        }
        return p;
    }
    // Reaches SVG files catalogued under another media type, such as a diagram.
    if (strip && ext == "svg") {
        p.route.svg_route = true;
        p.bytes = sanitize_svg_bytes(read_all());
        return p;
    }
    if (strip && is_ooxml_extension(ext)) {
        std::string bytes = read_all();
        // No result means the original bytes are delivered, and the route then does not claim a
        // cleaning.
        if (auto clean = sanitize_ooxml_bytes(bytes)) {
            p.bytes = std::move(*clean);
            p.route.ooxml_sanitized = true;
        } else {
            p.bytes = std::move(bytes);
        }
        return p;
    }
    // The cleaner writes straight into a work file in the target folder. The guard removes a
    // partial output if it returns false or throws; a folder that could not be created shows up
    // when that file is written.
    if (strip && is_media_container_extension(ext)) {
        std::error_code ec;
        fs::create_directories(target_folder, ec);
        WorkFileGuard out{work_name(target_folder, ext)};
        if (sanitize_media_container_file(stored, ext, *out.path, cancel)) {
            p.work_file = out.path;
            out.path.reset();
            p.route.media_sanitized = true;
            return p;
        }
        // A false result can also come from a cancellation. Without this test a cancelled run
        // would go on to copy the whole original.
        if (cancel && cancel->load()) throw AppError(kCancelledText);
    }
    // Left for here are files with no cleaner, containers the cleaner declined and, with stripping
    // off, everything but images and SVGs.
    p.copy_from = stored;
    return p;
}

// `display` heads the prompts section, `naming` goes into file names and social texts, and
// `provider_word` fills the {provider} placeholder.
struct Titles {
    std::string display;
    std::string naming;
    std::string provider_word;
};

Titles titles_of(const db::AssetDetail& d, std::uint64_t n, bool safe) {
    const auto& item = d.item;
    Titles t;
    // The first source present wins: title, a title drawn from the prompt or conversation, the
    // file name without its last extension ("report.v2.pdf" gives "report.v2"), then the id.
    if (item.title) {
        t.display = *item.title;
    } else if (auto clean = automation::extract_clean_display_title(item.user_prompt, item.conversation_title)) {
        t.display = *clean;
    } else if (const auto name = d.file_name ? d.file_name : item.file_name) {
        const auto dot = name->rfind('.');
        t.display = dot == std::string::npos ? *name : name->substr(0, dot);
    } else {
        t.display = item.id;
    }
    if (safe) {
        const std::string title(item.title ? text::trim(*item.title) : std::string_view());
        const std::string prompt(item.user_prompt ? text::trim(*item.user_prompt) : std::string_view());
        const std::string conv(item.conversation_title ? text::trim(*item.conversation_title) : std::string_view());
        // A title that occurs in the prompt or equals the conversation title would reveal it
        // through the file name. For the third asset, title "red fox" with prompt "a red fox in
        // snow" becomes "asset_03"; a missing title does too.
        const bool drop = title.empty() || (!prompt.empty() && prompt.find(title) != std::string::npos) ||
                          (!conv.empty() && conv == title);
        t.naming = drop ? fmt::format("asset_{:02}", n) : title;
        t.provider_word = "asset";
    } else {
        t.naming = t.display;
        t.provider_word = item.provider;
    }
    return t;
}

}  // namespace batch_impl
using namespace batch_impl;

BatchDeliverReport batch_deliver_assets(const fs::path& vault_root, SQLite::Database& db, const BatchDeliverOptions& o,
                                        const DeliveryControl& control) {
    const std::string dest_text(text::trim(o.dest_dir));
    if (dest_text.empty()) throw AppError("目标导出目录不能为空");
    const fs::path dest(dest_text);
    {
        // Done before the selection is read, so a run that finds no assets still leaves the folder
        // behind.
        std::error_code ec;
        fs::create_directories(dest, ec);
        if (ec) throw AppError(fmt::format("无法创建导出目录 {}: {}", dest_text, ec.message()));
    }
    const std::vector<std::string> ids = select_ids(db, o);
    if (ids.empty()) throw AppError("没有可导出的资产");

    const bool social = o.delivery_mode && ascii_iequals(*o.delivery_mode, "social");
    std::string naming_template = blank(o.naming_template) ? std::string("{index}_{title}")
                                                           : std::string(text::trim(*o.naming_template));
    // The number keeps the files sorted in upload order: a template "{title}" becomes
    // "{index}_{title}".
    if (social && naming_template.find("{index}") == std::string::npos) naming_template = "{index}_" + naming_template;
    // Anonymous naming follows the stripping option unless the caller sets it.
    const bool safe = o.safe_anonymous_naming.value_or(o.strip_metadata);
    // Social deliveries stay in one flat folder, even if sorting by type was asked for.
    const bool by_type = o.by_media_type && !social;

    BatchDeliverReport report;
    report.dest_dir = dest_text;
    report.metadata_stripped = o.strip_metadata;
    DeliveryCompanions comp;
    comp.dest_dir = dest;
    comp.social = social;
    comp.social_platform = o.social_platform;
    comp.brand_name = o.brand_name;
    comp.brand_tagline = o.brand_tagline;
    comp.strip_metadata = o.strip_metadata;
    comp.safe_naming = safe;
    comp.sorted_by_type = by_type;
    comp.export_prompts_md = o.export_prompts_md;
    std::vector<std::string> delivered_ids;
    Placer placer;

    auto progress = [&](std::size_t done, std::string stage) {
        if (control.progress) control.progress(DeliveryProgress{done, ids.size(), std::move(stage)});
    };
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Reported before the work starts, so `done` counts the assets already behind, skipped
        // ones included.
        progress(i, ids[i]);
        if (control.cancel && control.cancel->load()) throw AppError(kCancelledText);
        // The position in the selection, not a count of deliveries: if the second of three assets
        // is skipped, the others are still 01 and 03.
        const std::uint64_t n = i + 1;
        db::AssetDetail d;
        try {
            d = db::get_asset_detail(db, vault_root, ids[i], 47831, "internal");
        } catch (const std::exception&) {
            ++report.skipped_count;
            continue;
        }
        const std::string folder = by_type ? folder_for(d.item.media_type) : std::string();
        const fs::path target_folder = folder.empty() ? dest : dest / folder;
        // Must come before `produce`, which may put its work file there. A skipped asset can
        // therefore leave an empty folder.
        if (!folder.empty()) {
            std::error_code ec;
            fs::create_directories(target_folder, ec);
            if (ec) throw AppError(fmt::format("无法创建分类目录: {}", ec.message()));
        }
        Produced produced;
        try {
            produced = produce(d, o, target_folder, control.cancel);
        } catch (const IoError&) {
            ++report.skipped_count;  // the stored file cannot be read
            continue;
        }

        const Titles t = titles_of(d, n, safe);
        const std::string index = fmt::format("{:02}", n);
        // The pieces are sanitized before they enter the template and the finished stem again
        // afterwards, because the template is the caller's own text.
        std::string title_piece = sanitize_filename_segment(t.naming, 36);
        if (title_piece.empty()) title_piece = "asset_" + index;
        const std::string provider_piece = sanitize_filename_segment(t.provider_word, 16);
        // For the third asset with title piece "fox", width 800 and no height,
        // "{index}_{title}_{w}x{h}" becomes "03_fox_800x0" before the last sanitizing.
        std::string stem = naming_template;
        stem = replace_all_in(stem, "{index}", index);
        stem = replace_all_in(stem, "{title}", title_piece);
        stem = replace_all_in(stem, "{provider}", provider_piece);
        stem = replace_all_in(stem, "{date}", utc_date(d.item.source_created_at));
        stem = replace_all_in(stem, "{w}", d.item.width ? std::to_string(*d.item.width) : "0");
        stem = replace_all_in(stem, "{h}", d.item.height ? std::to_string(*d.item.height) : "0");
        stem = sanitize_filename_segment(stem, 80);
        if (stem.empty()) stem = index + "_" + title_piece;

        Placed placed;
        try {
            placed = placer.place(dest, folder, stem, produced.ext, produced);
        } catch (...) {
            // `Produced` has no cleanup of its own, so the guard takes over its work file before
            // the exception goes on.
            WorkFileGuard left{produced.work_file};  // a work file that never found its name
            throw;
        }
        // Freed before the read-back, so that a large asset is not held in memory twice.
        produced.bytes.reset();

        // Read back from disk: the digest always, the content only where the status reads it.
        DeliverySanitizationItem item;
        item.file_name = placed.rel;
        item.media_type = d.item.media_type;
        // Only re-encoded images and SVGs, and only with stripping on, have their content
        // examined. For the rest `back` stays empty and the status rests on the route and types.
        const bool needs_bytes = (produced.route.image_route && produced.route.reencoded && o.strip_metadata) ||
                                 (produced.route.svg_route && o.strip_metadata);
        std::string back;
        try {
            if (needs_bytes) {
                back = read_file_bytes(placed.path);
                item.sha256 = media::compute_sha256_hex(back);
                item.bytes = back.size();
            } else {
                item.sha256 = media::compute_file_sha256_hex(placed.path);
                item.bytes = fs::file_size(placed.path);
            }
        } catch (const std::exception&) {
            // A failed read-back does not stop the run: the item records the digest of empty
            // content and size zero, and still counts as exported.
            back.clear();
            item.sha256 = media::compute_sha256_hex("");
            item.bytes = 0;
        }
        item.status = verify_exported_file_sanitization(back, produced.ext, d.item.media_type, produced.route);
        back.clear();
        back.shrink_to_fit();
        // A status outside these five raises no counter, so their sum need not equal
        // `exported_count`.
        if (item.status == kStatusVerifiedClean) ++report.verified_clean_count;
        else if (item.status == kStatusSvgSanitized) ++report.svg_sanitized_count;
        else if (item.status == kStatusOoxmlSanitized) ++report.ooxml_sanitized_count;
        else if (item.status == kStatusMediaSanitized) ++report.media_container_sanitized_count;
        else if (item.status == kStatusPassthrough) ++report.passthrough_count;
        report.total_bytes += item.bytes;
        ++report.exported_count;
        // Collected so that the gallery shows only assets that were delivered.
        delivered_ids.push_back(d.item.id);

        // Uses the display title even under anonymous naming, since the prompts archive belongs to
        // the internal folder.
        if (o.export_prompts_md) comp.prompt_sections.push_back(prompts_section(d, n, placed.rel, t.display));
        if (social) {
            comp.upload_order.push_back({placed.rel, t.naming});
            for (const auto& tag : d.item.tags) comp.tags.push_back(tag);
            std::string doc_text;
            if (d.item.media_type == "document") {
                try {
                    doc_text = std::string(text::trim(vault::read_asset_text_content(vault_root, db, d.item.id)));
                } catch (const std::exception&) {
                }
            }
            // A document's own text comes first. If there is none, or reading it failed, a cover's
            // notes are used instead, marked as cover notes.
            if (!doc_text.empty()) comp.texts.push_back({t.naming, std::move(doc_text)});
            else if (d.item.is_cover && d.notes && !text::trim(*d.notes).empty())
                comp.texts.push_back({fmt::format("{}（封面说明）", t.naming), std::string(text::trim(*d.notes))});
        }
        report.sanitization_items.push_back(std::move(item));
    }
    progress(ids.size(), "companion");

    // Set after the loop because the totals are final only now; the items are copied, as the
    // report returns them too.
    comp.skipped_count = report.skipped_count;
    comp.total_bytes = report.total_bytes;
    comp.items = report.sanitization_items;
    const CompanionPaths paths = write_companion_files(comp);
    if (paths.prompts_md) report.prompts_md_path = text::from_utf8_lossy(paths.prompts_md->string());
    report.audit_report_path = text::from_utf8_lossy(paths.audit_report.string());
    if (paths.social_copy) report.social_copy_path = text::from_utf8_lossy(paths.social_copy->string());

    // An absent option counts as no. If every asset was skipped there is no gallery, though the
    // companion files are still written.
    if (o.generate_proposal_gallery == true && !delivered_ids.empty()) {
        if (control.cancel && control.cancel->load()) throw AppError(kCancelledText);
        progress(ids.size(), "gallery");
        OfflineGalleryOptions g;
        g.title = blank(o.brand_name) ? std::string("全模态商业提案审阅画廊")
                                      : fmt::format("{} · 全模态提案审阅画廊", text::trim(*o.brand_name));
        g.include_prompts = false;
        g.brand_name = o.brand_name;
        g.brand_tagline = o.brand_tagline;
        g.theme = o.gallery_theme;
        g.accent_hex = o.accent_hex;
        g.contact_info = o.contact_info;
        g.logo_data_url = o.logo_data_url;
        g.show_vex_badge = o.show_vex_badge;
        g.review_watermark = o.review_watermark;
        // The provider stays hidden unless the caller explicitly turns this off.
        g.hide_ai_provider = o.hide_ai_provider.value_or(true);
        const fs::path gallery = dest / std::string(kGalleryFileName);
        const auto written = export_offline_gallery_html_to(vault_root, db, delivered_ids, gallery, g,
                                                            GalleryWrite::kNewName, control.cancel);
        // Taken from the result rather than from `gallery`, because the export may have had to
        // choose another free name.
        report.proposal_gallery_path = text::from_utf8_lossy(written.second.string());
    }
    return report;
}

}  // namespace brevonix::delivery
