#pragma once
// The frame every asset edit command runs in: the vault taken from the shared state, one index
// connection for the work, the detail of the asset to show next read with it, the undo entry
// of an in-place overwrite pushed afterwards, and for media jobs the gallery told to re-read.
#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>

#include "catalogue/sidecar_writes.h"
#include "commands/catalogue.h"
#include "commands/command_target.h"
#include "common/json_codec.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "db/asset_detail.h"
#include "db/open.h"
#include "models/undo_history.h"

namespace brevonix::vault {

// What an edit's work gives back: the asset the caller should show next (the edited one after
// an overwrite, else the new version or the existing asset with the same content) and, only
// for an overwrite, its undo entry.
struct EditResult {
    std::string asset_id;
    std::optional<UndoEntry> entry;
};

enum class EditEvents {
    kNone,
    kAssetsUpdated,  // media jobs: "vault://assets-updated" with the resulting asset's id
};

// Runs `work(target, db)` (returning EditResult) on the command's thread, which the dispatcher
// runs on the blocking pool for asynchronous commands. Fails with "Vault not configured"
// before anything is touched when no vault is open. When reading the detail fails the edit
// stays done and its entry is dropped. An overwrite whose sidecar stayed behind still pushes
// its entry before the failure is reported.
template <class Work>
codec::ojson run_asset_edit(app::CommandContext& ctx, Work&& work, EditEvents events = EditEvents::kNone) {
    const VaultTarget target = copy_vault_target(ctx.core.state);
    db::PooledDb lease = db::lease_vault_db(target.root);
    EditResult result;
    try {
        result = work(static_cast<const VaultTarget&>(target), *lease);
    } catch (SidecarWriteError& e) {
        push_undo_entry(ctx.core.state, std::move(e.entry));
        throw;
    }
    const db::AssetDetail detail = db::get_asset_detail(*lease, target.root, result.asset_id, target.port, target.media_key);
    push_undo_entry(ctx.core.state, std::move(result.entry));
    if (events == EditEvents::kAssetsUpdated) {
        try {
            ctx.core.shell.emit("vault://assets-updated", codec::json(result.asset_id));
        } catch (...) {
            // The gallery re-reads when it is next shown.
        }
    }
    return codec::to_ordered(detail);
}

// "overwrite" in any mix of ASCII letter case, untrimmed: the edit replaces the stored file.
bool is_overwrite_mode(std::string_view mode);

}  // namespace brevonix::vault
