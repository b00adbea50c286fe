/*
 * Turns one edit request into a finished picture and stores it. The request is first reduced to a
 * plan of angle, crop box, output size, extension and quality, which needs the picture's
 * dimensions but none of its pixels. The pixel steps then follow that plan in the order rotate,
 * mirror, crop, resize, encode. Crop box and output size are measured on the rotated picture, so
 * planning and pixel work must keep the same order. The result replaces the asset's bytes with an
 * undo entry or is ingested as a child of the asset, described by the same summary text either
 * way.
 */
#include "commands/edit_quick_image.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "catalogue/lineage_cover.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/text.h"
#include "db/asset_detail.h"
#include "db/cache_dir.h"
#include "db/sql_row.h"
#include "editing/overwrite.h"
#include "ingest/ingest_core.h"
#include "media/clean_encode.h"
#include "media/image_ops.h"
#include "media/media_types.h"
#include "media/previews.h"
#include "models/vault_paths.h"

namespace brevonix::vault_editing {

namespace fs = std::filesystem;
using vips::VImage;

namespace {

// The source facts a quick edit carries over to a new version.
struct QuickEditSource {
    std::string file_rel_path;
    std::optional<std::string> file_name;
    std::optional<std::string> title;
    std::string mime_type;
    std::optional<std::string> sha256;
    std::string provider;
    std::optional<std::string> external_conv_id;
    std::optional<std::string> conversation_title;
    std::optional<std::string> canonical_url;
    std::optional<std::string> user_prompt;
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
};

// The left join keeps an asset that belongs to no conversation: its row still comes back, with the
// conversation fields empty. A null or empty provider reads as "manual", so that column can be
// fetched as plain text. The column numbers follow the select list and must change with it.
QuickEditSource read_quick_edit_source(SQLite::Database& db, const std::string& asset_id) {
    return db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement q(db,
                            "SELECT a.file_rel_path, a.file_name, a.title, a.mime_type, a.sha256, "
                            "COALESCE(NULLIF(a.provider, ''), 'manual'), c.external_conv_id, c.title, c.canonical_url, "
                            "a.user_prompt, a.project_id, a.category_id FROM assets a "
                            "LEFT JOIN conversations c ON c.id = a.conversation_id WHERE a.id = ?1");
        q.bind(1, asset_id);
        if (!q.executeStep()) throw AppError(fmt::format("图像资产不存在: {}", asset_id));
        QuickEditSource s;
        s.file_rel_path = db::row::text(q, 0);
        s.file_name = db::row::opt_text(q, 1);
        s.title = db::row::opt_text(q, 2);
        // The type is used here only in the text of a decoding error, so a null column may become
        // an empty string.
        s.mime_type = db::row::opt_text(q, 3).value_or("");
        s.sha256 = db::row::opt_text(q, 4);
        s.provider = db::row::text(q, 5);
        s.external_conv_id = db::row::opt_text(q, 6);
        s.conversation_title = db::row::opt_text(q, 7);
        s.canonical_url = db::row::opt_text(q, 8);
        s.user_prompt = db::row::opt_text(q, 9);
        s.project_id = db::row::opt_text(q, 10);
        s.category_id = db::row::opt_text(q, 11);
        return s;
    });
}

