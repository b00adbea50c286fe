#include "ingest/deck_extraction.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>

#include "common/errors.h"
#include "common/text.h"
#include "db/asset_detail.h"
#include "db/sql_row.h"
#include "ingest/ingest_core.h"
#include "media/pptx_images.h"

namespace brevonix::vault {

namespace {

constexpr std::string_view kDeckPictureTag = "PPT 拆图";

struct DeckSourceRow {
    std::string file_rel_path;
    std::string media_type;
    std::optional<std::string> title;
    std::string provider;
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
    std::optional<std::string> external_conv_id;
    std::optional<std::string> conversation_title;
    std::optional<std::string> canonical_url;
    std::optional<std::string> user_prompt;
};

DeckSourceRow read_deck_source(SQLite::Database& db, const std::string& asset_id) {
    return db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db,
                             "SELECT a.file_rel_path, COALESCE(NULLIF(a.media_type, ''), 'image'), a.title, "
                             "a.provider, a.project_id, a.category_id, c.external_conv_id, c.title, "
                             "c.canonical_url, a.user_prompt FROM assets a "
                             "LEFT JOIN conversations c ON c.id = a.conversation_id WHERE a.id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) throw AppError(fmt::format("演示文稿资产不存在: {}", asset_id));
        return DeckSourceRow{db::row::text(st, 0),     db::row::text(st, 1),     db::row::opt_text(st, 2),
                             db::row::text(st, 3),     db::row::opt_text(st, 4), db::row::opt_text(st, 5),
                             db::row::opt_text(st, 6), db::row::opt_text(st, 7), db::row::opt_text(st, 8),
                             db::row::opt_text(st, 9)};
    });
}

bool is_slide_deck(const DeckSourceRow& source) {
    return source.media_type == "presentation" || text::to_lower(source.file_rel_path).ends_with(".pptx");
}

}  // namespace

std::vector<db::AssetListItem> extract_pptx_images_to_vault(const std::filesystem::path& vault_root,
                                                           SQLite::Database& db, const std::string& asset_id,
                                                           std::uint16_t port, const std::string& media_key) {
    const DeckSourceRow source = read_deck_source(db, asset_id);
    if (!is_slide_deck(source)) throw AppError("仅支持从 .pptx 演示文稿中提取内嵌图片");

    const auto pictures = media_multimodal::extract_pptx_embedded_images(vault_root / source.file_rel_path);
    if (pictures.empty()) return {};

    std::string base_name = "演示文稿";
    if (source.title && !text::trim(*source.title).empty()) base_name = std::string(text::trim(*source.title));
    std::vector<std::string> tags = db::fetch_tags_for_asset(db, asset_id);
    if (std::find(tags.begin(), tags.end(), kDeckPictureTag) == tags.end()) tags.emplace_back(kDeckPictureTag);
    const std::string_view deck_prompt = source.user_prompt ? text::trim(*source.user_prompt) : std::string_view();

    std::vector<db::AssetListItem> items;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto& picture = pictures[i];
        models::IngestAssetPayload payload;
        payload.provider = source.provider;
        payload.origin_type = "local_edit";
        payload.media_type = "image";
        payload.file_name = picture.file_name;
        payload.title = fmt::format("{} · 内嵌图 #{:02}", base_name, i + 1);
        payload.external_conv_id = source.external_conv_id;
        payload.conversation_title = source.conversation_title;
        payload.canonical_url = source.canonical_url;
        payload.parent_asset_id = asset_id;
        payload.user_prompt = deck_prompt.empty()
                                  ? fmt::format("从演示文稿提取的内嵌图片：{}", picture.file_name)
                                  : fmt::format("[PPT 拆图 · {}] {}", picture.file_name, deck_prompt);
        payload.project_id = source.project_id;
        payload.category_id = source.category_id;
        payload.tags = tags;

        const models::IngestAssetResult result = ingest_asset_bytes_with_edge_override(
            vault_root, db, payload, picture.bytes, std::string("cross_modal_derive"));
        try {
            items.push_back(db::get_asset_detail(db, vault_root, result.asset_id, port, media_key).item);
        } catch (const std::exception&) {
            // The asset exists; only its list item is missing from the answer.
        }
    }
    return items;
}

}  // namespace brevonix::vault
