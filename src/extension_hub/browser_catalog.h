#pragma once
// The browsers the extension can be loaded into, and which of them this machine has.
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "platform/browser_apps.h"

namespace brevonix::extension_hub {

struct BrowserCatalogEntry {
    static constexpr std::string_view kRecordName = "BrowserCatalogEntry";
    std::string id;
    std::string name;
    std::optional<std::string> app_path;  // the program that starts it, when installed
    bool installed = false;
    std::string extensions_url;
    std::string short_hint;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.opt("app_path", app_path);
        f.req("installed", installed);
        f.req("extensions_url", extensions_url);
        f.req("short_hint", short_hint);
    }
};

struct DetectedBrowserApp {
    static constexpr std::string_view kRecordName = "DetectedBrowserApp";
    std::string id;
    std::string name;
    std::string app_path;
    std::string extensions_url;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.req("app_path", app_path);
        f.req("extensions_url", extensions_url);
    }
};

inline constexpr std::size_t kBrowserCatalogSize = 16;

// All 16 browsers of the catalogue as found in `roots`: the installed ones first, each group
// in catalogue order. Reads the disk on every call; cannot fail.
std::vector<BrowserCatalogEntry> detect_browser_catalog_in_roots(const platform::BrowserSearchRoots& roots);

// The same in this session's desktop-entry folders and PATH.
std::vector<BrowserCatalogEntry> detect_browser_catalog();

// The installed entries that have an application path, in catalogue order.
std::vector<DetectedBrowserApp> installed_browsers(const std::vector<BrowserCatalogEntry>& catalog);

}  // namespace brevonix::extension_hub
