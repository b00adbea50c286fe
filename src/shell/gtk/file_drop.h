#pragma once
// Files dragged onto the window from other programs: the shell takes these drags from the web
// view and reports them to the interface as four events, "window://file-drag-enter", "-over",
// "-leave" and "window://file-drop", each with the pointer's {x, y} in the view (CSS pixels);
// the drop also carries the files' `paths`. Drags that start inside the page (cards dragged
// onto the sidebar) stay the page's own.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::shell {

inline constexpr std::string_view kFileDragEnterEvent = "window://file-drag-enter";
inline constexpr std::string_view kFileDragOverEvent = "window://file-drag-over";
inline constexpr std::string_view kFileDragLeaveEvent = "window://file-drag-leave";
inline constexpr std::string_view kFileDropEvent = "window://file-drop";

// The local paths among the URIs of a dropped "text/uri-list" (other URIs are left out).
std::vector<std::string> local_paths_of_uris(const std::vector<std::string>& uris);

class FileDrop {
public:
    using Emit = std::function<void(std::string_view event, codec::json payload)>;

    FileDrop(GtkWidget* view, Emit emit);
    ~FileDrop();
    FileDrop(const FileDrop&) = delete;
    FileDrop& operator=(const FileDrop&) = delete;

private:
    static gboolean on_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
    static void on_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
    static gboolean on_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
    static void on_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info, guint time,
                        gpointer self);
    static gboolean finish_leave(gpointer self);

    void track(gint x, gint y);
    gboolean motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time);
    gboolean drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time);
    bool is_file_drag(GtkWidget* view, GdkDragContext* context) const;
    codec::json position() const;

    GtkWidget* view_;
    Emit emit_;
    std::vector<gulong> handlers_;
    bool active_ = false;
    bool awaiting_data_ = false;
    guint pending_leave_ = 0;
    int x_ = 0, y_ = 0;
};

}  // namespace brevonix::shell
