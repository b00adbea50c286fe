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

// The interface's answer for the chosen paths: the list with `multiple`, else the first path,
// or null when nothing was chosen. The interface holds paths as text: a name that is not valid
// UTF-8 cannot reach it unchanged and is refused with std::invalid_argument naming it.
codec::json file_dialog_answer(const std::vector<std::string>& chosen, bool multiple);

// Called once with the dialog's outcome: ok with the answer as JSON text (null when
// cancelled), or not ok with the error text for the page.
using FileDialogDone = std::function<void(bool ok, std::string text)>;

// Shows the chooser over `parent` and calls `done` once it is answered.
void show_file_dialog(GtkWindow* parent, const FileDialogRequest& request, FileDialogDone done);

}  // namespace brevonix::shell
