#pragma once
// Organisation changes of many assets as one undoable step, and the pick of one winner among
// the candidates of a generation batch.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json_codec.h"
#include "models/undo_history.h"

namespace brevonix::vault {

// Absent (or null) fields change nothing.
struct BatchUpdatePatch {
    static constexpr std::string_view kRecordName = "BatchUpdatePatch";
    std::vector<std::string> asset_ids;
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
    std::optional<std::vector<std::string>> add_tags;
    std::optional<std::vector<std::string>> remove_tags;
    std::optional<std::int32_t> rating;
    std::optional<bool> is_favorite;
    std::optional<bool> is_archived;
    std::optional<std::string> workflow_status;

    template <class F>
    void fields(F& f) {
        f.req("asset_ids", asset_ids);
        f.opt("project_id", project_id);
        f.opt("category_id", category_id);
        f.opt("add_tags", add_tags);
        f.opt("remove_tags", remove_tags);
        f.opt("rating", rating);
        f.opt("is_favorite", is_favorite);
        f.opt("is_archived", is_archived);
        f.opt("workflow_status", workflow_status);
    }
};

// Each asset compared with its own before-image and changed only where it differs; an
// asset that cannot be read or changed is skipped and the others go on. One index commit for
// the whole batch, then the sidecars. Throws AppError with the first asset's error when
// every asset of a non-empty batch failed; SidecarWriteError (carrying the entry) when the
// index committed but sidecars stayed behind.
UndoableCount batch_update_assets_with_undo(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                const BatchUpdatePatch& batch);

// Stars the winner, makes it its chain's cover and archives every other live candidate of
// its batch, all in one transaction: either every step is made or none. (0, nothing) when
// the asset has no batch. Throws AppError with the first failing step's text.
UndoableCount pick_batch_winner_with_undo(const std::filesystem::path& vault_root, SQLite::Database& db,
                                              const std::string& winner_id);

}  // namespace brevonix::vault
