#include "shell/gtk/clipboard_writer.h"

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/gtk_shell_internal.h"

namespace brevonix::shell {

namespace {

constexpr auto kHandOverTimeout = std::chrono::seconds(5);

enum TargetInfo : guint { kOfferText = 1, kOfferHtml, kOfferUriList, kOfferGnomeFiles };

// What the clipboard serves until another owner takes it; GTK frees it through clear_offer.
struct Offer {
    std::string text;
    std::string html;
    std::vector<std::string> uris;
};

void serve_offer(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    const auto& offer = *static_cast<const Offer*>(data);
    switch (info) {
        case kOfferText:
            gtk_selection_data_set_text(selection, offer.text.c_str(), static_cast<gint>(offer.text.size()));
            break;
        case kOfferHtml:
            gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                                   reinterpret_cast<const guchar*>(offer.html.data()),
                                   static_cast<gint>(offer.html.size()));
            break;
        case kOfferUriList: {
            std::vector<gchar*> list;
            for (const auto& uri : offer.uris) list.push_back(const_cast<gchar*>(uri.c_str()));
            list.push_back(nullptr);
            gtk_selection_data_set_uris(selection, list.data());
            break;
        }
        case kOfferGnomeFiles: {
            // The file managers' own form: the operation, then one URI a line.
            std::string body = "copy";
            for (const auto& uri : offer.uris) body += "\n" + uri;
            gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                                   reinterpret_cast<const guchar*>(body.data()), static_cast<gint>(body.size()));
            break;
        }
        default:
            break;
    }
}

void clear_offer(GtkClipboard*, gpointer data) { delete static_cast<Offer*>(data); }

// Takes the clipboard with `offer`; false when GTK refuses. On the GTK thread only.
bool take_clipboard(GtkClipboard* clipboard, std::unique_ptr<Offer> offer) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, kOfferText);
    gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kOfferHtml);
    if (!offer->uris.empty()) {
        gtk_target_list_add_uri_targets(list, kOfferUriList);
        gtk_target_list_add(list, gdk_atom_intern_static_string("x-special/gnome-copied-files"), 0, kOfferGnomeFiles);
    }
    gint count = 0;
    GtkTargetEntry* table = gtk_target_table_new_from_list(list, &count);
    Offer* held = offer.release();
    const gboolean taken = gtk_clipboard_set_with_data(clipboard, table, static_cast<guint>(count), serve_offer,
                                                       clear_offer, held);
    if (!taken) delete held;
    else gtk_clipboard_set_can_store(clipboard, nullptr, 0);  // kept by the session's manager after exit
    gtk_target_table_free(table, count);
    gtk_target_list_unref(list);
    return taken != FALSE;
}

class GtkCompoundClipboardWriter final : public platform::CompoundClipboardWriter {
public:
    GtkCompoundClipboardWriter()
        : clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)), gtk_thread_(std::this_thread::get_id()) {}

    void write_entry(const platform::CompoundClipboardEntry& entry) override {
        auto offer = std::make_unique<Offer>();
        offer->text = entry.plain_text;
        offer->html = entry.html;
        for (const auto& file : entry.files) {
            GError* error = nullptr;
            gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
            if (!uri) {
                std::string why = error ? error->message : "the file has no URI";
                if (error) g_error_free(error);
                throw platform::ClipboardToolError(why);
            }
            offer->uris.emplace_back(uri);
            g_free(uri);
        }

        bool taken = false;
        if (std::this_thread::get_id() == gtk_thread_) {
            taken = take_clipboard(clipboard_, std::move(offer));
        } else {
            // GTK's clipboard belongs to the window's thread: the entry is handed over there.
            auto promise = std::make_shared<std::promise<bool>>();
            auto answer = promise->get_future();
            post_to_gtk([clipboard = clipboard_, promise, held = std::shared_ptr<Offer>(offer.release())]() mutable {
                promise->set_value(take_clipboard(clipboard, std::make_unique<Offer>(std::move(*held))));
            });
            if (answer.wait_for(kHandOverTimeout) != std::future_status::ready)
                throw platform::ClipboardStartError("the window did not answer");
            taken = answer.get();
        }
        if (!taken) throw platform::ClipboardToolError("the clipboard refused the entry");
    }

private:
    GtkClipboard* clipboard_;
    std::thread::id gtk_thread_;
};

}  // namespace

std::shared_ptr<platform::CompoundClipboardWriter> make_gtk_clipboard_writer() {
    return std::make_shared<GtkCompoundClipboardWriter>();
}

}  // namespace brevonix::shell
