#include "extension_hub/live_sessions.h"

#include <algorithm>
#include <limits>

#include "common/text.h"

namespace brevonix::extension_hub {

ExtensionLiveSession record_heartbeat(ExtensionHubState& hub, const std::string& extension_id,
                                      const std::string& paired_browser_name, const ExtensionHeartbeatPayload& payload,
                                      std::int64_t now) {
    ExtensionLiveSession s;
    s.extension_id = extension_id;
    std::string_view browser = payload.browser_name ? text::trim(*payload.browser_name) : std::string_view();
    s.browser_name = browser.empty() ? paired_browser_name : std::string(browser);
    std::string_view version = payload.extension_version ? text::trim(*payload.extension_version) : std::string_view();
    s.extension_version = version.empty() ? std::string(kDefaultExtensionVersion) : std::string(version);
    s.last_seen_ms = now;
    s.online = true;
    // Only the two exact spellings choose discovery; anything else captures automatically.
    const bool discover = payload.capture_mode == "discover" || payload.capture_mode == "discover_only";
    s.capture_mode = discover ? "discover" : "auto";
    s.active_tabs.assign(payload.active_tabs.begin(),
                         payload.active_tabs.begin() + std::min(payload.active_tabs.size(), kMaxSessionTabs));
    s.granted_providers.assign(
        payload.granted_providers.begin(),
        payload.granted_providers.begin() + std::min(payload.granted_providers.size(), kMaxSessionProviders));
    hub.live_sessions.insert_or_assign(extension_id, s);
    return s;
}

std::vector<ExtensionLiveSession> snapshot_sessions(const ExtensionHubState& hub, std::int64_t now) {
    std::vector<ExtensionLiveSession> out;
    out.reserve(hub.live_sessions.size());
    for (const auto& [id, session] : hub.live_sessions) {
        out.push_back(session);
        out.back().online = elapsed_ms(now, session.last_seen_ms) <= kOnlineWindowMs;
    }
    std::stable_sort(out.begin(), out.end(), [](const ExtensionLiveSession& a, const ExtensionLiveSession& b) {
        return a.last_seen_ms > b.last_seen_ms;
    });
    return out;
}

}  // namespace brevonix::extension_hub
