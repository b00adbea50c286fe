#pragma once
// The browsers the extension installer knows, as the vault overview lists them.
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::extension_hub {

struct BrowserCatalogEntry {
    static constexpr std::string_view kRecordName = "BrowserCatalogEntry";
    std::string id;
    std::string name;
    std::optional<std::string> app_path;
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

// The catalogue and its detection on this machine belong to the browser-extension bridge;
// until that is built the catalogue is empty, so no browser is offered.
std::vector<BrowserCatalogEntry> detect_browser_catalog();

// The installed entries that have an application path, in catalogue order.
std::vector<DetectedBrowserApp> installed_browsers(const std::vector<BrowserCatalogEntry>& catalog);

// The extension folder shipped with the program; found by the extension bridge, which is
// not part of this build yet, so there is none.
std::optional<std::string> resolve_extension_dist_path();

}  // namespace brevonix::extension_hub
