#include "core/plugin_runtime_state.h"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "common/ids.h"

namespace brevonix::plugins {

const PluginSessionInfo& PluginRuntimeState::verify_token_permission(std::string_view token,
                                                                     std::string_view permission) const {
    // Every session is compared whole, so neither the position of the first differing byte nor
    // which session matched shows in the time taken.
    const PluginSessionInfo* found = nullptr;
    for (const auto& [candidate, session] : sessions) {
        const bool same = !token.empty() && candidate.size() == token.size() &&
                          CRYPTO_memcmp(candidate.data(), token.data(), token.size()) == 0;
        if (same) found = &session;
    }
    if (!found) throw PluginAccessError(401, "Invalid or expired plugin token");
    if (!permission.empty() && !found->permissions.contains(std::string(permission)))
        throw PluginAccessError(403,
                                fmt::format("Plugin '{}' lacks required permission '{}'", found->plugin_id, permission));
    return *found;
}

void PluginRuntimeState::push_log(std::string plugin_id, std::string level, std::string message) {
    logs.push_back(PluginLogEntry{vault::now_ms(), std::move(plugin_id), std::move(level), std::move(message)});
    while (logs.size() > kMaxPluginLogEntries) logs.pop_front();
}

}  // namespace brevonix::plugins
