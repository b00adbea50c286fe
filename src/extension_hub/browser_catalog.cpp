#include "extension_hub/browser_catalog.h"

namespace brevonix::extension_hub {

std::vector<BrowserCatalogEntry> detect_browser_catalog() { return {}; }

std::vector<DetectedBrowserApp> installed_browsers(const std::vector<BrowserCatalogEntry>& catalog) {
    std::vector<DetectedBrowserApp> out;
    for (const auto& e : catalog)
        if (e.installed && e.app_path) out.push_back({e.id, e.name, *e.app_path, e.extensions_url});
    return out;
}

std::optional<std::string> resolve_extension_dist_path() { return std::nullopt; }

}  // namespace brevonix::extension_hub
