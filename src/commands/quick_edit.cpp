#include "commands/quick_edit.h"

#include "commands/edit_frame.h"
#include "commands/edit_free_save.h"
#include "commands/edit_pro_png.h"
#include "commands/edit_quick_image.h"

namespace brevonix::vault {

using app::CommandArgs;
using app::CommandContext;

void register_quick_edit_commands(app::CommandTable& table) {
    table.implement("cmd_save_asset_edit", [](CommandContext& ctx, const CommandArgs& args) {
        const auto request = args.get<vault_editing::SaveAssetEditRequest>("request");
        return run_asset_edit(ctx, [&](const VaultTarget& t, SQLite::Database& db) {
            return vault_editing::save_asset_edit(t.root, db, request);
        });
    });
    table.implement("cmd_quick_edit_image", [](CommandContext& ctx, const CommandArgs& args) {
        const auto request = args.get<vault_editing::QuickEditImageRequest>("request");
        return run_asset_edit(ctx, [&](const VaultTarget& t, SQLite::Database& db) {
            return vault_editing::quick_edit_image_asset(t.root, db, request);
        });
    });
    table.implement("cmd_derive_pro_image_png", [](CommandContext& ctx, const CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        return run_asset_edit(ctx, [&](const VaultTarget& t, SQLite::Database& db) {
            return EditResult{vault_editing::derive_pro_image_png_asset(t.root, db, asset_id), std::nullopt};
        });
    });
}

}  // namespace brevonix::vault
