#pragma once
// The native menus as plain data: the application menu and the tray menu are built from a
// `MenuSnapshot` copied out of the shared state, then handed to the window shell, which
// renders them. Activations come back as item ids through `dispatch_menu_event`.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevonix {
struct SharedCoreState;
class SharedState;
}  // namespace brevonix
namespace brevonix::app {
class WindowShell;
}

namespace brevonix::app_menu {

struct MenuSnapshot {
    std::string language = "zh-CN";
    std::vector<std::string> recent_vaults;
    // (plug-in id, plug-in name), sorted by name.
    std::vector<std::pair<std::string, std::string>> plugin_windows;
    std::optional<std::string> current_vault;
    bool always_on_top = false;

    bool operator==(const MenuSnapshot&) const = default;
};

// Items the platform performs itself; the program gives them no id and no label.
enum class StandardItem { Services, Hide, HideOthers, ShowAll, Cut, Copy, Paste, SelectAll, Minimize, Maximize };

struct MenuItem {
    enum class Kind { Action, Check, Separator, Submenu, Standard };
    Kind kind = Kind::Action;
    std::string id;           // Action and Check
    std::string label;        // Action, Check and Submenu
    std::string accelerator;  // "CmdOrCtrl+Shift+N" notation; empty for none
    bool enabled = true;
    bool checked = false;     // Check
    StandardItem standard = StandardItem::Cut;
    std::vector<MenuItem> items;  // Submenu

    bool operator==(const MenuItem&) const = default;
};

// The eight submenus of the application menu, in order.
std::vector<MenuItem> build_native_app_menu(const MenuSnapshot& snapshot);
// The items of the tray menu, top to bottom.
std::vector<MenuItem> build_tray_menu(const MenuSnapshot& snapshot);

// Drops the standard items that only macOS has (Services, Hide, Hide Others, Show All) and the
// separators that would then stand next to each other or at either end of a menu.
std::vector<MenuItem> without_macos_only_items(std::vector<MenuItem> items);

std::string tray_tooltip(std::string_view language);
std::string main_window_title(std::string_view language);

// The snapshot of the state; the caller holds the state's lock.
MenuSnapshot build_menu_snapshot_locked(const SharedCoreState& state);

// Brings the main window back: show, unminimise, focus.
void show_and_focus_main_window(app::WindowShell& shell);

// Pins the main window above other windows (or releases it), records the flag in the state and
// rebuilds the menus, whose check items show it: the command `cmd_set_window_always_on_top` and
// the menus' keep-on-top item both come here. Throws AppError with the window's refusal.
void set_window_always_on_top(app::WindowShell& shell, SharedState& state, bool pinned);

// Quit, show and the window's keep-on-top item are handled here; any other id shows the window
// and is sent to the interface as "menu://action" with {"action": id}. The keep-on-top item
// pins or releases the window exactly as `cmd_set_window_always_on_top` does.
void dispatch_menu_event(app::WindowShell& shell, SharedState& state, std::string_view id);

// Rebuilds both menus, the tray tooltip and the window title from the state. Call it after
// a change the menus show (vault switch, language, pinning, plug-ins), never while holding the
// state's lock. Safe from any thread; the shell applies the change on its own thread.
void sync_native_menus(app::WindowShell& shell, const SharedState& state);

}  // namespace brevonix::app_menu
