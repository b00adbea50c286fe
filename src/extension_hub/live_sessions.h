#pragma once
// The live sessions of paired extensions: each heartbeat replaces its extension's session,
// and a session counts as online for two minutes after it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/extension_hub_state.h"

namespace brevonix::extension_hub {

inline constexpr std::size_t kMaxSessionTabs = 20;
inline constexpr std::size_t kMaxSessionProviders = 32;
inline constexpr std::string_view kDefaultExtensionVersion = "4.2.0";

// The body of a heartbeat; every member may be absent. The extension id it names is read but
// never trusted: the session belongs to the paired extension that sent it.
struct ExtensionHeartbeatPayload {
    static constexpr std::string_view kRecordName = "ExtensionHeartbeatPayload";
    std::optional<std::string> extension_id;
    std::optional<std::string> browser_name;
    std::optional<std::string> extension_version;
    std::optional<std::string> capture_mode;
    std::vector<ActiveAiTabItem> active_tabs;
    std::vector<std::string> granted_providers;

    template <class F>
    void fields(F& f) {
        f.opt("extension_id", extension_id);
        f.opt("browser_name", browser_name);
        f.opt("extension_version", extension_version);
        f.opt("capture_mode", capture_mode);
        f.def("active_tabs", active_tabs);
        f.def("granted_providers", granted_providers);
    }
};

// Stores the heartbeat as the session of the paired extension (`extension_id`, and the
// pairing's `browser_name` when the heartbeat names none) and returns a copy of it.
ExtensionLiveSession record_heartbeat(ExtensionHubState& hub, const std::string& extension_id,
                                      const std::string& paired_browser_name, const ExtensionHeartbeatPayload& payload,
                                      std::int64_t now);

// Copies of every session with `online` as of `now`, the one heard from last first.
std::vector<ExtensionLiveSession> snapshot_sessions(const ExtensionHubState& hub, std::int64_t now);

}  // namespace brevonix::extension_hub
