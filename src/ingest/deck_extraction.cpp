/*
 * Stores the pictures embedded in a slide deck as image assets below the deck. The deck's row is
 * read first and checked, then its pictures are extracted, and each gets an inherited payload with
 * its own name, title and prompt before it is stored. The list items of the stored pictures are
 * collected in deck extraction order and returned.
 */
#include "ingest/deck_extraction.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>

#include "common/errors.h"
#include "common/text.h"
#include "db/asset_detail.h"
#include "db/sql_row.h"
#include "ingest/child_assets.h"
#include "media/pptx_images.h"

namespace brevonix::vault {

namespace {

constexpr std::string_view kDeckPictureTag = "PPT 拆图";

// Either sign is enough: the exact media type, or the extension in any letter case, so "Talk.PPTX"
// passes with an empty media type.
bool is_slide_deck(const ChildSource& source) {
    return source.media_type == "presentation" || text::to_lower(source.file_rel_path).ends_with(".pptx");
}

}  // namespace

std::vector<db::AssetListItem> extract_pptx_images_to_vault(const std::filesystem::path& vault_root,
                                                           SQLite::Database& db, const std::string& asset_id,
                                                           std::uint16_t port, const std::string& media_key) {
    const ChildSource source = read_child_source(db, asset_id, "演示文稿资产不存在: {}", kDeckPictureTag);
    if (!is_slide_deck(source)) throw AppError("仅支持从 .pptx 演示文稿中提取内嵌图片");

    const auto pictures = media_multimodal::extract_pptx_embedded_images(vault_root / source.file_rel_path);
    // A deck without pictures is a normal, empty answer, not an error.
    if (pictures.empty()) return {};

    std::string base_name = "演示文稿";
    if (source.title && !text::trim(*source.title).empty()) base_name = std::string(text::trim(*source.title));
    const std::string_view deck_prompt = source.user_prompt ? text::trim(*source.user_prompt) : std::string_view();

    std::vector<db::AssetListItem> items;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto& picture = pictures[i];
        models::IngestAssetPayload payload = child_payload(source, asset_id);
        payload.media_type = "image";
        payload.file_name = picture.file_name;
        // Numbers start at 1 and have at least two digits: the third picture of "Plan" ends in
        // "#03", the hundredth in "#100".
        payload.title = fmt::format("{} · 内嵌图 #{:02}", base_name, i + 1);
        // A blank deck prompt counts as none. With the prompt "sales" and the picture "a.png" the
        // result is "[PPT 拆图 · a.png] sales".
        payload.user_prompt = deck_prompt.empty()
                                  ? fmt::format("从演示文稿提取的内嵌图片：{}", picture.file_name)
                                  : fmt::format("[PPT 拆图 · {}] {}", picture.file_name, deck_prompt);
        store_child(vault_root, db, payload, picture.bytes, port, media_key, items);
    }
    return items;
}

}  // namespace brevonix::vault
