#pragma once
// Who may call a route of the loopback interface. Each guard either returns or throws
// HttpError with the status and message the caller sees; handlers call them in the order
// their route needs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <string_view>

#include "rpc/router.h"

namespace brevonix {
struct SharedCoreState;
class SharedState;
namespace app {
class AgentToolRunner;
class EventSink;
class WindowShell;
}
namespace platform {
class Desktop;
}
}  // namespace brevonix

namespace brevonix::rpc {

// What every handler receives: the shared core state and, in the desktop, where events go,
// the window that pairing and focus requests bring forward, and the agent bridge's tool runner
// (none: agent calls are answered as by a bridge that is switched off).
struct RpcContext {
    SharedState* state = nullptr;
    app::EventSink* events = nullptr;
    app::WindowShell* window = nullptr;
    const app::AgentToolRunner* agent_tools = nullptr;
    // Where plug-ins' reveal requests go; none: nothing is shown.
    platform::Desktop* desktop = nullptr;
    // Origins of pages that show the interface besides the window's own (the browser shell's
    // address): they may read the answers and media, as the window does.
    std::vector<std::string> page_origins;
};

// Every byte a visible ASCII character (32..126) or a tab.
bool is_visible_text(std::string_view value);

// Equal length and bytes, compared in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

// The Host header names 127.0.0.1 or localhost exactly (any port): else 403 "Invalid Host header".
void verify_host_header(const HttpRequest& req);

// The trimmed token after "Bearer ": else 401 "Missing Authorization header" / "Expected Bearer token".
std::string extract_bearer_token(const HttpRequest& req);

// The agent routes' token, under the caller's read lock.
void verify_mcp_auth(const HttpRequest& req, const SharedCoreState& state);

struct ExtensionIdentity {
    std::string extension_id;
    std::string browser_name;
};

// A paired extension's bearer token, sent from that extension's origin when an Origin is
// sent; under the caller's read lock.
ExtensionIdentity verify_extension_auth_identity(const HttpRequest& req, const SharedCoreState& state);

// A cheap look at the head alone: the Authorization header carries the bearer token of a
// paired extension or the agent token. Decides only whether a body may skip the shared
// budget of bodies of callers without credentials; the routes' guards still run.
bool carries_known_token(const HttpRequest& req, const SharedCoreState& state);

struct VaultContext {
    std::filesystem::path vault_root;
    std::uint16_t port = 0;
    std::string extension_media_key;
};

// A paired extension and an open vault (412 otherwise); takes the read lock itself.
VaultContext auth_vault_context(const HttpRequest& req, const RpcContext& ctx);

// 1 to 80 ASCII letters, digits, "-" and "_" once trimmed: else 400 "Invalid identifier".
void ensure_safe_id(std::string_view id);

}  // namespace brevonix::rpc
