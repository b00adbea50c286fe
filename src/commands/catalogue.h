#pragma once
// The organising commands of the interface: organisation edits of one asset or many, lineage
// surgery, the batch winner, undo and redo, and projects, categories, tags and the organiser.
#include <optional>
#include <type_traits>

#include "catalogue/sidecar_writes.h"
#include "core/shared_state.h"
#include "models/undo_history.h"

namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// cmd_update_asset_meta, cmd_batch_update_assets, cmd_merge_assets_into_lineage,
// cmd_reparent_asset_in_lineage, cmd_detach_assets_from_lineage, cmd_pick_batch_winner,
// cmd_undo, cmd_redo; cmd_rename_or_merge_tag, cmd_create_project, cmd_update_project,
// cmd_delete_project, cmd_create_category, cmd_delete_category, cmd_save_automation_config,
// cmd_run_auto_organize_all, cmd_set_lineage_cover and cmd_assign_conversation_to_project.
void register_catalogue_commands(app::CommandTable& table);

void push_undo_entry(SharedState& state, std::optional<UndoEntry> entry);

// Runs an undoable operation and pushes its entry. When the index changed but sidecars
// stayed behind, the entry is pushed all the same (the change stands and must stay
// undoable) before the failure goes on to the caller.
template <class Operation>
auto run_and_push(SharedState& state, Operation&& operation) {
    try {
        auto result = operation();
        if constexpr (std::is_same_v<decltype(result), UndoableCount>)
            push_undo_entry(state, std::move(result.entry));
        else
            push_undo_entry(state, std::move(result));
        return result;
    } catch (SidecarWriteError& e) {
        push_undo_entry(state, std::move(e.entry));
        throw;
    }
}

}  // namespace brevonix::vault
