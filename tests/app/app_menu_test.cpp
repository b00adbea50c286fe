/*
 * Checks the application and tray menus as plain data, with no real window. Menu builders turn a
 * snapshot of the state into a tree of items, which the helpers search or flatten into lines of
 * text for comparison. The later tests cover the way back: a clicked id is dispatched against a
 * recording shell, which notes exits, shown windows, events and menu updates. The keep-on-top flag
 * ties both halves together, since a click changes the shared state and new menus must then be
 * sent from it.
 */
#include "core/app_menu.h"

#include <gtest/gtest.h>

#include "app/window_commands.h"
#include "core/shared_state.h"
#include "support/fake_shell.h"

namespace brevonix::app_menu {
namespace {

using Kind = MenuItem::Kind;

// Looks at one level only, so a nested submenu takes two calls. The result refers into the given
// vector, which must outlive its use. A missing label throws, and the message names the label that
// was not found.
const MenuItem& submenu(const std::vector<MenuItem>& menu, std::string_view label) {
    for (const MenuItem& m : menu)
        if (m.kind == Kind::Submenu && m.label == label) return m;
    throw std::runtime_error("no submenu " + std::string(label));
}

// Searches depth first and returns the first match, or null, which lets a test assert that an item
// is absent. The pointer leads into the given vector. With a menu built in the same expression it
// is valid only until that expression ends.
const MenuItem* find_id(const std::vector<MenuItem>& items, std::string_view id) {
    for (const MenuItem& m : items) {
        if (m.id == id) return &m;
        if (m.kind == Kind::Submenu)
            if (const MenuItem* found = find_id(m.items, id)) return found;
    }
    return nullptr;
}

// The menu as one line per item, for comparing whole menus at a glance.
std::vector<std::string> outline(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const MenuItem& m : items) {
        // Separators and standard items are handled apart, since the platform supplies the
        // standard ones. They appear as the number of their enum value, so reordering that enum
        // changes the expected lines in these tests.
        switch (m.kind) {
        case Kind::Separator: out.push_back("-"); break;
        case Kind::Standard: out.push_back("standard:" + std::to_string(static_cast<int>(m.standard))); break;
        case Kind::Submenu: out.push_back("submenu:" + m.label); break;
        // Items with an id become id, label, then the accelerator if there is one, then the words
        // disabled and checked where they apply. A plain enabled item therefore ends after its
        // label, and an unchecked check item looks the same.
        default:
            out.push_back(m.id + "|" + m.label + (m.accelerator.empty() ? "" : "|" + m.accelerator) +
                          (m.enabled ? "" : "|disabled") + (m.kind == Kind::Check && m.checked ? "|checked" : ""));
        }
    }
    return out;
}

TEST(AppMenu, BothLanguagesLabelEverySubmenuAndItem) {
    struct Case {
        const char* language;
        std::vector<std::string> titles;
        std::vector<std::string> app_submenu;
        std::vector<std::string> window_submenu;
        const char* title;
        const char* tooltip;
    };
    // Both rows have the same ids, order and accelerators, and only the texts differ. A
    // translation that drops or moves an item therefore fails in its own language.
    const Case cases[] = {
        {"en",
         {"Brevonix", "File", "Edit", "View", "Library", "Plugins", "Window", "Help"},
         {"menu:app:about|About Brevonix", "-", "menu:app:preferences|Preferences…|CmdOrCtrl+,",
          "menu:plugins:center|Plugin Center…", "-", "standard:0", "-", "standard:1", "standard:2", "standard:3", "-",
          "menu:app:quit|Quit Brevonix|CmdOrCtrl+Q"},
         {"standard:8", "standard:9", "-", "menu:window:always_on_top|Keep Window on Top"},
         "Brevonix",
         "QUON — Local AI Multimodal Asset Studio"},
        {"zh-CN",
         {"翠隼", "文件", "编辑", "显示", "资产库", "插件", "窗口", "帮助"},
         {"menu:app:about|关于翠隼", "-", "menu:app:preferences|偏好设置…|CmdOrCtrl+,",
          "menu:plugins:center|插件生态中心…", "-", "standard:0", "-", "standard:1", "standard:2", "standard:3", "-",
          "menu:app:quit|退出翠隼|CmdOrCtrl+Q"},
         {"standard:8", "standard:9", "-", "menu:window:always_on_top|窗口置顶 (悬浮其他应用之上)"},
         "翠隼",
         "翠隼 — 本地 AI 多模态资产工作室"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        MenuSnapshot s;
        s.language = c.language;
        auto menu = build_native_app_menu(s);
        std::vector<std::string> titles;
        for (const MenuItem& m : menu) titles.push_back(m.label);
        EXPECT_EQ(titles, c.titles);
        // Positions are used here, not labels, because the labels change with the language. 0 is
        // the application menu and 6 the window menu, in the order the titles above have just
        // confirmed.
        EXPECT_EQ(outline(menu[0].items), c.app_submenu);
        EXPECT_EQ(outline(menu[6].items), c.window_submenu);
        EXPECT_EQ(main_window_title(c.language), c.title);
        EXPECT_EQ(tray_tooltip(c.language), c.tooltip);
    }
    MenuSnapshot en;
    en.language = "en";
    auto menu = build_native_app_menu(en);
    // The File menu is spelled out in full in English only. The table above covers the Chinese
    // titles but not the items of this menu.
    EXPECT_EQ(outline(submenu(menu, "File").items),
              (std::vector<std::string>{
                  "menu:file:quick_capture|New / Paste Artifact…|CmdOrCtrl+Shift+N",
                  "menu:file:import_files|Import Local Files…|CmdOrCtrl+O",
                  "menu:file:import_chatgpt|Import ChatGPT Export…", "-", "menu:file:new_project|New Project…",
                  "menu:file:new_smart_folder|New Smart Folder…", "-",
                  "menu:file:export_computer|Export to Computer…|CmdOrCtrl+E",
                  "menu:file:batch_delivery|Commercial Delivery Pack…|CmdOrCtrl+Shift+E",
                  "menu:file:studio_share|Prompt Card / Proposal Gallery…", "-",
                  "menu:file:new_tab|New Workspace Tab|CmdOrCtrl+T",
                  "menu:file:close_tab|Close Current Tab|CmdOrCtrl+W"}));
    EXPECT_EQ(find_id(menu, "menu:view:toggle_sidebar")->accelerator, "CmdOrCtrl+\\");
    EXPECT_EQ(find_id(menu, "menu:library:export_diag")->label, "Export Redacted Diagnostics (.zip)…");
    EXPECT_EQ(find_id(menu, "menu:help:open_ext_dir")->label, "Reveal Browser Extension Folder");
    EXPECT_TRUE(find_id(menu, "menu:edit:undo")->accelerator.empty());  // the page binds its own keys
}

TEST(AppMenu, RecentVaultsInBothMenus) {
    // Gets the recent list from either menu. The tray has it at the top level under one label, the
    // application menu has it inside Library under another. The menu is local to the lambda, so
    // the lines are returned as copied strings and not as references into it.
    auto recent_of = [](const MenuSnapshot& s, bool tray) {
        auto items = tray ? build_tray_menu(s) : build_native_app_menu(s);
        const auto& parent = tray ? items : submenu(items, "Library").items;
        return outline(submenu(parent, tray ? "Switch Recent Library" : "Recent Libraries").items);
    };
    MenuSnapshot s;
    s.language = "en";
    for (bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "tray" : "application menu");
        // Both rounds share one snapshot, so the second must first clear the vaults and the
        // current path that the first left behind.
        s.recent_vaults.clear();
        s.current_vault.reset();
        // With no vaults the submenu is not left empty: it gets one disabled line, which cannot be
        // clicked.
        EXPECT_EQ(recent_of(s, tray), (std::vector<std::string>{"menu:library:recent:none|(No Recent Libraries)|disabled"}));

        // Twelve vaults are offered and only the first eight are listed, as the size check below
        // shows.
        for (int i = 0; i < 12; ++i) s.recent_vaults.push_back("/home/u/Vault" + std::to_string(i));
        // The path ends in a slash, yet the label must still be the folder name and not empty.
        s.recent_vaults[2] = "/home/u/Third/";
        s.current_vault = "/home/u/Third/";
        auto lines = recent_of(s, tray);
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[0], "menu:vault:open:0|Vault0");
        // The id holds the position in the list and not the path. The mark for the current vault
        // goes into the label and leaves the id as it was.
        EXPECT_EQ(lines[2], "menu:vault:open:2|✓ Third");
        EXPECT_EQ(lines[7], "menu:vault:open:7|Vault7");

        // Only a byte-identical path is current.
        s.current_vault = "/home/u/Third";
        EXPECT_EQ(recent_of(s, tray)[2], "menu:vault:open:2|Third");
    }
    MenuSnapshot zh;
    zh.language = "zh-CN";
    EXPECT_EQ(outline(submenu(build_tray_menu(zh), "切换最近资产库").items),
              (std::vector<std::string>{"menu:library:recent:none|（暂无历史记录）|disabled"}));
}

