#pragma once
// Helping the user load the extension by hand: show its folder in the file manager and open
// a browser on its extensions page, saying what could not be done automatically.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "extension_hub/browser_catalog.h"

namespace brevonix::platform {
class Desktop;
}

namespace brevonix::extension_hub {

struct InstallHelpOutcome {
    static constexpr std::string_view kRecordName = "InstallHelpOutcome";
    bool opened_finder = false;
    bool opened_browser = false;
    std::string browser_id;
    std::string browser_name;
    std::string extensions_url;
    std::optional<std::string> extension_dir;
    std::optional<std::string> fallback_reason;

    template <class F>
    void fields(F& f) {
        f.req("opened_finder", opened_finder);
        f.req("opened_browser", opened_browser);
        f.req("browser_id", browser_id);
        f.req("browser_name", browser_name);
        f.req("extensions_url", extensions_url);
        f.opt("extension_dir", extension_dir);
        f.opt("fallback_reason", fallback_reason);
    }
};

// Starts a program from its argv without waiting for it; throws with the system's text when
// it cannot be started. `platform::start_detached` in the running studio.
using ProgramStarter = std::function<void(const std::vector<std::string>& argv)>;

// The entry with exactly `browser_id`, else the first installed one, else "chrome".
const BrowserCatalogEntry& choose_install_browser(const std::vector<BrowserCatalogEntry>& catalog,
                                                  const std::optional<std::string>& browser_id);

// Reveals `extension_dir` (else opens it) and starts the chosen browser, when installed, on
// its extensions page. Never fails: each step that cannot be done adds a note for the user.
InstallHelpOutcome open_browser_install_help(const std::vector<BrowserCatalogEntry>& catalog,
                                             const std::optional<std::string>& browser_id,
                                             const std::optional<std::string>& extension_dir,
                                             platform::Desktop& desktop, const ProgramStarter& start);

// Starts an installed browser on an extensions page: the one `browser_app` names (its program
// path, catalogue id or name) on `extensions_url` (default "chrome://extensions"), or without
// `browser_app` the first installed browser on its own page. Only browsers the catalogue found
// and only browser-internal extensions pages are accepted. Throws AppError
// "无法启动浏览器扩展管理页（{app}）：{reason}".
void open_extensions_page(const std::vector<BrowserCatalogEntry>& catalog, const std::optional<std::string>& browser_app,
                          const std::optional<std::string>& extensions_url, const ProgramStarter& start);

}  // namespace brevonix::extension_hub
