#include "commands/edit_pro_png.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>

#include "common/errors.h"
#include "common/text.h"
#include "db/asset_detail.h"
#include "db/cache_dir.h"
#include "db/sql_row.h"
#include "ingest/ingest_core.h"
#include "media/previews.h"
#include "models/vault_paths.h"

namespace brevonix::vault_editing {

namespace fs = std::filesystem;

std::string derive_pro_image_png_asset(const fs::path& vault_root, SQLite::Database& db, const std::string& asset_id) {
    models::IngestAssetPayload p;
    std::string rel;
    std::optional<std::string> sha;
    std::optional<std::string> file_name;
    std::optional<std::string> title;
    db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement q(db,
                            "SELECT a.file_rel_path, a.file_name, a.title, a.provider, a.project_id, a.category_id, "
                            "c.external_conv_id, c.title, c.canonical_url, a.user_prompt, a.sha256 FROM assets a "
                            "LEFT JOIN conversations c ON c.id = a.conversation_id WHERE a.id = ?1");
        q.bind(1, asset_id);
        if (!q.executeStep()) throw AppError(fmt::format("图像资产不存在: {}", asset_id));
        rel = db::row::text(q, 0);
        file_name = db::row::opt_text(q, 1);
        title = db::row::opt_text(q, 2);
        // A provider of NULL is a damaged row: reading it as text reports the column.
        p.provider = db::row::text(q, 3);
        p.project_id = db::row::opt_text(q, 4);
        p.category_id = db::row::opt_text(q, 5);
        p.external_conv_id = db::row::opt_text(q, 6);
        p.conversation_title = db::row::opt_text(q, 7);
        p.canonical_url = db::row::opt_text(q, 8);
        p.user_prompt = db::row::opt_text(q, 9);
        sha = db::row::opt_text(q, 10);
    });
    const auto source = vault::resolve_vault_path(vault_root, rel);
    if (!source) throw AppError(fmt::format("图像资产不存在: {}", asset_id));
    const std::string sha12 = sha ? sha->substr(0, 12) : std::string();
    const std::string png = media_multimodal::render_pro_image_preview_png(
        *source, db::local_cache_dir(vault_root) / "previews" / fmt::format("{}_{}_2400.png", asset_id, sha12), 2400);

    std::string stem;
    if (file_name) {
        const std::string s = fs::path(*file_name).stem().string();
        if (text::is_valid_utf8(s)) stem = s;
    }
    if (stem.empty()) stem = "derived-image";
    const std::string_view base = title ? text::trim(*title) : std::string_view();
    p.origin_type = "local_edit";
    p.media_type = "image";
    p.file_name = fmt::format("{}-preview.png", stem);
    p.title = fmt::format("{} · 高清 PNG", base.empty() ? std::string_view(stem) : base);
    p.parent_asset_id = asset_id;
    std::vector<std::string> tags = db::fetch_tags_for_asset(db, asset_id);
    if (std::find(tags.begin(), tags.end(), kProPngTag) == tags.end()) tags.emplace_back(kProPngTag);
    p.tags = std::move(tags);
    return vault::ingest_asset_bytes_with_edge_override(vault_root, db, p, png, "cross_modal_derive").asset_id;
}

}  // namespace brevonix::vault_editing
