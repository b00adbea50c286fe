#include "shell/gtk/native_menus.h"

#include <glib.h>

#include "common/text.h"
#include "shell/gtk/callback_guard.h"

namespace brevonix::shell {

namespace {

constexpr const char* kIdKey = "brevonix-menu-id";
constexpr const char* kStandardKey = "brevonix-menu-standard";

// GTK's own translations name the items the platform provides.
const char* gtk_text(const char* msgid) { return g_dgettext("gtk30", msgid); }

struct StandardLook {
    const char* label;
    const char* accelerator;  // shown only: the page performs these keys itself
};

StandardLook standard_look(app_menu::StandardItem item) {
    using S = app_menu::StandardItem;
    switch (item) {
    case S::Cut: return {gtk_text("Cu_t"), "CmdOrCtrl+X"};
    case S::Copy: return {gtk_text("_Copy"), "CmdOrCtrl+C"};
    case S::Paste: return {gtk_text("_Paste"), "CmdOrCtrl+V"};
    case S::SelectAll: return {gtk_text("Select _All"), "CmdOrCtrl+A"};
    case S::Minimize: return {gtk_text("Minimize"), ""};
    case S::Maximize: return {gtk_text("Maximize"), ""};
    default: return {nullptr, ""};
    }
}

void show_accelerator(GtkWidget* item, std::string_view accelerator) {
    auto key = parse_accelerator(accelerator);
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    if (key && GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key->first, key->second);
}

void on_activate(GtkMenuItem* item, gpointer data) {
    const auto* actions = static_cast<const MenuActions*>(data);
    at_c_boundary("a menu item", [&] {
        if (auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey))) {
            if (actions->on_item) actions->on_item(id);
            return;
        }
        gpointer standard = g_object_get_data(G_OBJECT(item), kStandardKey);
        if (standard && actions->on_standard)
            actions->on_standard(static_cast<app_menu::StandardItem>(GPOINTER_TO_INT(standard) - 1));
    });
}

}  // namespace

std::optional<std::pair<guint, GdkModifierType>> parse_accelerator(std::string_view accelerator) {
    if (accelerator.empty()) return std::nullopt;
    unsigned mods = 0;
    std::string_view rest = accelerator;
    for (;;) {
        auto plus = rest.find('+');
        // A trailing "+" is the key itself ("CmdOrCtrl++").
        if (plus == std::string_view::npos || plus + 1 == rest.size()) break;
        std::string_view mod = rest.substr(0, plus);
        if (mod == "CmdOrCtrl" || mod == "CommandOrControl" || mod == "Ctrl" || mod == "Control")
            mods |= GDK_CONTROL_MASK;
        else if (mod == "Shift")
            mods |= GDK_SHIFT_MASK;
        else if (mod == "Alt" || mod == "Option")
            mods |= GDK_MOD1_MASK;
        else
            return std::nullopt;
        rest.remove_prefix(plus + 1);
    }
    std::size_t pos = 0;
    char32_t cp = text::next_code_point(rest, pos);
    if (pos != rest.size()) return std::nullopt;
    guint key = gdk_unicode_to_keyval(cp);
    key = gdk_keyval_to_lower(key);
    if (key == 0) return std::nullopt;
    return std::make_pair(key, static_cast<GdkModifierType>(mods));
}

bool accelerator_bound_natively(std::string_view id) { return id == "menu:file:import_files" || id == "menu:app:quit"; }

void fill_menu_shell(GtkMenuShell* shell, const std::vector<app_menu::MenuItem>& items, const MenuActions* actions,
                     GtkAccelGroup* accel) {
    using K = app_menu::MenuItem::Kind;
    for (const app_menu::MenuItem& m : items) {
        GtkWidget* w = nullptr;
        switch (m.kind) {
        case K::Separator:
            w = gtk_separator_menu_item_new();
            break;
        case K::Submenu: {
            w = gtk_menu_item_new_with_label(m.label.c_str());
            GtkWidget* sub = gtk_menu_new();
            if (accel) gtk_menu_set_accel_group(GTK_MENU(sub), accel);
            fill_menu_shell(GTK_MENU_SHELL(sub), m.items, actions, accel);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
            break;
        }
        case K::Standard: {
            StandardLook look = standard_look(m.standard);
            if (!look.label) continue;  // an item this desktop has no counterpart for
            w = gtk_menu_item_new_with_mnemonic(look.label);
            show_accelerator(w, look.accelerator);
            g_object_set_data(G_OBJECT(w), kStandardKey, GINT_TO_POINTER(static_cast<int>(m.standard) + 1));
            g_signal_connect(w, "activate", G_CALLBACK(on_activate), const_cast<MenuActions*>(actions));
            break;
        }
        case K::Action:
        case K::Check: {
            if (m.kind == K::Check) {
                w = gtk_check_menu_item_new_with_label(m.label.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), m.checked);
            } else {
                w = gtk_menu_item_new_with_label(m.label.c_str());
            }
            gtk_widget_set_sensitive(w, m.enabled);
            auto key = parse_accelerator(m.accelerator);
            if (key && accel && accelerator_bound_natively(m.id))
                gtk_widget_add_accelerator(w, "activate", accel, key->first, key->second, GTK_ACCEL_VISIBLE);
            else if (key)
                show_accelerator(w, m.accelerator);
            g_object_set_data_full(G_OBJECT(w), kIdKey, g_strdup(m.id.c_str()), g_free);
            // Connected after the check state is set, so that only the user's click reports.
            g_signal_connect(w, "activate", G_CALLBACK(on_activate), const_cast<MenuActions*>(actions));
            break;
        }
        }
        gtk_menu_shell_append(shell, w);
    }
}

std::string menu_item_id(GtkWidget* item) {
    auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
    return id ? id : "";
}

}  // namespace brevonix::shell
