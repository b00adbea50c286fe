#pragma once
// The plug-in RPC: the table of methods with the permission each needs, and the methods
// themselves. The HTTP route reads the token, finds the method, checks the permission under
// the state's read lock and copies a snapshot; the method then runs on the blocking pool
// without the lock.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"
#include "core/plugin_runtime_state.h"

namespace brevonix {
class SharedState;
namespace app {
class EventSink;
}
namespace platform {
class Desktop;
}
}  // namespace brevonix

namespace brevonix::plugins {

inline constexpr const char* kPluginNotifyEvent = "vault://plugin-notify";
inline constexpr const char* kPluginCliRequestEvent = "vault://plugin-cli-request";

// A refused call: the status and plain text the plug-in receives.
class PluginRpcError : public std::runtime_error {
public:
    PluginRpcError(unsigned status, std::string message) : std::runtime_error(std::move(message)), status_(status) {}
    unsigned status() const noexcept { return status_; }

private:
    unsigned status_;
};

struct PluginMethod {
    std::string_view name;
    std::string_view permission;  // empty: any current token
};

// The method of that exact name, or none.
const PluginMethod* find_plugin_method(std::string_view name);

// The page size of asset.get: a non-negative integer `limit` (its low 32 bits) up to 200;
// anything else, a negative or fractional number or text included, gives 80.
std::uint32_t plugin_asset_limit(const codec::json& params);

// What a call works with, copied under the state's read lock once the token was accepted.
struct PluginCallSnapshot {
    PluginSessionInfo session;
    std::string token;
    std::optional<std::filesystem::path> vault_root;
    std::uint16_t port = 0;  // records link to the plug-in media route on this port, never with the studio's key
    std::vector<std::string> selection;
};

struct PluginCallServices {
    SharedState* state = nullptr;         // undo history, log, vault name
    app::EventSink* events = nullptr;     // none: changes are not announced
    platform::Desktop* desktop = nullptr;  // reveals a file; none: nothing is shown
};

// Runs one method. Returns its JSON answer; throws PluginRpcError with the status and text of
// a refusal or failure.
codec::ojson call_plugin_method(const PluginCallServices& services, const PluginCallSnapshot& call,
                                std::string_view method, const codec::json& params);

// Where the plug-in media route finds an asset's stored file and its media type. Throws
// PluginRpcError 404 with "Asset not found" or the index's text.
struct PluginMediaFile {
    std::filesystem::path path;
    std::string mime_type;
};
PluginMediaFile plugin_media_lookup(const std::filesystem::path& vault_root, const std::string& asset_id);

}  // namespace brevonix::plugins
