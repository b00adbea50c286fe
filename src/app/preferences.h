#pragma once
// The native-side preferences the interface edits, and the overview command it reads most.
#include <optional>
#include <string>

#include "core/dispatcher.h"
#include "vault/overview.h"

namespace brevonix {
class SharedState;
}

namespace brevonix::app {

class WindowShell;

// A partial update: an absent (or null) member leaves its setting as it is.
struct AppPreferencesPatch {
    static constexpr std::string_view kRecordName = "AppPreferencesPatch";
    std::optional<std::string> app_language;
    std::optional<bool> close_to_tray;
    std::optional<std::string> preferred_editor_app;

    template <class F>
    void fields(F& f) {
        f.opt("app_language", app_language);
        f.opt("close_to_tray", close_to_tray);
        f.opt("preferred_editor_app", preferred_editor_app);
    }
};

struct PreferencesUpdate {
    vault::VaultOverviewState overview;
    // Set when `config.json` could not be written: the new values hold in memory only.
    std::optional<std::string> persist_error;
};

// Applies the patch, rewrites `config.json` and builds the overview, all under the write lock.
// Throws AppError when the overview cannot be built (the changes stay in effect).
PreferencesUpdate update_app_preferences(SharedState& state, const AppPreferencesPatch& patch);

// `get_vault_overview`, `cmd_update_app_preferences` and `cmd_open_vault_in_finder`.
void register_app_commands(CommandTable& table);

}  // namespace brevonix::app
