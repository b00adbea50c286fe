#include "shell/gtk/tray_icon.h"

#include <libayatana-appindicator/app-indicator.h>

#include <fstream>
#include <system_error>

namespace brevonix::shell {

namespace {

constexpr const char* kIconName = "brevonix-tray";
constexpr const char* kIconResource = "/app/brevonix/icons/brevonix-tray.png";

// The indicator service reads icons from files: the image carried in the program is written
// to the session's runtime folder. False when it cannot be.
bool write_icon(const std::filesystem::path& dir) {
    GBytes* bytes = g_resources_lookup_data(kIconResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) return false;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::ofstream out(dir / (std::string(kIconName) + ".png"), std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    bool ok = static_cast<bool>(out);
    g_bytes_unref(bytes);
    return ok && !ec;
}

// Whether the session runs a tray host (a StatusNotifier watcher). Without one the indicator
// library falls back to an XEmbed status icon, a path that reads freed memory here; the menu is
// still kept so that the tray appears complete once a host exists at the next start.
bool tray_host_running() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
        nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

}  // namespace

TrayIcon& TrayIcon::for_process(const std::filesystem::path& icon_dir) {
    static TrayIcon* tray = new TrayIcon(icon_dir);
    return *tray;
}

TrayIcon::TrayIcon(const std::filesystem::path& icon_dir) {
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    if (!tray_host_running()) return;
    bool has_icon = write_icon(icon_dir);
    indicator_ = app_indicator_new("brevonix", has_icon ? kIconName : "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (has_icon) app_indicator_set_icon_theme_path(indicator_, icon_dir.c_str());
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
}

void TrayIcon::attach(const MenuActions* actions) {
    actions_ = actions;
    if (indicator_) app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

void TrayIcon::detach() {
    clear_menu();
    actions_ = nullptr;
    if (indicator_) app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
}

void TrayIcon::clear_menu() {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
    for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
}

void TrayIcon::set_menu(const std::vector<app_menu::MenuItem>& items) {
    // The indicator keeps one menu object; its content is replaced whole.
    clear_menu();
    if (!actions_) return;
    fill_menu_shell(GTK_MENU_SHELL(menu_), items, actions_, nullptr);
    gtk_widget_show_all(menu_);
}

void TrayIcon::set_tooltip(const std::string& text) {
    tooltip_ = text;
    if (indicator_) app_indicator_set_title(indicator_, text.c_str());
}

}  // namespace brevonix::shell
