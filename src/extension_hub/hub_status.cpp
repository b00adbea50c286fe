#include "extension_hub/hub_status.h"

#include <algorithm>
#include <filesystem>

#include "core/shared_state.h"
#include "extension_hub/live_sessions.h"

namespace brevonix::extension_hub {

ExtensionHubStatus build_extension_hub_status_locked(const SharedCoreState& state, std::int64_t now) {
    ExtensionHubStatus st;
    const ExtensionHubState& hub = state.extension_hub_state;
    st.sessions = snapshot_sessions(hub, now);
    st.online_count = static_cast<std::uint64_t>(
        std::count_if(st.sessions.begin(), st.sessions.end(), [](const ExtensionLiveSession& s) { return s.online; }));
    if (state.extension_dist_path) {
        std::error_code ec;
        // Follows a symbolic link: a link to the manifest counts, a folder of that name does not.
        st.bundle_ready = std::filesystem::is_regular_file(*state.extension_dist_path / "manifest.json", ec);
        st.extension_dist_path = state.extension_dist_path->string();
    }
    st.paired_extensions = models::paired_extension_views(state.paired_extensions);
    st.paired_count = st.paired_extensions.size();
    st.pending_pair_requests = models::pending_pair_views(state.pending_pair_requests);
    st.rpc_port = state.rpc_port;
    st.vault_configured = state.vault_root.has_value();

    // The primary session is the one heard from last among the online ones, else among all.
    auto primary = std::find_if(st.sessions.begin(), st.sessions.end(),
                                [](const ExtensionLiveSession& s) { return s.online; });
    if (primary == st.sessions.end()) primary = st.sessions.begin();
    if (primary != st.sessions.end()) {
        st.last_seen_ms = primary->last_seen_ms;
        st.primary_browser_name = primary->browser_name;
        st.primary_extension_version = primary->extension_version;
        st.capture_mode = primary->capture_mode;
    }
    st.browsers = detect_browser_catalog();
    st.discovered_un_ingested_count = static_cast<std::uint64_t>(std::count_if(
        hub.discovered.begin(), hub.discovered.end(), [](const DiscoveredResource& d) { return !d.ingested_asset_id; }));
    return st;
}

}  // namespace brevonix::extension_hub