TEST(AppMenu, PluginWindowsAreListedUpToTen) {
    MenuSnapshot s;
    s.language = "en";
    // Without plug-in windows there is only one separator between the two groups, not two in a
    // row.
    EXPECT_EQ(outline(submenu(build_native_app_menu(s), "Plugins").items),
              (std::vector<std::string>{"menu:plugins:center|Open Plugin Center…", "-",
                                        "menu:plugins:install|Install .vexplugin Package…",
                                        "menu:plugins:link_dev|Load Local Dev Plugin…"}));
    for (int i = 0; i < 15; ++i) s.plugin_windows.emplace_back("p" + std::to_string(i), "Plugin " + std::to_string(i));
    auto lines = outline(submenu(build_native_app_menu(s), "Plugins").items);
    // The count is made of the plug-in center and its separator, ten of the fifteen windows, and a
    // separator with the two install items.
    ASSERT_EQ(lines.size(), 2u + 10u + 3u);
    EXPECT_EQ(lines[2], "menu:plugin:open:p0|Plugin 0");
    EXPECT_EQ(lines[11], "menu:plugin:open:p9|Plugin 9");
    // The ten windows take places 2 to 11, so place 12 must be the separator that only appears
    // when windows are listed.
    EXPECT_EQ(lines[12], "-");
    // The tray has no plug-in entries.
    EXPECT_EQ(find_id(build_tray_menu(s), "menu:plugin:open:p0"), nullptr);
}