// Lower-cased ASCII extension; empty when missing or not UTF-8.
std::string ascii_lower_ext(const fs::path& p) {
    std::string ext = p.extension().string();
    if (ext.empty() || !text::is_valid_utf8(ext)) return {};
    // A non-empty extension() starts with its dot, so "photo.JPG" gives ".JPG" and ends up as
    // "jpg".
    ext.erase(0, 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

int round_half_away(double v) { return static_cast<int>(std::round(v)); }

// NaN has to be refused by name: std::clamp would let it through, and converting it to int is
// undefined. Infinity passes, since the clamps bring it into range.
bool usable_fraction(const std::optional<double>& v) { return v && !std::isnan(*v); }

}  // namespace

QuickEditPlan plan_quick_edit(const QuickEditImageRequest& r, int width, int height, std::string_view source_ext,
                              bool professional_source) {
    QuickEditPlan plan;
    // The remainder keeps the sign of the dividend in C++, hence the second step: -90 stays -90,
    // becomes 270 after adding 360, and 450 becomes 90.
    if (r.rotate_deg) plan.rotate = ((*r.rotate_deg % 360) + 360) % 360;
    // At least one pixel a side keeps the divisions and clamp bounds below valid.
    int w = std::max(1, width);
    int h = std::max(1, height);
    // A quarter turn exchanges the sides, so 4000x3000 is planned as 3000x4000, and crop fractions
    // and target size refer to the picture as seen after turning.
    if (plan.rotate == 90 || plan.rotate == 270) std::swap(w, h);

    // The crop counts only when all four fractions are present and both sides exceed 0.002;
    // otherwise it is ignored as a whole, without an error.
    if (usable_fraction(r.crop_x) && usable_fraction(r.crop_y) && usable_fraction(r.crop_w) &&
        usable_fraction(r.crop_h) && *r.crop_w > 0.002 && *r.crop_h > 0.002) {
        // A negative start moves to 0 without shortening the requested width or height.
        const double x = std::clamp(*r.crop_x, 0.0, 0.999);
        const double y = std::clamp(*r.crop_y, 0.0, 0.999);
        // Past 0.998 no width of at least 0.002 fits before the edge.
        if (x > 0.998 || y > 0.998)
            throw AppError(fmt::format("裁剪区域无效：起点超出图像边缘（crop_x={}, crop_y={}）", *r.crop_x, *r.crop_y));
        // The size is cut at the far edge: a start of 0.75 with a width of 0.5 leaves 0.25. The
        // check above keeps 1.0 - x from falling below 0.002, as std::clamp needs its bounds in
        // order.
        const double cw = std::clamp(*r.crop_w, 0.002, 1.0 - x);
        const double ch = std::clamp(*r.crop_h, 0.002, 1.0 - y);
        // Rounding can reach the edge itself, so the start is held to the last pixel. On 100
        // pixels a start of 0.998 rounds to 100 and becomes 99, and the width is then exactly 1.
        const int x0 = std::min(round_half_away(x * w), w - 1);
        const int y0 = std::min(round_half_away(y * h), h - 1);
        const int cwp = std::clamp(round_half_away(cw * w), 1, w - x0);
        const int chp = std::clamp(round_half_away(ch * h), 1, h - y0);
        // A box covering the whole picture is not treated as a crop, so it causes no pixel work
        // and no note in the summary.
        if (!(x0 == 0 && y0 == 0 && cwp == w && chp == h)) {
            plan.crop = true;
            plan.crop_left = x0;
            plan.crop_top = y0;
            plan.crop_width = cwp;
            plan.crop_height = chp;
            // The size step below starts from the cropped picture, not from the full one.
            w = cwp;
            h = chp;
        }
    }

    auto limit = [](const std::optional<std::uint32_t>& v) -> std::optional<std::uint32_t> {
        if (!v || *v == 0) return std::nullopt;
        return std::clamp<std::uint32_t>(*v, 16, 16384);
    };
    const auto tw = limit(r.width);
    const auto th = limit(r.height);
    int nw = w, nh = h;
    if (tw && th) {
        // The smaller ratio makes the picture fit inside the box, enlarging it if needed.
        // 4000x3000 into 800x800 has ratios 0.2 and about 0.267, giving 800x600.
        if (r.keep_aspect.value_or(true)) {
            const double s = std::min(static_cast<double>(*tw) / w, static_cast<double>(*th) / h);
            nw = std::max(1, round_half_away(s * w));
            nh = std::max(1, round_half_away(s * h));
        } else {
            nw = static_cast<int>(*tw);
            nh = static_cast<int>(*th);
        }
    } else if (tw) {
        nw = static_cast<int>(*tw);
        // The missing side follows the proportions: 3000x2000 with a width of 1500 gets a height
        // of 1000. The minimum of 1 keeps very flat pictures from rounding to nothing.
        nh = std::max(1, round_half_away(static_cast<double>(*tw) / w * h));
    } else if (th) {
        nh = static_cast<int>(*th);
        nw = std::max(1, round_half_away(static_cast<double>(*th) / h * w));
    }
    // Compared with the size after cropping, so asking for the size already reached skips the
    // resampling. The output size is filled in either way, because the new file name uses it.
    plan.resize = nw != w || nh != h;
    plan.out_width = nw;
    plan.out_height = nh;

    const std::string f = text::to_lower(text::trim(r.format));
    if (f == "png") plan.ext = "png";
    else if (f == "jpg" || f == "jpeg") plan.ext = "jpg";
    else if (f == "webp") plan.ext = "webp";
    else if (f == "original" || f.empty()) {
        // A professional source is decoded from a PNG rendering, so its "original" format is png
        // whatever its extension. Of the others only jpg, jpeg and webp are kept, and the rest
        // become png.
        if (professional_source) plan.ext = "png";
        else if (source_ext == "jpg" || source_ext == "jpeg") plan.ext = "jpg";
        else if (source_ext == "webp") plan.ext = "webp";
        else plan.ext = "png";
    } else {
        throw AppError(fmt::format("暂不支持的目标图像格式: {}", r.format));
    }
    // Values outside the range are pulled in rather than refused: 5 becomes 20 and 200 becomes
    // 100.
    plan.quality = r.quality ? std::clamp<std::uint8_t>(*r.quality, 20, 100) : 88;
    return plan;
}

std::string quick_edit_summary(const QuickEditImageRequest& r, const QuickEditPlan& plan, std::string_view written_ext) {
    std::vector<std::string> notes;
    if (plan.crop) notes.push_back(fmt::format("裁剪 {}×{}", plan.crop_width, plan.crop_height));
    if (plan.resize) notes.push_back(fmt::format("尺寸 {}×{}", plan.out_width, plan.out_height));
    if (plan.rotate != 0) notes.push_back(fmt::format("旋转 {}°", plan.rotate));
    if (r.flip_h.value_or(false)) notes.push_back("水平镜像");
    if (r.flip_v.value_or(false)) notes.push_back("垂直翻转");
    // Added without a condition, so the list is never empty and even a pure re-encode has a
    // summary.
    notes.push_back(fmt::format("格式 {}", text::to_upper(written_ext)));
    return fmt::format("{}", fmt::join(notes, " · "));
}

vault::EditResult quick_edit_image_asset(const fs::path& vault_root, SQLite::Database& db,
                                         const QuickEditImageRequest& r) {
    // Reading, decoding, planning and encoding all come before the first write of a version, so a
    // failure in them leaves the asset and its lineage unchanged.
    const QuickEditSource src = read_quick_edit_source(db, r.asset_id);
    const auto source_path = vault::resolve_vault_path(vault_root, src.file_rel_path);
    if (!source_path) throw AppError(fmt::format("图像资产不存在: {}", r.asset_id));
    const std::string source_ext = ascii_lower_ext(*source_path);
    const bool professional = media_multimodal::is_pro_non_web_image_ext(source_ext);

    std::string bytes;
    if (professional) {
        // The start of the content hash is part of the preview's name, so changed content leads to
        // another file. Without a hash that part is empty. The 4096 in the name repeats the size
        // argument, and the two must change together.
        const std::string sha12 = src.sha256 ? src.sha256->substr(0, 12) : std::string();
        bytes = media_multimodal::render_pro_image_preview_png(
            *source_path, db::local_cache_dir(vault_root) / "previews" / fmt::format("{}_{}_4096.png", r.asset_id, sha12),
            4096);
    } else {
        try {
            bytes = read_file_bytes(*source_path);
        } catch (const std::exception& e) {
            throw AppError(fmt::format("无法读取原图文件: {}", e.what()));
        }
    }

    VImage image;
    try {
        image = media::decode_web_image(bytes);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("解码图像失败（{}）: {}", src.mime_type, e.what()));
    }
    // The dimensions are those of the decoded picture, which for a professional source is the
    // rendered preview and not the document itself.
    const QuickEditPlan plan = plan_quick_edit(r, image.width(), image.height(), source_ext, professional);

    std::string png;
    try {
        // Turning comes first because the crop box is measured on the turned picture. Mirroring
        // keeps the size, so the box still fits, but it decides which pixels fall inside: the crop
        // is taken from the mirrored view.
        if (plan.rotate == 90) image = image.rot90();
        else if (plan.rotate == 180) image = image.rot180();
        else if (plan.rotate == 270) image = image.rot270();
        if (r.flip_h.value_or(false)) image = image.flip(VIPS_DIRECTION_HORIZONTAL);
        if (r.flip_v.value_or(false)) image = image.flip(VIPS_DIRECTION_VERTICAL);
        if (plan.crop) image = image.extract_area(plan.crop_left, plan.crop_top, plan.crop_width, plan.crop_height);
        if (plan.resize) image = media::resize_exact(image, plan.out_width, plan.out_height);
        // libvips works on demand, so errors of the steps above may appear only here, when the
        // pixels are computed; the encode therefore shares their try block.
        png = media::encode_png_scratch(image);
    } catch (const vips::VError& e) {
        throw AppError(fmt::format("中间图像编码失败: {}", text::trim(e.what())));
    }
    const delivery::CleanImage out =
        delivery::encode_image_clean(png, plan.ext, plan.quality, std::nullopt, r.strip_metadata.value_or(false));
    const std::string summary = quick_edit_summary(r, plan, out.ext);

    // The encoder's "jpg" also matches a stored "jpeg", so such a file can be overwritten under
    // its existing name.
    const bool same_format = out.ext == source_ext || (source_ext == "jpeg" && out.ext == "jpg");
    // An overwrite request that changes the format does not fail but falls through to a new
    // version: a png edited to webp becomes a child of the png.
    if (vault::is_overwrite_mode(r.mode) && !professional && same_format) {
        auto [result, entry] = overwrite_asset_bytes_with_undo(vault_root, db, r.asset_id, out.bytes, summary,
                                                               fmt::format("快捷修图 ({})", summary));
        return {result.asset_id, std::move(entry)};
    }

    std::string stem;
    if (src.file_name) {
        const std::string s = fs::path(*src.file_name).stem().string();
        if (text::is_valid_utf8(s)) stem = s;
    }
    if (stem.empty()) stem = "edited-image";
    const std::string_view stored_title = src.title ? text::trim(*src.title) : std::string_view();
    models::IngestAssetPayload p;
    p.provider = src.provider;
    p.origin_type = "local_edit";
    p.media_type = "image";
    // "cat.png" edited to 800x600 as webp becomes "cat_800x600.webp".
    p.file_name = fmt::format("{}_{}x{}.{}", stem, plan.out_width, plan.out_height, out.ext);
    p.title = fmt::format("{} · {}", stored_title.empty() ? std::string_view(stem) : stored_title, summary);
    p.external_conv_id = src.external_conv_id;
    p.conversation_title = src.conversation_title;
    p.canonical_url = src.canonical_url;
    p.parent_asset_id = r.asset_id;
    p.user_prompt = src.user_prompt;
    p.project_id = src.project_id;
    p.category_id = src.category_id;
    p.tags = db::fetch_tags_for_asset(db, r.asset_id);
    const auto result = vault::ingest_asset_bytes_with_edge_override(vault_root, db, p, out.bytes, "manual_edit");
    try {
        (void)vault::set_lineage_cover_with_undo(vault_root, db, result.asset_id);
    } catch (const std::exception&) {
        // The version is stored; the chain keeps its cover.
    }
    // No undo entry is returned for a new version; only the overwrite above hands one back.
    return {result.asset_id, std::nullopt};
}

}  // namespace brevonix::vault_editing
