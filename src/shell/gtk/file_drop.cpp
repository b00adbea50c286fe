#include "shell/gtk/file_drop.h"

#include "common/text.h"
#include "shell/gtk/callback_guard.h"

namespace brevonix::shell {

namespace {
GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }
}  // namespace

std::vector<std::string> local_paths_of_uris(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const std::string& uri : uris) {
        gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        if (!path) continue;
        paths.emplace_back(path);
        g_free(path);
    }
    return paths;
}

FileDrop::FileDrop(GtkWidget* view, Emit emit) : view_(view), emit_(std::move(emit)) {
    // Connected before the view's own handlers: answering TRUE keeps a file drag from the page.
    handlers_.push_back(g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), this));
    handlers_.push_back(g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), this));
    handlers_.push_back(g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this));
    handlers_.push_back(g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), this));
}

FileDrop::~FileDrop() {
    if (pending_leave_) g_source_remove(pending_leave_);
    for (gulong h : handlers_) g_signal_handler_disconnect(view_, h);
}

bool FileDrop::is_file_drag(GtkWidget*, GdkDragContext* context) const {
    // A drag that started in this program is the page's own (its source is the view itself).
    if (gtk_drag_get_source_widget(context)) return false;
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    return false;
}

codec::json FileDrop::position() const { return codec::json{{"x", x_}, {"y", y_}}; }

gboolean FileDrop::on_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    gboolean handled = FALSE;
    at_c_boundary("a file drag", [&] { handled = static_cast<FileDrop*>(data)->motion(view, context, x, y, time); });
    return handled;
}

// The drag is still over the view: a leave waiting to be reported is taken back.
void FileDrop::track(gint x, gint y) {
    if (pending_leave_) {
        g_source_remove(pending_leave_);
        pending_leave_ = 0;
    }
    x_ = x;
    y_ = y;
}

gboolean FileDrop::motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time) {
    if (!is_file_drag(view, context)) return FALSE;
    track(x, y);
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    if (!active_) {
        active_ = true;
        emit_(kFileDragEnterEvent, codec::json{{"position", position()}});
    }
    emit_(kFileDragOverEvent, codec::json{{"position", position()}});
    return TRUE;
}

void FileDrop::on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* self = static_cast<FileDrop*>(data);
    if (!self->active_ || self->pending_leave_) return;
    // GTK reports a leave right before every drop: only a leave that no drop follows counts.
    self->pending_leave_ = g_idle_add(finish_leave, self);
}

gboolean FileDrop::finish_leave(gpointer data) {
    auto* self = static_cast<FileDrop*>(data);
    self->pending_leave_ = 0;
    if (self->active_ && !self->awaiting_data_) {
        self->active_ = false;
        at_c_boundary("a file drag", [&] { self->emit_(kFileDragLeaveEvent, codec::json{{"position", self->position()}}); });
    }
    return G_SOURCE_REMOVE;
}

gboolean FileDrop::on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    gboolean handled = FALSE;
    at_c_boundary("a file drop", [&] { handled = static_cast<FileDrop*>(data)->drop(view, context, x, y, time); });
    return handled;
}

gboolean FileDrop::drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time) {
    if (!is_file_drag(view, context)) return FALSE;
    track(x, y);
    awaiting_data_ = true;
    gtk_drag_get_data(view, context, uri_list_atom(), time);
    return TRUE;
}

void FileDrop::on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                       guint time, gpointer data) {
    auto* self = static_cast<FileDrop*>(data);
    if (!self->awaiting_data_) return;
    g_signal_stop_emission_by_name(view, "drag-data-received");
    self->awaiting_data_ = false;
    self->active_ = false;
    bool finished = false;
    at_c_boundary("a file drop", [&] {
        std::vector<std::string> uris;
        if (gchar** list = gtk_selection_data_get_uris(selection)) {
            for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
            g_strfreev(list);
        }
        codec::json paths = codec::json::array();
        for (auto& p : local_paths_of_uris(uris))
            if (text::is_valid_utf8(p)) paths.push_back(std::move(p));  // JSON carries UTF-8 paths only
        gtk_drag_finish(context, TRUE, FALSE, time);
        finished = true;
        self->emit_(kFileDropEvent, codec::json{{"paths", std::move(paths)}, {"position", self->position()}});
    });
    // The source waits for an answer either way.
    if (!finished) gtk_drag_finish(context, FALSE, FALSE, time);
}

}  // namespace brevonix::shell
