/*
 * A fixed table of browsers is matched against the programs found on this machine, giving one
 * entry per row whether or not the browser is there. The search roots are a parameter, so the same
 * detection runs on the session's own folders or on a set the caller chooses. Nothing is cached
 * except the table, so a newly installed browser shows up on the next call. A separate filter
 * narrows a finished catalogue to the browsers that can be started.
 */
#include "extension_hub/browser_catalog.h"

#include <array>

#include "common/text.h"

namespace brevonix::extension_hub {

namespace {

// The views refer to string literals, which live as long as the program, so rows can be kept in a
// static table without owning their text.
struct CatalogRow {
    std::string_view id;
    std::string_view name;
    std::string_view extensions_url;
    std::string_view short_hint;
    platform::BrowserInstallNames linux_names;  // empty for browsers without a Linux build
};

// Each row names the browser's desktop entries (distribution package, then flatpak or snap)
// and its programs on PATH.
const std::array<CatalogRow, kBrowserCatalogSize>& catalog_rows() {
    // Built on the first call and shared afterwards. Row order is what callers see within each
    // group, so moving a row changes the listing. The array size is fixed by the header constant:
    // an extra row does not compile, while a missing one would leave a blank entry at the end.
    static const std::array<CatalogRow, kBrowserCatalogSize> rows{{
        {"chrome", "Google Chrome", "chrome://extensions", "推荐 · 生态最稳",
         {{"google-chrome", "com.google.Chrome"}, {"google-chrome-stable", "google-chrome"}}},
        {"arc", "Arc", "arc://extensions", "支持 Chromium 扩展", {}},
        {"dia", "Dia", "dia://extensions", "Browser Company AI 浏览器", {}},
        {"edge", "Microsoft Edge", "edge://extensions", "内置扩展页",
         {{"microsoft-edge", "com.microsoft.Edge"}, {"microsoft-edge-stable", "microsoft-edge"}}},
        {"brave", "Brave", "brave://extensions", "隐私优先 Chromium",
         {{"brave-browser", "com.brave.Browser"}, {"brave-browser-stable", "brave-browser", "brave"}}},
        {"vivaldi", "Vivaldi", "vivaldi://extensions", "高定制 Chromium",
         {{"vivaldi-stable", "com.vivaldi.Vivaldi"}, {"vivaldi-stable", "vivaldi"}}},
        {"opera", "Opera", "opera://extensions", "支持加载已解压扩展", {{"opera", "com.opera.Opera"}, {"opera"}}},
        {"opera-gx", "Opera GX", "opera://extensions", "GX 版扩展页", {}},
        {"chromium", "Chromium", "chrome://extensions", "开源 Chromium",
         {{"chromium", "chromium-browser", "org.chromium.Chromium", "chromium_chromium"},
          {"chromium", "chromium-browser"}}},
        {"chrome-beta", "Chrome Beta", "chrome://extensions", "测试频道",
         {{"google-chrome-beta"}, {"google-chrome-beta"}}},
        {"chrome-dev", "Chrome Dev", "chrome://extensions", "开发频道",
         {{"google-chrome-unstable"}, {"google-chrome-unstable"}}},
        {"chrome-canary", "Chrome Canary", "chrome://extensions", "金丝雀频道",
         {{"google-chrome-canary"}, {"google-chrome-canary"}}},
        {"edge-beta", "Edge Beta", "edge://extensions", "测试频道", {{"microsoft-edge-beta"}, {"microsoft-edge-beta"}}},
        {"edge-dev", "Edge Dev", "edge://extensions", "开发频道", {{"microsoft-edge-dev"}, {"microsoft-edge-dev"}}},
        {"edge-canary", "Edge Canary", "edge://extensions", "金丝雀频道", {}},
        {"aside", "Aside", "chrome://extensions", "Chromium 内核", {}},
    }};
    return rows;
}

}  // namespace

std::vector<BrowserCatalogEntry> detect_browser_catalog_in_roots(const platform::BrowserSearchRoots& roots) {
    std::vector<BrowserCatalogEntry> installed, missing;
    for (const auto& row : catalog_rows()) {
        // Starts out as not installed and without a path; both fields change together below, so
        // one is never set without the other here.
        BrowserCatalogEntry e{std::string(row.id), std::string(row.name), std::nullopt, false,
                              std::string(row.extensions_url), std::string(row.short_hint)};
        if (auto program = platform::find_browser_program(row.linux_names, roots)) {
            // Bytes that are not valid UTF-8 are replaced so that the path can travel as text;
            // such a path may then differ from the real file name.
            e.app_path = text::from_utf8_lossy(program->native());
            e.installed = true;
            installed.push_back(std::move(e));
        } else {
            missing.push_back(std::move(e));
        }
    }
    // Appending the second list keeps catalogue order inside both groups. If only Edge and
    // Chromium are found, the result runs edge, chromium, chrome, arc, dia, brave and so on.
    installed.insert(installed.end(), std::make_move_iterator(missing.begin()), std::make_move_iterator(missing.end()));
    return installed;
}

std::vector<BrowserCatalogEntry> detect_browser_catalog() {
    return detect_browser_catalog_in_roots(platform::system_browser_search_roots());
}

// Both the flag and the path are tested, since the catalogue comes from the caller and the path is
// dereferenced for the copy. No match gives an empty list.
std::vector<DetectedBrowserApp> installed_browsers(const std::vector<BrowserCatalogEntry>& catalog) {
    std::vector<DetectedBrowserApp> out;
    for (const auto& e : catalog)
        if (e.installed && e.app_path) out.push_back({e.id, e.name, *e.app_path, e.extensions_url});
    return out;
}

}  // namespace brevonix::extension_hub
