#pragma once
// The tray indicator: an icon with a menu (the indicator protocol has no click events, so the
// menu's first item brings the window back) and a title that serves as its tooltip.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/app_menu.h"
#include "shell/gtk/native_menus.h"

struct _AppIndicator;  // the indicator library's own type, kept out of this header

namespace brevonix::shell {

class TrayIcon {
public:
    // The process's one indicator, created on first use and kept until the process ends (the
    // indicator library's timers outlive an unref). `icon_dir` receives the icon image the
    // indicator service reads; when it cannot be written the indicator shows without one.
    static TrayIcon& for_process(const std::filesystem::path& icon_dir);

    // Shows the indicator, its menu answering to `actions`; detach() empties and hides it.
    void attach(const MenuActions* actions);
    void detach();

    void set_menu(const std::vector<app_menu::MenuItem>& items);
    void set_tooltip(const std::string& text);
    GtkWidget* menu() const { return menu_; }
    const std::string& tooltip() const { return tooltip_; }
    // False when the session has no tray host: the menu is kept, nothing is shown.
    bool shown() const { return indicator_ != nullptr; }

private:
    explicit TrayIcon(const std::filesystem::path& icon_dir);
    void clear_menu();

    ::_AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    std::string tooltip_;
    const MenuActions* actions_ = nullptr;
};

}  // namespace brevonix::shell
