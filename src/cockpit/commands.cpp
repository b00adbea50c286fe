#include "cockpit/commands.h"

#include "cockpit/assistant_execute.h"
#include "cockpit/assistant_plan.h"
#include "cockpit/cockpit_summary.h"
#include "commands/command_target.h"
#include "common/ids.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "db/open.h"
#include "vault/overview.h"
#include "workbench/recipes.h"

namespace brevonix::cockpit_triage {

using app::CommandArgs;
using app::CommandContext;
using codec::ojson;

void register_cockpit_commands(app::CommandTable& table) {
    table.implement("cmd_get_workspace_cockpit", [](CommandContext& ctx, const CommandArgs&) {
        const vault::VaultTarget target = vault::copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(
            build_workspace_cockpit_summary(target.root, *lease, target.port, target.media_key, vault::now_ms()));
    });

    table.implement("cmd_preview_assistant_batch_plan", [](CommandContext& ctx, const CommandArgs& args) {
        const auto request = args.get<AssistantPreviewRequest>("req");
        const vault::VaultTarget target = vault::copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(
            preview_assistant_batch_plan(target.root, *lease, request, target.port, target.media_key, vault::now_ms()));
    });

    table.implement("cmd_execute_assistant_batch_plan", [](CommandContext& ctx, const CommandArgs& args) {
        const auto actions = args.get<std::vector<AssistantPlanAction>>("actions");
        const vault::VaultTarget target = vault::copy_vault_target(ctx.core.state);
        AssistantExecution done;
        {
            db::PooledDb lease = db::lease_vault_db(target.root);
            SQLite::Database& db = *lease;
            done = execute_assistant_batch_plan(
                target.root, db, actions, target.port, target.media_key,
                [&](const std::string& id) {
                    return workbench_compose::distill_recipe_from_asset(target.root, db, id, target.port,
                                                                        target.media_key);
                });
        }
        ojson overview = ctx.core.state.write([&](SharedCoreState& s) {
            if (done.entry) s.undo_history.push(std::move(*done.entry));
            return codec::to_ordered(vault::build_overview(s));
        });
        try {
            ctx.core.shell.emit("vault://assets-updated", codec::json(""));
        } catch (const std::exception&) {
            // the views re-read on their next refresh
        }
        ojson pair = ojson::array();
        pair.push_back(codec::to_ordered(done.report));
        pair.push_back(std::move(overview));
        return pair;
    });
}

}  // namespace brevonix::cockpit_triage
