#pragma once
// A mask painted over an image in the workbench, saved as a PNG in the "working" folder beside
// the asset, and optionally the painted composite stored as a new version of the asset.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "workbench/requests.h"

namespace brevonix::workbench_compose {

// Throws AppError with the message of the step that failed; a mask already written stays.
SaveMaskCompositeResponse save_inpaint_mask_composite(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                      const SaveMaskCompositeRequest& request, std::uint16_t port,
                                                      const std::string& media_key);

}  // namespace brevonix::workbench_compose
