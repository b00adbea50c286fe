#include "shell/gtk/file_dialogs.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "common/text.h"
#include "shell/gtk/callback_guard.h"

namespace brevonix::shell {

namespace {

const codec::json* member(const codec::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

bool flag(const codec::json& options, const char* key) {
    const codec::json* v = member(options, key);
    if (!v) return false;
    if (!v->is_boolean()) throw std::invalid_argument(std::string("options.") + key + " must be a boolean");
    return v->get<bool>();
}

std::optional<std::string> text_member(const codec::json& options, const char* key) {
    const codec::json* v = member(options, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw std::invalid_argument(std::string("options.") + key + " must be a string");
    return v->get<std::string>();
}

// "png" as "*.[pP][nN][gG]": GTK 3 matches patterns with letter case.
std::string any_case_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        if (lower == upper) {
            if (c == '[' || c == ']' || c == '*' || c == '?') pattern += '[';
            pattern += c;
            if (c == '[' || c == ']' || c == '*' || c == '?') pattern += ']';
        } else {
            pattern += '[';
            pattern += lower;
            pattern += upper;
            pattern += ']';
        }
    }
    return pattern;
}

struct Pending {
    GtkFileChooserNative* dialog;
    bool multiple;
    FileDialogDone done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    bool ok = true;
    std::string text = "null";
    try {
        if (response == GTK_RESPONSE_ACCEPT) {
            std::vector<std::string> chosen;
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* f = files; f; f = f->next) chosen.emplace_back(static_cast<const char*>(f->data));
            g_slist_free_full(files, g_free);
            text = file_dialog_answer(chosen, pending->multiple).dump();
        }
    } catch (const std::exception& e) {
        ok = false;
        text = std::string("ShellError: ") + e.what();
    }
    g_object_unref(pending->dialog);
    at_c_boundary("answering the file dialog", [&] { pending->done(ok, std::move(text)); });
}

}  // namespace

codec::json file_dialog_answer(const std::vector<std::string>& chosen, bool multiple) {
    codec::json paths = codec::json::array();
    for (const std::string& path : chosen) {
        if (!text::is_valid_utf8(path))
            throw std::invalid_argument(text::not_utf8_name_message(path));
        paths.push_back(path);
    }
    if (multiple) return paths;
    return paths.empty() ? codec::json(nullptr) : paths[0];
}

FileDialogRequest parse_file_dialog_request(bool save, const codec::json& args) {
    FileDialogRequest r;
    r.save = save;
    const codec::json* options = args.is_object() ? member(args, "options") : nullptr;
    if (!options) return r;
    if (!options->is_object()) throw std::invalid_argument("options must be an object");
    r.directory = !save && flag(*options, "directory");
    r.multiple = !save && flag(*options, "multiple");
    r.title = text_member(*options, "title").value_or("");
    r.default_path = text_member(*options, "defaultPath");
    if (const codec::json* filters = member(*options, "filters")) {
        if (!filters->is_array()) throw std::invalid_argument("options.filters must be a list");
        for (const codec::json& f : *filters) {
            const codec::json* name = f.is_object() ? member(f, "name") : nullptr;
            const codec::json* ext = f.is_object() ? member(f, "extensions") : nullptr;
            if (!name || !name->is_string() || !ext || !ext->is_array())
                throw std::invalid_argument("options.filters entries need a name and a list of extensions");
            FileDialogRequest::Filter filter{name->get<std::string>(), {}};
            for (const codec::json& e : *ext) {
                if (!e.is_string()) throw std::invalid_argument("options.filters extensions must be strings");
                filter.extensions.push_back(e.get<std::string>());
            }
            r.filters.push_back(std::move(filter));
        }
    }
    return r;
}

void show_file_dialog(GtkWindow* parent, const FileDialogRequest& request, FileDialogDone done) {
    GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(), parent, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    for (const auto& f : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(e).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    if (request.default_path && !request.default_path->empty()) {
        std::filesystem::path p(*request.default_path);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            gtk_file_chooser_set_current_folder(chooser, p.c_str());
        } else if (request.save) {
            if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
                gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
        } else if (std::filesystem::exists(p, ec)) {
            gtk_file_chooser_set_filename(chooser, p.c_str());
        }
    }
    auto* pending = new Pending{dialog, request.multiple, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace brevonix::shell
