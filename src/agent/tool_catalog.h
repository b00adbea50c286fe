#pragma once
// The fixed catalogue of tools that agents may call through the agent bridge, and the names
// the call dispatcher accepts: the catalogue's plus the unlisted health check.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/mcp_settings.h"
#include "common/json_codec.h"

namespace brevonix::mcp_host {

struct McpToolCatalogEntry {
    std::string_view name;
    std::string_view title_zh;
    std::string_view title_en;
    std::string_view description_zh;
    std::string_view description_en;
    std::string_view category;  // "read", "write" or "deliver"
};

// A catalogue entry as the hub and the agents' tool list show it.
struct McpToolToggleItem {
    static constexpr std::string_view kRecordName = "McpToolToggleItem";
    std::string name;
    std::string title_zh;
    std::string title_en;
    std::string description_zh;
    std::string description_en;
    std::string category;
    bool enabled = true;

    template <class F>
    void fields(F& f) {
        f.req("name", name);
        f.req("title_zh", title_zh);
        f.req("title_en", title_en);
        f.req("description_zh", description_zh);
        f.req("description_en", description_en);
        f.req("category", category);
        f.req("enabled", enabled);
    }
    bool operator==(const McpToolToggleItem&) const = default;
};

// Accepted by the dispatcher, listed nowhere: a read-only check of the vault's health.
inline constexpr std::string_view kVaultHealthTool = "vault_health";

// The twelve tools, in the order agents and the hub list them.
std::span<const McpToolCatalogEntry> mcp_tool_catalog();

// Every catalogue entry with its switch: off when `disabled_tools` names it.
std::vector<McpToolToggleItem> mcp_tool_toggle_items(const McpSettings& settings);

// Whether the dispatcher runs a tool of this name: compared byte for byte, case-sensitive,
// untrimmed.
bool is_accepted_mcp_tool(std::string_view name);

}  // namespace brevonix::mcp_host
