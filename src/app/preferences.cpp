#include "app/preferences.h"

#include <fmt/format.h>

#include "common/errors.h"
#include "common/language.h"
#include "common/text.h"
#include "core/app_menu.h"
#include "core/core_services.h"
#include "core/shared_state.h"
#include "platform/desktop.h"

namespace brevonix::app {

PreferencesUpdate update_app_preferences(SharedState& state, const AppPreferencesPatch& patch) {
    return state.write([&](SharedCoreState& s) {
        if (patch.app_language) s.app_language = app_menu::normalize_language(*patch.app_language);
        if (patch.close_to_tray) s.close_to_tray = *patch.close_to_tray;
        if (patch.preferred_editor_app) {
            std::string trimmed(text::trim(*patch.preferred_editor_app));
            if (trimmed.empty())
                s.preferred_editor_app.reset();
            else
                s.preferred_editor_app = std::move(trimmed);
        }
        PreferencesUpdate update;
        update.persist_error = persist_app_config(s);
        update.overview = vault::build_overview(s);
        return update;
    });
}

void register_app_commands(CommandTable& table) {
    table.implement("get_vault_overview", [](CommandContext& ctx, const CommandArgs&) {
        // The read lock stays held for the whole build, so the overview is one consistent picture.
        return ctx.core.state.read(
            [](const SharedCoreState& s) { return codec::to_ordered(vault::build_overview(s)); });
    });
    table.implement("cmd_update_app_preferences", [](CommandContext& ctx, const CommandArgs& args) {
        PreferencesUpdate update = update_app_preferences(ctx.core.state, args.get<AppPreferencesPatch>("patch"));
        app_menu::sync_native_menus(ctx.core.shell, ctx.core.state);
        // Saving is this command's purpose: a settings file that could not be written is an error
        // (the change holds until the program ends, but would not survive a restart).
        if (update.persist_error) throw AppError(fmt::format("Failed to save preferences: {}", *update.persist_error));
        return codec::to_ordered(update.overview);
    });
    table.implement("cmd_open_vault_in_finder", [](CommandContext& ctx, const CommandArgs&) {
        auto root = ctx.core.state.read([](const SharedCoreState& s) { return s.vault_root; });
        if (!root) throw AppError("尚未打开资产库");
        try {
            ctx.core.desktop.open_path(*root);
        } catch (const std::exception& e) {
            throw AppError(e.what());
        }
        return codec::ojson();
    });
}

}  // namespace brevonix::app
