/*
 * Registers the office document commands in two styles. Reading a spreadsheet and extracting
 * pictures lease a pooled index connection and encode the result directly, while the spreadsheet
 * save and the slide edits run inside run_asset_edit, which supplies target and index and turns
 * their result into the answer.
 */
#include "vault/office_commands.h"

#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/asset_detail.h"
#include "db/open.h"
#include "vault/command_target.h"
#include "vault/edit_frame.h"
#include "vault/office_edits.h"

namespace brevonix::vault {

void register_office_commands(app::CommandTable& table) {
    table.implement("cmd_read_spreadsheet_data", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        // The lease must stay a named local: the call below works on the connection it holds,
        // which is given up only after the answer is encoded.
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(vault_editing::read_spreadsheet_data(target.root, *lease, asset_id));
    });
    table.implement("cmd_save_spreadsheet_edit", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto request = args.get<vault_editing::SaveSpreadsheetEditRequest>("request");
        // No events argument is given, so the frame's default applies, unlike the trim command,
        // which names kAssetsUpdated. The request is captured by reference and must outlive the
        // call.
        return run_asset_edit(ctx, [&](const VaultTarget& t, SQLite::Database& db) {
            return vault_editing::save_spreadsheet_edit(t.root, db, request);
        });
    });
    table.implement("cmd_patch_pptx_slides", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto request = args.get<vault_editing::PatchPptxSlidesRequest>("request");
        return run_asset_edit(ctx, [&](const VaultTarget& t, SQLite::Database& db) {
            return vault_editing::patch_pptx_slide_texts(t.root, db, request);
        });
    });
    table.implement("cmd_extract_docx_images", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        // This runs outside run_asset_edit, so no undo result is handed over from here.
        return codec::to_ordered(vault_editing::extract_docx_images_to_vault(target.root, *lease, asset_id,
                                                                             target.port, target.media_key));
    });
}

}  // namespace brevonix::vault
