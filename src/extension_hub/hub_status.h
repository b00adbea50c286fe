#pragma once
// Everything the desktop knows about the browser extension bridge, in the one record the
// extension views draw from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/extension_hub_state.h"
#include "extension_hub/browser_catalog.h"
#include "models/app_config.h"

namespace brevonix {
struct SharedCoreState;
}

namespace brevonix::extension_hub {

struct ExtensionHubStatus {
    static constexpr std::string_view kRecordName = "ExtensionHubStatus";
    std::uint16_t rpc_port = 0;
    bool vault_configured = false;
    std::optional<std::string> extension_dist_path;
    bool bundle_ready = false;
    std::uint64_t paired_count = 0;
    std::uint64_t online_count = 0;
    std::optional<std::int64_t> last_seen_ms;
    std::optional<std::string> primary_browser_name;
    std::optional<std::string> primary_extension_version;
    std::string capture_mode = "auto";
    std::vector<ExtensionLiveSession> sessions;
    std::vector<models::PairedExtensionView> paired_extensions;
    std::vector<models::PendingPairView> pending_pair_requests;
    std::vector<BrowserCatalogEntry> browsers;
    std::uint64_t discovered_un_ingested_count = 0;

    template <class F>
    void fields(F& f) {
        f.req("rpc_port", rpc_port);
        f.req("vault_configured", vault_configured);
        f.opt("extension_dist_path", extension_dist_path);
        f.req("bundle_ready", bundle_ready);
        f.req("paired_count", paired_count);
        f.req("online_count", online_count);
        f.opt("last_seen_ms", last_seen_ms);
        f.opt("primary_browser_name", primary_browser_name);
        f.opt("primary_extension_version", primary_extension_version);
        f.req("capture_mode", capture_mode);
        f.req("sessions", sessions);
        f.req("paired_extensions", paired_extensions);
        f.req("pending_pair_requests", pending_pair_requests);
        f.req("browsers", browsers);
        f.req("discovered_un_ingested_count", discovered_un_ingested_count);
    }
};

// Built under the caller's read or write lock, which stays held while the extension folder
// and the browsers are looked for on disk. Never fails.
ExtensionHubStatus build_extension_hub_status_locked(const SharedCoreState& state, std::int64_t now);

}  // namespace brevonix::extension_hub
