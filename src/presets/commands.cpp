#include "presets/commands.h"

#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "presets/preset_runner.h"
#include "presets/preset_store.h"

namespace brevonix::workflow_presets {

using app::CommandArgs;
using app::CommandContext;

namespace {

std::filesystem::path config_dir_of(CommandContext& ctx) {
    return ctx.core.state.read([](const SharedCoreState& s) { return s.config_dir; });
}

// What a run takes from the shared state, copied under the read lock.
PresetRunContext run_context_of(CommandContext& ctx) {
    PresetRunContext run;
    run.events = &ctx.core.shell;
    ctx.core.state.read([&](const SharedCoreState& s) {
        if (!s.vault_root)
            throw AppError(StructuredError::make(BrevonixErrorCode::VaultNotConfigured,
                                                 "当前尚未打开本地资产库（Vault），请先选择或创建资产库文件夹")
                               .with_action("switch_vault")
                               .with_next("Ask the user to open or select a Vault folder in Brevonix Desktop."));
        run.vault_root = *s.vault_root;
        run.config_dir = s.config_dir;
        run.port = s.rpc_port;
        run.media_key = s.internal_media_key;
        models::StudioBrandingConfig branding{s.studio_branding_enabled, s.studio_brand_name,   s.studio_brand_tagline,
                                              s.studio_accent_hex,       s.studio_contact_info, s.studio_show_vex_badge,
                                              s.studio_logo_data_url};
        if (branding.brand_name || branding.brand_tagline || branding.accent_hex || branding.contact_info ||
            branding.show_vex_badge || branding.logo_data_url)
            run.branding = std::move(branding);
    });
    return run;
}

}  // namespace

void register_preset_commands(app::CommandTable& table) {
    table.implement("cmd_list_workflow_presets", [](CommandContext& ctx, const CommandArgs&) {
        return codec::to_ordered(load_workflow_presets(config_dir_of(ctx)));
    });
    table.implement("cmd_save_workflow_presets", [](CommandContext& ctx, const CommandArgs& args) {
        const auto presets = args.get<std::vector<WorkflowPreset>>("presets");
        const auto dir = config_dir_of(ctx);
        save_workflow_presets(dir, presets);
        return codec::to_ordered(load_workflow_presets(dir));
    });
    table.implement("cmd_list_preset_step_catalog",
                    [](CommandContext&, const CommandArgs&) { return codec::to_ordered(step_catalog()); });
    table.implement("cmd_run_workflow_preset", [](CommandContext& ctx, const CommandArgs& args) {
        const auto request = args.get<WorkflowPresetRunRequest>("request");
        const PresetRunContext run = run_context_of(ctx);
        PresetRunOutcome outcome = execute_workflow_preset(run, request);
        if (!outcome.undo_entries.empty())
            ctx.core.state.write([&](SharedCoreState& s) {
                for (auto& entry : outcome.undo_entries) s.undo_history.push(std::move(entry));
            });
        if (!outcome.report.is_trial) {
            try {
                ctx.core.shell.emit("vault://assets-updated", codec::json("preset_executed"));
            } catch (const std::exception&) {
                // the run is done; the interface re-reads when it next refreshes
            }
        }
        return codec::to_ordered(outcome.report);
    });
    table.implement("cmd_cancel_preset_run", [](CommandContext&, const CommandArgs& args) {
        return codec::ojson(cancel_preset_run(args.get<std::string>("runId")));
    });
}

}  // namespace brevonix::workflow_presets
