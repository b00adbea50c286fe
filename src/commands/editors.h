#pragma once
// Opening an asset in an external editor: the file the editor gets, the editor started on
// it, and the watch that takes every save back as the next version.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "services/editor_watch.h"
#include "services/editors.h"

namespace brevonix::app {
class CommandTable;
class EventSink;
}  // namespace brevonix::app
namespace brevonix::platform {
class Desktop;
}

namespace brevonix::vault {

struct EditorCheckout {
    std::filesystem::path vault_root;
    std::string asset_id;
    std::optional<std::string> editor_app;
    std::optional<std::string> editor_name;
};

struct EditorEnvironment {
    editors::EditorWatchRegistry& registry;
    app::EventSink& events;
    platform::Desktop& desktop;
    const std::vector<editors::DetectedEditor>& detected;
    editors::EditorWatchTiming timing{};
};

// Prepares the file (the asset's layered source document, or the lineage's working copy
// under "projects-src"), starts the editor on it and watches its folder. Gives the file's
// path. Throws AppError with the user's message.
std::string checkout_and_watch(const EditorCheckout& checkout, EditorEnvironment& env);

// Implements cmd_open_in_editor.
void register_editor_commands(app::CommandTable& table);

}  // namespace brevonix::vault
