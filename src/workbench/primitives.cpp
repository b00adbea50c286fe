#include "workbench/primitives.h"

#include "workbench/requests.h"

#include <fmt/format.h>

#include "catalogue/lineage_cover.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"
#include "db/sql_row.h"
#include "ingest/ingest_core.h"
#include "media/vips_support.h"

namespace brevonix::workbench_compose {

namespace fs = std::filesystem;

namespace {

bool is_transparent_word(std::string_view s) {
    constexpr std::string_view kWord = "transparent";
    if (s.size() != kWord.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kWord[i]) return false;
    }
    return true;
}

}  // namespace

std::string default_center() { return "center"; }

AssetSourceContext resolve_asset_source_context(const fs::path& vault_root, SQLite::Database& db,
                                                const std::string& asset_id) {
    AssetSourceContext ctx;
    const bool found = db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db,
                             "SELECT file_rel_path, project_id, category_id, title, user_prompt FROM assets "
                             "WHERE id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) return false;
        ctx.file_abs_path = vault_root / db::row::text(st, 0);
        ctx.project_id = db::row::opt_text(st, 1);
        ctx.category_id = db::row::opt_text(st, 2);
        ctx.title = db::row::opt_text(st, 3);
        ctx.user_prompt = db::row::opt_text(st, 4);
        return true;
    });
    if (!found) throw AppError(fmt::format("资产不存在: {}", asset_id));
    ctx.tags = db::fetch_tags_for_asset(db, asset_id);
    return ctx;
}

Rgba parse_rgba_hex(const std::optional<std::string>& text, Rgba fallback) {
    if (!text) return fallback;
    std::string_view s = text::trim(*text);
    if (s.empty()) return fallback;
    if (is_transparent_word(s)) return Rgba{0, 0, 0, 0};
    if (s.front() == '#') s.remove_prefix(1);
    if (s.size() != 6) return fallback;
    std::uint8_t channel[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = encoding::hex_value(s[2 * i]);
        const int lo = encoding::hex_value(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return fallback;
        channel[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return Rgba{channel[0], channel[1], channel[2], 255};
}

std::string decode_b64_payload(std::string_view text) {
    constexpr std::string_view kMarker = "base64,";
    if (const auto at = text.find(kMarker); at != std::string_view::npos) text.remove_prefix(at + kMarker.size());
    try {
        return encoding::base64_decode(text::trim(text));
    } catch (const std::exception& e) {
        throw AppError(fmt::format("解码蒙版 Base64 失败: {}", e.what()));
    }
}

void check_payload_png(std::string_view bytes, std::string_view what) {
    constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
    if (bytes.size() > kMaxPayloadPngBytes)
        throw AppError(fmt::format("{}超过 {} MB 上限", what, kMaxPayloadPngBytes / (1024 * 1024)));
    const auto refuse = [&] { throw AppError(fmt::format("{}不是有效的 PNG 图像", what)); };
    // A whole file: it opens with the signature and closes with the end chunk.
    constexpr std::string_view kEnd{"\0\0\0\0IEND\xae\x42\x60\x82", 12};
    if (!bytes.starts_with(kSignature) || !bytes.ends_with(kEnd)) refuse();
    media::ensure_vips();
    try {
        // The whole image is decoded once: a PNG whose header reads but whose data is broken is
        // refused here rather than stored.
        const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
        if (!loader || !std::string_view(loader).starts_with("VipsForeignLoadPng")) {
            vips_error_clear();
            refuse();
        }
        const vips::VImage image = vips::VImage::new_from_buffer(
            bytes.data(), bytes.size(), "", vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR));
        const auto pixels = static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height());
        if (pixels == 0 || pixels > media::kMaxDecodePixels) refuse();
        (void)image.avg();
    } catch (const vips::VError&) {
        vips_error_clear();
        refuse();
    }
}

std::string derived_title(const std::optional<std::string>& source_title, std::string_view label) {
    return fmt::format("{} · {}", source_title.value_or("未命名作品"), label);
}

std::string ingest_new_version(const fs::path& vault_root, SQLite::Database& db, const std::string& source_asset_id,
                               const AssetSourceContext& source, std::string_view png, const NewVersionSpec& spec,
                               const std::function<media::ImageFacts()>& facts) {
    models::IngestAssetPayload payload;
    payload.provider = "manual";
    payload.origin_type = "local_edit";
    payload.media_type = "image";
    payload.mime_type = "image/png";
    payload.file_name = fmt::format(fmt::runtime(spec.file_name_template), vault::new_prefixed_id("v"));
    payload.title = spec.title;
    payload.parent_asset_id = source_asset_id;
    payload.user_prompt = spec.user_prompt;
    payload.project_id = source.project_id;
    payload.category_id = source.category_id;
    payload.tags = spec.tags;
    const models::IngestAssetResult stored =
        vault::ingest_asset_bytes_with_edge_override(vault_root, db, payload, png, spec.default_edge_type, facts);
    if (spec.set_as_cover) {
        try {
            (void)vault::set_lineage_cover_with_undo(vault_root, db, stored.asset_id);
        } catch (const std::exception&) {
            // the version stands without the cover change
        }
    }
    return stored.asset_id;
}

db::AssetDetail store_as_new_version(const fs::path& vault_root, SQLite::Database& db,
                                     const std::string& source_asset_id, const AssetSourceContext& source,
                                     std::string_view png, const NewVersionSpec& spec, std::uint16_t port,
                                     const std::string& media_key,
                                     const std::function<media::ImageFacts()>& facts) {
    const std::string id = ingest_new_version(vault_root, db, source_asset_id, source, png, spec, facts);
    return db::get_asset_detail(db, vault_root, id, port, media_key);
}

fs::path working_folder_for(const fs::path& vault_root, const fs::path& stored_file) {
    const fs::path parent = stored_file.parent_path();
    return (parent.empty() ? vault_root : parent) / "working";
}

}  // namespace brevonix::workbench_compose
