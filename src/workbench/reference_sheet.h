#pragma once
// The reference sheet: two to four images fitted into the cells of a fixed layout on a plain
// background, each cell marked "@1" to "@4" so that a prompt can point at them by number;
// stored as a new asset in the first image's lineage with reference links to the others.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/asset_detail.h"
#include "workbench/requests.h"

namespace brevonix::workbench_compose {

struct SheetCell {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const SheetCell&) const = default;
};

struct SheetLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t gap = 0;
    std::vector<SheetCell> cells;
};

// The canvas and cells for `count` (2 to 4) images: `layout` "hero_left", "strip", or any
// other text for the grid; `max_width` clamped to 800..4096 (2048 when absent).
SheetLayout plan_reference_sheet(std::string_view layout, std::size_t count, std::optional<std::uint32_t> max_width);

// Throws AppError with the message of the step that failed.
db::AssetDetail compose_reference_sheet(const std::filesystem::path& vault_root, SQLite::Database& db,
                                        const ComposeReferenceSheetRequest& request, std::uint16_t port,
                                        const std::string& media_key);

}  // namespace brevonix::workbench_compose
