#pragma once
// The pictures inside a slide deck in the vault taken in as image assets of their own: each a
// child of the deck in its lineage chain that inherits the deck's provider, project,
// category, conversation and tags, with a numbered title.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "models/list_records.h"

namespace brevonix::vault {

// Ingests the deck's PNG, JPEG and WebP pictures in their natural name order ("#01", "#02",
// ...) with the lineage edge "cross_modal_derive" and answers their list items in that order;
// a picture already in the vault is listed as the stored asset. `port` and `media_key` only
// make the items' media links. Each picture is its own ingest: when one fails the call ends
// with its text and the pictures before it stay. Throws AppError: "演示文稿资产不存在: {}",
// "仅支持从 .pptx 演示文稿中提取内嵌图片", the package reader's, the database's or the
// ingest's text.
std::vector<db::AssetListItem> extract_pptx_images_to_vault(const std::filesystem::path& vault_root,
                                                           SQLite::Database& db, const std::string& asset_id,
                                                           std::uint16_t port, const std::string& media_key);

}  // namespace brevonix::vault
