#pragma once
// Free facts kept in a sidecar's `extra_meta` object, and the stage overlay stored there.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/json_codec.h"
#include "models/stage_overlay.h"

namespace brevonix::vault {

inline constexpr std::string_view kStageOverlayKey = "stage_overlay";

// Sets the patch's keys in the asset's `extra_meta` (keeping its other members; a value that
// is not an object is replaced by one), stamps the sidecar's and the row's `updated_at`. An
// empty patch does nothing. Read, change and write of one sidecar are serialised within the
// process. Throws AppError: "找不到资产 {}: {}", "无效资产目录：{}" (also for a stored path
// that leaves the vault), "读取资产侧车失败 ({}): {}", "解析资产侧车失败 ({}): {}", or the
// writer's text (the previous `meta.json` then stays whole).
void merge_asset_extra_meta(const std::filesystem::path& vault_root, SQLite::Database& db, const std::string& asset_id,
                            const std::map<std::string, codec::json>& patch);

// Stores the overlay, stamped with the current time, under "stage_overlay"; returns what
// was stored.
models::StageOverlaySpec update_stage_overlay(const std::filesystem::path& vault_root, SQLite::Database& db,
                                              const std::string& asset_id, models::StageOverlaySpec overlay);

}  // namespace brevonix::vault
