#pragma once
// The interface's two shell requests for file dialogs ("shell:open_file_dialog",
// "shell:save_file_dialog"), shown with the desktop's native file chooser.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::shell {

struct FileDialogRequest {
    struct Filter {
        std::string name;
        std::vector<std::string> extensions;
    };
    bool save = false;
    bool directory = false;
    bool multiple = false;
    std::string title;
    std::vector<Filter> filters;
    std::optional<std::string> default_path;
};

// Reads {options: {directory?, multiple?, title?, filters?, defaultPath?}}; a missing or null
// `options` means defaults. Throws std::invalid_argument naming the faulty member.
FileDialogRequest parse_file_dialog_request(bool save, const codec::json& args);

// Shows the chooser over `parent` and calls `done` once with the answer: a path, a list of
// paths (open with `multiple`) or null when cancelled.
void show_file_dialog(GtkWindow* parent, const FileDialogRequest& request, std::function<void(codec::json)> done);

}  // namespace brevonix::shell
