#include "core/app_menu.h"

#include <algorithm>
#include <cstdio>

#include "common/errors.h"
#include "common/language.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/shared_state.h"

namespace brevonix::app_menu {

namespace {

constexpr std::size_t kMaxRecentEntries = 8;
constexpr std::size_t kMaxPluginEntries = 10;

// Picks one side of a label pair once per build.
struct Labels {
    bool english;
    std::string operator()(std::string_view zh, std::string_view en) const { return std::string(english ? en : zh); }
};

MenuItem action(std::string id, std::string label, std::string accelerator = {}) {
    MenuItem m;
    m.kind = MenuItem::Kind::Action;
    m.id = std::move(id);
    m.label = std::move(label);
    m.accelerator = std::move(accelerator);
    return m;
}

MenuItem check(std::string id, std::string label, bool checked) {
    MenuItem m;
    m.kind = MenuItem::Kind::Check;
    m.id = std::move(id);
    m.label = std::move(label);
    m.checked = checked;
    return m;
}

MenuItem separator() {
    MenuItem m;
    m.kind = MenuItem::Kind::Separator;
    return m;
}

MenuItem standard(StandardItem which) {
    MenuItem m;
    m.kind = MenuItem::Kind::Standard;
    m.standard = which;
    return m;
}

MenuItem submenu(std::string label, std::vector<MenuItem> items) {
    MenuItem m;
    m.kind = MenuItem::Kind::Submenu;
    m.label = std::move(label);
    m.items = std::move(items);
    return m;
}

// The recent-vault entries shared by the application menu and the tray.
std::vector<MenuItem> recent_vault_items(const MenuSnapshot& s, const Labels& L) {
    std::vector<MenuItem> out;
    if (s.recent_vaults.empty()) {
        MenuItem none = action("menu:library:recent:none", L("（暂无历史记录）", "(No Recent Libraries)"));
        none.enabled = false;
        out.push_back(std::move(none));
        return out;
    }
    for (std::size_t i = 0; i < s.recent_vaults.size() && i < kMaxRecentEntries; ++i) {
        const std::string& path = s.recent_vaults[i];
        // Byte-for-byte: a trailing "/" or another spelling of the same folder is not current.
        bool current = s.current_vault && *s.current_vault == path;
        std::string label = app_menu::format_vault_label(path);
        if (current) label = "✓ " + label;
        out.push_back(action("menu:vault:open:" + std::to_string(i), std::move(label)));
    }
    return out;
}

std::vector<MenuItem> plugin_items(const MenuSnapshot& s) {
    std::vector<MenuItem> out;
    for (std::size_t i = 0; i < s.plugin_windows.size() && i < kMaxPluginEntries; ++i) {
        const auto& [id, name] = s.plugin_windows[i];
        out.push_back(action("menu:plugin:open:" + id, name));
    }
    return out;
}

}  // namespace

std::vector<MenuItem> build_native_app_menu(const MenuSnapshot& s) {
    const Labels L{app_menu::is_english(s.language)};
    std::vector<MenuItem> menu;

    menu.push_back(submenu(L("翠隼", "Brevonix"),
                           {
                               action("menu:app:about", L("关于翠隼", "About Brevonix")),
                               separator(),
                               action("menu:app:preferences", L("偏好设置…", "Preferences…"), "CmdOrCtrl+,"),
                               action("menu:plugins:center", L("插件生态中心…", "Plugin Center…")),
                               separator(),
                               standard(StandardItem::Services),
                               separator(),
                               standard(StandardItem::Hide),
                               standard(StandardItem::HideOthers),
                               standard(StandardItem::ShowAll),
                               separator(),
                               action("menu:app:quit", L("退出翠隼", "Quit Brevonix"), "CmdOrCtrl+Q"),
                           }));

    menu.push_back(submenu(
        L("文件", "File"),
        {
            action("menu:file:quick_capture", L("新建 / 粘贴多模态作品…", "New / Paste Artifact…"), "CmdOrCtrl+Shift+N"),
            action("menu:file:import_files", L("导入本地文件…", "Import Local Files…"), "CmdOrCtrl+O"),
            action("menu:file:import_chatgpt", L("导入 ChatGPT 导出包…", "Import ChatGPT Export…")),
            separator(),
            action("menu:file:new_project", L("新建项目空间…", "New Project…")),
            action("menu:file:new_smart_folder", L("新建智能文件夹…", "New Smart Folder…")),
            separator(),
            action("menu:file:export_computer", L("导出到电脑…", "Export to Computer…"), "CmdOrCtrl+E"),
            action("menu:file:batch_delivery", L("商业交付打包…", "Commercial Delivery Pack…"), "CmdOrCtrl+Shift+E"),
            action("menu:file:studio_share", L("暗房提示词卡 / 离线提案画廊…", "Prompt Card / Proposal Gallery…")),
            separator(),
            action("menu:file:new_tab", L("新建工作区标签页", "New Workspace Tab"), "CmdOrCtrl+T"),
            action("menu:file:close_tab", L("关闭当前标签页", "Close Current Tab"), "CmdOrCtrl+W"),
        }));

    menu.push_back(submenu(L("编辑", "Edit"),
                           {
                               action("menu:edit:undo", L("撤销上一步资产操作", "Undo Last Vault Action")),
                               action("menu:edit:redo", L("重做资产操作", "Redo Vault Action")),
                               separator(),
                               standard(StandardItem::Cut),
                               standard(StandardItem::Copy),
                               standard(StandardItem::Paste),
                               standard(StandardItem::SelectAll),
                               separator(),
                               action("menu:edit:rename", L("重命名所选作品", "Rename Selected Asset")),
                               action("menu:edit:assign", L("快速归类到项目…", "Quick Assign to Project…")),
                               action("menu:edit:tag", L("快速打标签…", "Quick Add Tags…")),
                               action("menu:edit:favorite", L("切换星标收藏", "Toggle Favorite")),
                               separator(),
                               action("menu:edit:trash", L("移入回收站", "Move to Trash")),
                           }));

    menu.push_back(submenu(
        L("显示", "View"),
        {
            action("menu:view:layout:justified", L("等高行视图 (Justified)", "Justified Layout")),
            action("menu:view:layout:waterfall", L("平衡瀑布流 (Waterfall)", "Waterfall Layout")),
            action("menu:view:layout:grid", L("规整网格视图 (Grid)", "Grid Layout")),
            action("menu:view:layout:list", L("详细列表视图 (List)", "List Layout")),
            separator(),
            action("menu:view:toggle_lineage", L("折叠 / 展开同族历史版本", "Collapse / Expand Version Stacks")),
            action("menu:view:toggle_sidebar", L("显示 / 隐藏左侧导航栏", "Toggle Sidebar"), "CmdOrCtrl+\\"),
            action("menu:view:toggle_inspector", L("显示 / 隐藏右侧检视器", "Toggle Inspector"), "CmdOrCtrl+I"),
            separator(),
            action("menu:view:quick_jump", L("拼音快跳定位…", "Quick Jump (Pinyin)…")),
            action("menu:view:quick_switch", L("全局命令面板…", "Command Palette…"), "CmdOrCtrl+J"),
            action("menu:view:focus_search", L("聚焦搜索语法栏", "Focus Search Bar"), "CmdOrCtrl+K"),
            separator(),
            action("menu:view:toggle_theme", L("切换曜石 / 晨雾主题", "Switch Dark / Light Theme")),
            action("menu:view:triage", L("60 秒盲筛速评模式", "60s Rapid Triage Mode")),
            action("menu:view:pitch", L("情绪板提案演示模式", "Moodboard Pitch Presentation")),
        }));

    menu.push_back(submenu(
        L("资产库", "Library"),
        {
            action("menu:library:new_vault", L("新建资源库…", "Create New Library…")),
            action("menu:library:open_manager", L("切换 / 管理资源库…", "Switch / Manage Libraries…"), "CmdOrCtrl+L"),
            action("menu:library:import_eagle",
                   L("无损导入 Eagle 资源库 (.library)…", "Import Eagle Library (.library)…")),
            separator(),
            action("menu:library:reveal_vault", L("在文件管理器中打开当前资产库", "Show Current Library in File Manager")),
            submenu(L("最近使用的资产库", "Recent Libraries"), recent_vault_items(s, L)),
            separator(),
            action("menu:library:automation", L("智能自动化归类规则…", "Automation Rules…")),
            action("menu:library:tag_manager", L("标签分组与合并管理…", "Tag Groups & Merge…")),
            action("menu:library:insights", L("全模态资产价值洞察…", "Workspace Insights…")),
            separator(),
            action("menu:library:rebuild_index", L("扫描本地文件并重建索引", "Scan Files & Rebuild Index")),
            action("menu:library:check_health", L("资产库体检与索引自愈", "Library Health Check & Repair")),
            action("menu:library:export_diag", L("导出脱敏诊断包 (.zip)…", "Export Redacted Diagnostics (.zip)…")),
        }));

    std::vector<MenuItem> plugins{
        action("menu:plugins:center", L("插件生态中心与引擎工坊…", "Open Plugin Center…")),
        separator(),
    };
    std::vector<MenuItem> entries = plugin_items(s);
    if (!entries.empty()) {
        for (auto& e : entries) plugins.push_back(std::move(e));
        plugins.push_back(separator());
    }
    plugins.push_back(action("menu:plugins:install", L("安装 .vexplugin 插件包…", "Install .vexplugin Package…")));
    plugins.push_back(action("menu:plugins:link_dev", L("加载本地开发插件目录…", "Load Local Dev Plugin…")));
    menu.push_back(submenu(L("插件", "Plugins"), std::move(plugins)));

    menu.push_back(submenu(L("窗口", "Window"),
                           {
                               standard(StandardItem::Minimize),
                               standard(StandardItem::Maximize),
                               separator(),
                               check("menu:window:always_on_top", L("窗口置顶 (悬浮其他应用之上)", "Keep Window on Top"),
                                     s.always_on_top),
                           }));

    menu.push_back(submenu(
        L("帮助", "Help"),
        {
            action("menu:help:shortcuts", L("快捷键与右键手势速查…", "Keyboard Shortcuts & Gestures…")),
            separator(),
            action("menu:help:extension_guide", L("浏览器副驾安装与配对向导…", "Browser Companion Setup Guide…")),
            action("menu:help:open_ext_dir", L("在文件管理器中查看浏览器扩展目录", "Reveal Browser Extension Folder")),
        }));
    return menu;
}

std::vector<MenuItem> build_tray_menu(const MenuSnapshot& s) {
    const Labels L{app_menu::is_english(s.language)};
    return {
        action("menu:app:show", L("打开翠隼主窗口", "Open Brevonix Window")),
        action("menu:file:quick_capture", L("新建 / 粘贴多模态作品…", "New / Paste Artifact…")),
        separator(),
        submenu(L("切换最近资产库", "Switch Recent Library"), recent_vault_items(s, L)),
        separator(),
        action("menu:app:preferences", L("偏好设置…", "Preferences…")),
        action("menu:plugins:center", L("插件生态中心…", "Plugin Center…")),
        check("menu:window:always_on_top", L("窗口置顶", "Keep Window on Top"), s.always_on_top),
        separator(),
        action("menu:app:quit", L("退出翠隼", "Quit Brevonix")),
    };
}

std::vector<MenuItem> without_macos_only_items(std::vector<MenuItem> items) {
    std::vector<MenuItem> out;
    for (MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::Standard &&
            (item.standard == StandardItem::Services || item.standard == StandardItem::Hide ||
             item.standard == StandardItem::HideOthers || item.standard == StandardItem::ShowAll))
            continue;
        if (item.kind == MenuItem::Kind::Separator &&
            (out.empty() || out.back().kind == MenuItem::Kind::Separator))
            continue;
        if (item.kind == MenuItem::Kind::Submenu) item.items = without_macos_only_items(std::move(item.items));
        out.push_back(std::move(item));
    }
    if (!out.empty() && out.back().kind == MenuItem::Kind::Separator) out.pop_back();
    return out;
}

