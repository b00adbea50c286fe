#include "vault/office_commands.h"

#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/asset_detail.h"
#include "db/open.h"
#include "vault/catalogue_commands.h"
#include "vault/command_target.h"
#include "vault/office_edits.h"

namespace brevonix::vault {

namespace {

// The detail of the asset to show, then the undo entry onto the history. A detail that cannot
// be read fails the call and drops the entry; the edit itself stays done.
codec::ojson finish_edit(app::CommandContext& ctx, const VaultTarget& target, SQLite::Database& db,
                         vault_editing::EditOutcome outcome) {
    const db::AssetDetail detail = db::get_asset_detail(db, target.root, outcome.asset_id, target.port, target.media_key);
    push_undo_entry(ctx.core.state, std::move(outcome.undo));
    return codec::to_ordered(detail);
}

}  // namespace

void register_office_commands(app::CommandTable& table) {
    table.implement("cmd_read_spreadsheet_data", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(vault_editing::read_spreadsheet_data(target.root, *lease, asset_id));
    });
    table.implement("cmd_save_spreadsheet_edit", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto request = args.get<vault_editing::SaveSpreadsheetEditRequest>("request");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return finish_edit(ctx, target, *lease, vault_editing::save_spreadsheet_edit(target.root, *lease, request));
    });
    table.implement("cmd_patch_pptx_slides", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto request = args.get<vault_editing::PatchPptxSlidesRequest>("request");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return finish_edit(ctx, target, *lease, vault_editing::patch_pptx_slide_texts(target.root, *lease, request));
    });
    table.implement("cmd_extract_docx_images", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(vault_editing::extract_docx_images_to_vault(target.root, *lease, asset_id,
                                                                             target.port, target.media_key));
    });
}

}  // namespace brevonix::vault
