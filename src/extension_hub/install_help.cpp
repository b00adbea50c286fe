#include "extension_hub/install_help.h"

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "common/errors.h"
#include "common/io_error.h"
#include "common/text.h"
#include "platform/browser_apps.h"
#include "platform/desktop.h"

namespace brevonix::extension_hub {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoFolderNote = "未检测到内置扩展目录，请先点「一键修复目录」";
constexpr std::string_view kFolderNotReadyNote = "扩展目录尚未同步完成，请先点「一键修复目录」";
constexpr std::string_view kNoFileManagerNote = "未能自动打开文件管理器，请点击下方复制扩展目录路径";
constexpr std::string_view kNoteSeparator = "；";
constexpr std::string_view kDefaultExtensionsPage = "chrome://extensions";

bool blank(const std::optional<std::string>& s) { return !s || text::trim(*s).empty(); }

// "<scheme>://extensions": the page a browser shows its extensions on. Anything else (a web
// address, a file, a command-line switch) is not handed to a browser from here.
bool is_extensions_page(std::string_view address) {
    const auto sep = address.find("://");
    if (sep == std::string_view::npos || sep == 0 || address.substr(sep) != "://extensions") return false;
    for (std::size_t i = 0; i < sep; ++i) {
        const char c = address[i];
        if (!((c >= 'a' && c <= 'z') || (i > 0 && ((c >= '0' && c <= '9') || c == '-')))) return false;
    }
    return true;
}

// Shows the folder, else opens it; false when neither could be handed to the desktop.
bool show_folder(platform::Desktop& desktop, const fs::path& folder) {
    try {
        desktop.reveal(folder);
        return true;
    } catch (const std::exception&) {
    }
    try {
        desktop.open_path(folder);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

[[noreturn]] void refuse(std::string_view app, std::string_view reason) {
    throw AppError(fmt::format("无法启动浏览器扩展管理页（{}）：{}", app, reason));
}

}  // namespace

const BrowserCatalogEntry& choose_install_browser(const std::vector<BrowserCatalogEntry>& catalog,
                                                  const std::optional<std::string>& browser_id) {
    if (browser_id) {
        for (const auto& e : catalog)
            if (e.id == *browser_id) return e;
    }
    for (const auto& e : catalog)
        if (e.installed) return e;
    for (const auto& e : catalog)
        if (e.id == "chrome") return e;
    return catalog.front();
}

InstallHelpOutcome open_browser_install_help(const std::vector<BrowserCatalogEntry>& catalog,
                                             const std::optional<std::string>& browser_id,
                                             const std::optional<std::string>& extension_dir,
                                             platform::Desktop& desktop, const ProgramStarter& start) {
    const BrowserCatalogEntry& browser = choose_install_browser(catalog, browser_id);
    InstallHelpOutcome out;
    out.browser_id = browser.id;
    out.browser_name = browser.name;
    out.extensions_url = browser.extensions_url;
    out.extension_dir = extension_dir;

    std::vector<std::string> notes;
    std::error_code ec;
    if (!extension_dir) {
        notes.emplace_back(kNoFolderNote);
    } else if (!fs::exists(*extension_dir, ec)) {
        notes.emplace_back(kFolderNotReadyNote);
    } else if (show_folder(desktop, *extension_dir)) {
        out.opened_finder = true;
    } else {
        notes.emplace_back(kNoFileManagerNote);
    }

    if (browser.app_path) {
        try {
            start(platform::browser_launch_argv(*browser.app_path, browser.extensions_url));
            out.opened_browser = true;
        } catch (const std::exception&) {
            notes.push_back(fmt::format("系统限制未能直接跳转到 {}，已为你准备好扩展页地址，直接粘贴到地址栏即可",
                                        browser.extensions_url));
        }
    } else {
        notes.push_back(fmt::format("本机未检测到 {}，请复制 {} 粘贴到你常用的 Chromium 浏览器地址栏", browser.name,
                                    browser.extensions_url));
    }

    if (!notes.empty()) {
        std::string joined;
        for (const auto& n : notes) {
            if (!joined.empty()) joined += kNoteSeparator;
            joined += n;
        }
        out.fallback_reason = std::move(joined);
    }
    return out;
}

void open_extensions_page(const std::vector<BrowserCatalogEntry>& catalog, const std::optional<std::string>& browser_app,
                          const std::optional<std::string>& extensions_url, const ProgramStarter& start) {
    const auto installed = installed_browsers(catalog);
    std::string app, address;
    if (!blank(browser_app)) {
        // Only a browser this machine was found to have is started, never a program the caller names.
        const DetectedBrowserApp* found = nullptr;
        for (const auto& b : installed)
            if (b.app_path == *browser_app || b.id == *browser_app || b.name == *browser_app) {
                found = &b;
                break;
            }
        if (!found) refuse(*browser_app, os_error_text(ENOENT));
        app = found->app_path;
        address = blank(extensions_url) ? std::string(kDefaultExtensionsPage) : *extensions_url;
        if (!is_extensions_page(address)) refuse(*browser_app, fmt::format("不是浏览器扩展页地址：{}", address));
    } else if (!installed.empty()) {
        app = installed.front().app_path;
        address = installed.front().extensions_url;
    } else {
        refuse("Google Chrome", os_error_text(ENOENT));
    }
    try {
        start(platform::browser_launch_argv(app, address));
    } catch (const std::exception& e) {
        refuse(app, e.what());
    }
}

}  // namespace brevonix::extension_hub
