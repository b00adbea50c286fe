/*
 * Fills the command table with handlers that list plug-ins, switch one on or off, store the
 * selected assets and return the logs. They work on the shared state inside a read or write
 * callback, and the reply is built from what the callback returned, or is null for the selection.
 */
#include "plugins/commands.h"

#include <algorithm>

#include "core/app_menu.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "plugins/catalog.h"
#include "plugins/cli_actions.h"
#include "plugins/registry.h"

namespace brevonix::plugins {

void register_plugin_commands(app::CommandTable& table) {
    table.implement("cmd_list_plugins", [](app::CommandContext& ctx, const app::CommandArgs&) {
        return codec::to_ordered(ctx.core.state.write([](SharedCoreState& s) { return refresh_plugin_catalog_locked(s); }));
    });
    table.implement("cmd_set_plugin_enabled", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto plugin_id = args.get<std::string>("pluginId");
        const bool enabled = args.get<bool>("enabled");
        std::optional<std::string> unsaved;
        auto records = ctx.core.state.write([&](SharedCoreState& s) {
            PluginRuntimeState& rt = s.plugin_runtime;
            auto& disabled = rt.registry.disabled_ids;
            // Removing the id before possibly adding it back keeps it in the list at most once:
            // disabling a plug-in twice leaves one entry.
            disabled.erase(std::remove(disabled.begin(), disabled.end(), plugin_id), disabled.end());
            if (!enabled) disabled.push_back(plugin_id);
            // The choice holds for this run even when the file cannot be written; the caller
            // learns that it will not hold after a restart.
            unsaved = save_registry_logged(rt, plugin_id);
            rt.push_log(plugin_id, "info", enabled ? "插件已启用" : "插件已停用");
            return refresh_plugin_catalog_locked(s);
        });
        // Runs after the write callback has returned, since it is handed the state object itself,
        // and before the throw below, so the menus are synced even when saving failed.
        app_menu::sync_native_menus(ctx.core.shell, ctx.core.state);
        throw_if_registry_unsaved(unsaved);
        return codec::to_ordered(records);
    });
    table.implement("cmd_sync_plugin_selection", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        auto ids = args.get<std::vector<std::string>>("assetIds");
        // Ids past the limit are dropped from the end without an error.
        if (ids.size() > kMaxSelectedAssets) ids.resize(kMaxSelectedAssets);
        ctx.core.state.write([&](SharedCoreState& s) { s.plugin_runtime.selected_asset_ids = std::move(ids); });
        return codec::ojson(nullptr);
    });
    table.implement("cmd_get_plugin_logs", [](app::CommandContext& ctx, const app::CommandArgs&) {
        auto logs = ctx.core.state.read([](const SharedCoreState& s) {
            // Copied inside the callback, so the conversion below works on entries that later log
            // writes cannot change.
            return std::vector<PluginLogEntry>(s.plugin_runtime.logs.begin(), s.plugin_runtime.logs.end());
        });
        return codec::to_ordered(logs);
    });
    register_cli_commands(table);
}

}  // namespace brevonix::plugins
