#pragma once
// A high-resolution PNG of an image the web view cannot show (layered design files, camera
// raw, TIFF, HEIC), stored as a new asset derived from it.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <string>

namespace brevonix::vault_editing {

inline constexpr std::string_view kProPngTag = "高清PNG派生";

// Renders the source at 2400 pixels (the rendering is cached per asset and content), stores
// it as "{stem}-preview.png" titled "{title} · 高清 PNG" under a "cross_modal_derive" edge and
// returns the id of the new asset or of the existing one with the same content. Throws
// AppError: "图像资产不存在: {}", the index's, the renderer's or the ingest's text.
std::string derive_pro_image_png_asset(const std::filesystem::path& vault_root, SQLite::Database& db,
                                       const std::string& asset_id);

}  // namespace brevonix::vault_editing
