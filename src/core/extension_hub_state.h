#pragma once
// What the browser extensions report while the program runs: their live sessions, the
// resources they discovered and the fetches handed back to them. Memory only, part of the
// shared core state and guarded by its lock; empty at every start.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::extension_hub {

// An open tab of an AI site, as the extension reports it.
struct ActiveAiTabItem {
    static constexpr std::string_view kRecordName = "ActiveAiTabItem";
    std::string title;
    std::string url;
    std::string provider;

    template <class F>
    void fields(F& f) {
        f.req("title", title);
        f.req("url", url);
        f.req("provider", provider);
    }
};

// The latest heartbeat of one paired extension.
struct ExtensionLiveSession {
    static constexpr std::string_view kRecordName = "ExtensionLiveSession";
    std::string extension_id;
    std::string browser_name;
    std::string extension_version;
    std::int64_t last_seen_ms = 0;
    bool online = true;  // as of the moment it was read; recomputed by every snapshot
    std::string capture_mode = "auto";
    std::vector<ActiveAiTabItem> active_tabs;
    std::vector<std::string> granted_providers;

    template <class F>
    void fields(F& f) {
        f.req("extension_id", extension_id);
        f.req("browser_name", browser_name);
        f.req("extension_version", extension_version);
        f.req("last_seen_ms", last_seen_ms);
        f.req("online", online);
        f.req("capture_mode", capture_mode);
        f.req("active_tabs", active_tabs);
        f.req("granted_providers", granted_providers);
    }
};

// One entry of the discovered inbox. The inbox fills and reads the rest of the record; the
// hub status only needs to know whether the entry was saved.
struct DiscoveredResource {
    std::string id;
    std::optional<std::string> ingested_asset_id;
};

// One fetch waiting for the extension to collect it.
struct PendingBrowserFetch {
    std::string fetch_id;
    std::string discovered_id;
    std::int64_t created_at = 0;
};

struct ExtensionHubState {
    std::deque<DiscoveredResource> discovered;        // newest first
    std::deque<PendingBrowserFetch> pending_fetches;  // in arrival order
    std::unordered_map<std::string, ExtensionLiveSession> live_sessions;  // by extension id
};

}  // namespace brevonix::extension_hub