std::string tray_tooltip(std::string_view language) {
    return app_menu::is_english(language) ? "QUON — Local AI Multimodal Asset Studio" : "翠隼 — 本地 AI 多模态资产工作室";
}

std::string main_window_title(std::string_view language) {
    return app_menu::is_english(language) ? "Brevonix" : "翠隼";
}

MenuSnapshot build_menu_snapshot_locked(const SharedCoreState& state) {
    MenuSnapshot s;
    s.language = state.app_language;
    s.recent_vaults = state.recent_vaults;
    // Enabled plug-ins that open as a window, by name.
    for (const auto& [token, session] : state.plugin_runtime.sessions) {
        const auto& main = session.manifest.main;
        if (main && !main->url.empty() && !main->service_mode)
            s.plugin_windows.emplace_back(session.plugin_id, session.manifest.name);
    }
    std::stable_sort(s.plugin_windows.begin(), s.plugin_windows.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    if (state.vault_root) s.current_vault = text::from_utf8_lossy(state.vault_root->string());
    s.always_on_top = state.always_on_top;
    return s;
}

void show_and_focus_main_window(app::WindowShell& shell) {
    if (shell.has_main_window()) shell.show_main_window();
}

void set_window_always_on_top(app::WindowShell& shell, SharedState& state, bool pinned) {
    if (!shell.has_main_window()) throw AppError("主窗口不可用");
    try {
        shell.set_always_on_top(pinned);
    } catch (const std::exception& e) {
        throw AppError(e.what());
    }
    // Only a change the window accepted is recorded; the flag is never persisted.
    state.write([pinned](SharedCoreState& s) { s.always_on_top = pinned; });
    sync_native_menus(shell, state);
}

void dispatch_menu_event(app::WindowShell& shell, SharedState& state, std::string_view id) {
    if (id == "quit" || id == "menu:app:quit") {
        shell.request_exit(0);
        return;
    }
    if (id == "show" || id == "menu:app:show") {
        show_and_focus_main_window(shell);
        return;
    }
    show_and_focus_main_window(shell);
    if (id == "menu:window:always_on_top") {
        const bool pinned = !state.read([](const SharedCoreState& s) { return s.always_on_top; });
        try {
            set_window_always_on_top(shell, state, pinned);
        } catch (const std::exception& e) {
            // The item has flipped its own check mark: the menus go back to what the state holds.
            std::fprintf(stderr, "brevonix: %s\n", e.what());
            sync_native_menus(shell, state);
        }
        return;
    }
    try {
        shell.emit("menu://action", codec::json{{"action", std::string(id)}});
    } catch (const std::exception&) {
        // The window is already up; a lost event only means the page does not react.
    }
}

void sync_native_menus(app::WindowShell& shell, const SharedState& state) {
    MenuSnapshot snapshot = state.read([](const SharedCoreState& s) { return build_menu_snapshot_locked(s); });
    shell.apply_menus(snapshot);
}

}  // namespace brevonix::app_menu