TEST(AppMenu, TrayMenuAndCheckItems) {
    MenuSnapshot s;
    s.language = "en";
    s.always_on_top = true;
    // The tray shows the same ids as the application menu but without accelerators, even for quit
    // and preferences, which have one there.
    EXPECT_EQ(outline(build_tray_menu(s)),
              (std::vector<std::string>{"menu:app:show|Open Brevonix Window",
                                        "menu:file:quick_capture|New / Paste Artifact…", "-",
                                        "submenu:Switch Recent Library", "-", "menu:app:preferences|Preferences…",
                                        "menu:plugins:center|Plugin Center…",
                                        "menu:window:always_on_top|Keep Window on Top|checked", "-",
                                        "menu:app:quit|Quit Brevonix"}));
    EXPECT_TRUE(find_id(build_native_app_menu(s), "menu:window:always_on_top")->checked);
    s.always_on_top = false;
    EXPECT_FALSE(find_id(build_tray_menu(s), "menu:window:always_on_top")->checked);
    s.language = "zh-CN";
    // The tray uses a shorter label than the application menu for the same id, so the two texts
    // are kept apart on purpose.
    EXPECT_EQ(find_id(build_tray_menu(s), "menu:window:always_on_top")->label, "窗口置顶");
    EXPECT_EQ(find_id(build_tray_menu(s), "menu:app:show")->label, "打开翠隼主窗口");
}

