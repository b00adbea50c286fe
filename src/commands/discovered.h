#pragma once
// Saving a resource the browser extension discovered into the vault. The first road that
// applies wins: the resource is already saved; the extension sent a complete request with
// inline content for it; only the browser can fetch it and an extension is online (the fetch
// is handed to the extension); the address is a data address; otherwise the desktop
// downloads the public address itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "core/extension_hub_state.h"
#include "core/shared_state.h"
#include "ingest/download_guard.h"

namespace brevonix::app {
class CommandTable;
class EventSink;
}  // namespace brevonix::app

namespace brevonix::vault {

struct IngestDiscoveredResult {
    static constexpr std::string_view kRecordName = "IngestDiscoveredResult";
    std::string status;                   // "ingested" or "queued_for_extension"
    std::optional<std::string> asset_id;  // null while the extension fetches
    extension_hub::DiscoveredResource discovered;  // the entry after the save

    template <class F>
    void fields(F& f) {
        f.req("status", status);
        f.opt("asset_id", asset_id);
        f.req("discovered", discovered);
    }
};

struct DiscoveredSaveRequest {
    std::string discovered_id;              // compared byte for byte
    std::optional<std::string> project_id;  // trimmed; blank means none
    std::optional<std::vector<std::string>> extra_tags;  // each trimmed, blank ones dropped
};

// What the program leaves at its defaults and tests replace.
struct DiscoveredSaveEnvironment {
    AddressHooks network;                  // name resolution and routing of the downloads
    std::function<std::int64_t()> clock;   // epoch milliseconds; now_ms when empty
};

// Runs the save on the calling thread (the blocking pool for the command), holding the shared
// state's lock only to copy the entry and to mark it, never across a download or an ingest.
// Emits "vault://assets-updated" (the asset id) then "vault://discovered-updated" (the entry's
// id) after a save, and "vault://discovered-updated" alone when the fetch was queued. Throws
// AppError: "尚未打开本地资产库（Vault）", "该发现资源已过期或被移除", "无效的 data URL 资源",
// "解析 data URL 失败：{}", and the texts of the public download, the index and the ingest. A
// failure leaves the entry and the fetch queue as they were and emits nothing.
IngestDiscoveredResult ingest_discovered_resource(SharedState& state, app::EventSink& events,
                                                  const DiscoveredSaveRequest& request,
                                                  const DiscoveredSaveEnvironment& env = {});

// Implements cmd_ingest_discovered_resource.
void register_discovered_ingest_commands(app::CommandTable& table);

}  // namespace brevonix::vault
