#include "workbench/commands.h"

#include "commands/command_target.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "db/open.h"
#include "workbench/cutout.h"
#include "workbench/grading.h"
#include "workbench/mask_composite.h"
#include "workbench/recipes.h"
#include "workbench/reference_sheet.h"
#include "workbench/reframe.h"

namespace brevonix::workbench_compose {

using app::CommandArgs;
using app::CommandContext;

namespace {

void announce_asset(CommandContext& ctx, const std::string& asset_id) {
    try {
        ctx.core.shell.emit("vault://assets-updated", codec::json(asset_id));
    } catch (const std::exception&) {
        // the version is stored; the interface finds it when it next reads the gallery
    }
}

// Runs one operation on the current vault with a connection of its own.
template <class Request, class Operation>
auto run_on_vault(CommandContext& ctx, const CommandArgs& args, Operation&& operation) {
    const auto request = args.get<Request>("req");
    const vault::VaultTarget target = vault::copy_vault_target(ctx.core.state);
    db::PooledDb lease = db::lease_vault_db(target.root);
    return operation(target, *lease, request);
}

}  // namespace

void register_workbench_commands(app::CommandTable& table) {
    table.implement("cmd_workbench_cutout_subject", [](CommandContext& ctx, const CommandArgs& args) {
        const auto result = run_on_vault<WorkbenchCutoutRequest>(
            ctx, args, [](const vault::VaultTarget& t, SQLite::Database& db, const WorkbenchCutoutRequest& q) {
                return cutout_asset_subject(t.root, db, q, t.port, t.media_key);
            });
        if (result.derived_asset) announce_asset(ctx, result.derived_asset->item.id);
        return codec::to_ordered(result);
    });
    table.implement("cmd_grade_image_adjustments", [](CommandContext& ctx, const CommandArgs& args) {
        const auto detail = run_on_vault<GradeImageRequest>(
            ctx, args, [](const vault::VaultTarget& t, SQLite::Database& db, const GradeImageRequest& q) {
                return grade_image_adjustments(t.root, db, q, t.port, t.media_key);
            });
        announce_asset(ctx, detail.item.id);
        return codec::to_ordered(detail);
    });
    table.implement("cmd_save_inpaint_mask_composite", [](CommandContext& ctx, const CommandArgs& args) {
        const auto result = run_on_vault<SaveMaskCompositeRequest>(
            ctx, args, [](const vault::VaultTarget& t, SQLite::Database& db, const SaveMaskCompositeRequest& q) {
                return save_inpaint_mask_composite(t.root, db, q, t.port, t.media_key);
            });
        if (result.derived_composite_asset) announce_asset(ctx, result.derived_composite_asset->item.id);
        return codec::to_ordered(result);
    });
    table.implement("cmd_reframe_and_pad_asset", [](CommandContext& ctx, const CommandArgs& args) {
        const auto result = run_on_vault<ReframePadRequest>(
            ctx, args, [](const vault::VaultTarget& t, SQLite::Database& db, const ReframePadRequest& q) {
                return reframe_and_pad_asset(t.root, db, q, t.port, t.media_key);
            });
        announce_asset(ctx, result.derived_asset.item.id);
        return codec::to_ordered(result);
    });
    table.implement("cmd_compose_reference_sheet", [](CommandContext& ctx, const CommandArgs& args) {
        const auto detail = run_on_vault<ComposeReferenceSheetRequest>(
            ctx, args,
            [](const vault::VaultTarget& t, SQLite::Database& db, const ComposeReferenceSheetRequest& q) {
                return compose_reference_sheet(t.root, db, q, t.port, t.media_key);
            });
        announce_asset(ctx, detail.item.id);
        return codec::to_ordered(detail);
    });
    // A draft for the template editor: nothing is stored and nothing announced.
    table.implement("cmd_distill_recipe_from_asset", [](CommandContext& ctx, const CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const vault::VaultTarget target = vault::copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(distill_recipe_from_asset(target.root, *lease, asset_id, target.port, target.media_key));
    });
}

}  // namespace brevonix::workbench_compose