TEST(AppMenu, LinuxMenusLeaveOutTheMacOnlyItemsWithoutDoubleSeparators) {
    MenuSnapshot s;
    s.language = "en";
    auto menu = without_macos_only_items(build_native_app_menu(s));
    // Removing the standard items leaves three separators in a row between the plug-in center and
    // quit, and they must shrink to one.
    EXPECT_EQ(outline(menu[0].items),
              (std::vector<std::string>{"menu:app:about|About Brevonix", "-",
                                        "menu:app:preferences|Preferences…|CmdOrCtrl+,",
                                        "menu:plugins:center|Plugin Center…", "-",
                                        "menu:app:quit|Quit Brevonix|CmdOrCtrl+Q"}));
    // Edit keeps cut, copy, paste and select all; Window keeps minimise and maximise.
    auto edit = outline(submenu(menu, "Edit").items);
    EXPECT_EQ(std::count(edit.begin(), edit.end(), "standard:4"), 1);
    EXPECT_EQ(std::count(edit.begin(), edit.end(), "standard:7"), 1);
    // The Window menu has four entries before the filter and must still have four, so its
    // separator stays between maximise and the keep-on-top item.
    EXPECT_EQ(outline(submenu(menu, "Window").items).size(), 4u);
    // Nested menus are cleaned too, and a menu never ends on a separator.
    std::vector<MenuItem> nested(1);
    // The submenu holds a separator, a macOS-only item and another separator. Once the middle one
    // is gone, neither separator has anything to divide, so both go as well. The emptied submenu
    // itself stays in the result.
    nested[0].kind = Kind::Submenu;
    nested[0].items.resize(3);
    nested[0].items[0].kind = Kind::Separator;
    nested[0].items[1].kind = Kind::Standard;
    nested[0].items[1].standard = StandardItem::Services;
    nested[0].items[2].kind = Kind::Separator;
    EXPECT_TRUE(without_macos_only_items(nested)[0].items.empty());
}

TEST(AppMenu, SnapshotCopiesTheState) {
    SharedCoreState state;
    state.app_language = "en";
    state.recent_vaults = {"/v/a", "/v/b"};
    state.vault_root = "/v/b";
    state.always_on_top = true;
    MenuSnapshot s = build_menu_snapshot_locked(state);
    EXPECT_EQ(s.language, "en");
    EXPECT_EQ(s.recent_vaults, state.recent_vaults);
    EXPECT_EQ(s.current_vault, "/v/b");
    EXPECT_TRUE(s.always_on_top);
    EXPECT_TRUE(s.plugin_windows.empty());
    // With no vault open the snapshot holds no current path at all, not an empty string.
    state.vault_root.reset();
    EXPECT_FALSE(build_menu_snapshot_locked(state).current_vault);
}

