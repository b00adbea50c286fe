#pragma once
// Renders the menu model into GTK menus.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_menu.h"

namespace brevonix::shell {

struct MenuActions {
    std::function<void(const std::string& id)> on_item;
    std::function<void(app_menu::StandardItem)> on_standard;
};

// "CmdOrCtrl+Shift+N" as a GTK key and modifiers; none when the text names no key.
std::optional<std::pair<guint, GdkModifierType>> parse_accelerator(std::string_view accelerator);

// Whether an item's shortcut is bound by the window. Most shortcuts belong to the page, which
// binds them itself; a window accelerator would take the key before the page sees it (and
// Ctrl+C, V, A and Z must reach editable fields). The menu still shows every shortcut.
bool accelerator_bound_natively(std::string_view id);

// Appends `items` to `shell` (a menu bar or a menu). `actions` must outlive the widgets;
// `accel` receives the natively bound shortcuts and may be null (tray).
void fill_menu_shell(GtkMenuShell* shell, const std::vector<app_menu::MenuItem>& items, const MenuActions* actions,
                     GtkAccelGroup* accel);

// The id an item built here answers with, or empty.
std::string menu_item_id(GtkWidget* item);

}  // namespace brevonix::shell