TEST(AppMenu, MenuEventsQuitShowOrReachThePage) {
    struct Case {
        const char* id;
        int exit_code;
        int shown;
        bool emitted;
    };
    // An exit code of -1 means that no exit was asked for, as 0 is the code for quitting. Quit and
    // show each work under a long and a short id and do not reach the page. The capitalised Show
    // is no such id: it is passed on like any other action, which also shows the window.
    const Case cases[] = {
        {"menu:app:quit", 0, 0, false}, {"quit", 0, 0, false},          {"menu:app:show", -1, 1, false},
        {"show", -1, 1, false},         {"Show", -1, 1, true},          {"menu:view:toggle_sidebar", -1, 1, true},
        {"menu:vault:open:3", -1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Every case gets its own shell and state, so counts and events do not carry over.
        testing::RecordingShell shell;
        SharedState state{SharedCoreState{}};
        dispatch_menu_event(shell, state, c.id);
        EXPECT_EQ(shell.exit_code, c.exit_code);
        EXPECT_EQ(shell.shown, c.shown);
        // The count is asserted before the first event is read, since the cases that emit nothing
        // leave the list empty.
        ASSERT_EQ(shell.events.size(), c.emitted ? 1u : 0u);
        if (c.emitted) {
            EXPECT_EQ(shell.events[0].first, "menu://action");
            EXPECT_EQ(shell.events[0].second, (codec::json{{"action", c.id}}));
        }
    }
    // Without a window nothing is shown, but the page still hears the action.
    testing::RecordingShell windowless;
    // The shell now acts as if there were no window, so the missing show must not stop the event.
    windowless.window = false;
    SharedState state{SharedCoreState{}};
    dispatch_menu_event(windowless, state, "menu:edit:undo");
    EXPECT_EQ(windowless.shown, 0);
    EXPECT_EQ(windowless.events.size(), 1u);
}

TEST(AppMenu, TheKeepOnTopItemPinsAsTheCommandDoes) {
    SharedState state{SharedCoreState{}};
    testing::RecordingShell shell;
    // Reads the flag from the shared state and not from the shell, so that the stored value and
    // the window's own state can be compared after every step.
    const auto pinned = [&] { return state.read([](const SharedCoreState& s) { return s.always_on_top; }); };

    dispatch_menu_event(shell, state, "menu:window:always_on_top");
    EXPECT_TRUE(shell.on_top);
    EXPECT_TRUE(pinned());
    // One click must give exactly one menu update, and the snapshot sent must already hold the new
    // value. If it were taken before the flag changed, the check mark would lag a click behind.
    ASSERT_EQ(shell.menus.size(), 1u);
    EXPECT_TRUE(shell.menus.back().always_on_top);
    EXPECT_EQ(shell.shown, 1);
    // The page hears nothing: it would flip its own flag and pin a second time.
    EXPECT_TRUE(shell.events.empty());

    // The command and the item share the flag: after the command unpins, the item pins again.
    set_window_always_on_top(shell, state, false);
    // The command updates the menus as well, so the check mark follows a change that did not come
    // from a menu.
    EXPECT_FALSE(shell.menus.back().always_on_top);
    // The item flips the stored flag. The command has just set it to false, so this click pins and
    // the next one unpins.
    dispatch_menu_event(shell, state, "menu:window:always_on_top");
    EXPECT_TRUE(shell.on_top);
    EXPECT_TRUE(shell.menus.back().always_on_top);
    dispatch_menu_event(shell, state, "menu:window:always_on_top");
    EXPECT_FALSE(shell.on_top);
    EXPECT_FALSE(pinned());

    // A window that refuses keeps the flag, and the menus are rebuilt to show it unchanged.
    shell.refuse_pin = true;
    // The number is noted just before the click, so the comparison below counts only the update
    // caused by the refused pin.
    const std::size_t syncs = shell.menus.size();
    dispatch_menu_event(shell, state, "menu:window:always_on_top");
    // The flag was false before the click and must stay so, because it may only change once the
    // window has accepted the new state.
    EXPECT_FALSE(pinned());
    ASSERT_EQ(shell.menus.size(), syncs + 1);
    EXPECT_FALSE(shell.menus.back().always_on_top);
}

TEST(AppMenu, SyncHandsTheShellAFreshSnapshot) {
    SharedState state{SharedCoreState{}};
    testing::RecordingShell shell;
    // The first call runs on an untouched state, so its snapshot shows the defaults, including
    // Chinese as the language.
    sync_native_menus(shell, state);
    state.write([](SharedCoreState& s) {
        s.app_language = "en";
        s.recent_vaults = {"/v/new", "/v/old"};
        s.vault_root = "/v/new";
    });
    sync_native_menus(shell, state);
    // Two calls give two snapshots, so the write between them sent none by itself. Code that
    // changes the state has to call sync_native_menus afterwards.
    ASSERT_EQ(shell.menus.size(), 2u);
    EXPECT_EQ(shell.menus[0].language, "zh-CN");
    EXPECT_EQ(shell.menus[1].language, "en");
    EXPECT_EQ(shell.menus[1].current_vault, "/v/new");
    // Building the tray from the recorded snapshot shows that it holds all the recent list needs:
    // the first vault is also the current one and gets the mark.
    EXPECT_EQ(outline(submenu(build_tray_menu(shell.menus[1]), "Switch Recent Library").items)[0],
              "menu:vault:open:0|✓ new");
}

}  // namespace
}  // namespace brevonix::app_menu
