#include "agent_tools/dispatcher.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <map>

#include "agent/call_audit.h"
#include "agent/mcp_settings.h"
#include "agent/tool_catalog.h"
#include "agent_tools/tool_bodies.h"
#include "common/ids.h"
#include "common/text.h"

namespace brevonix::mcp_host {

namespace {

using ToolBody = codec::json (*)(const ToolCallContext&);

ToolBody body_of(std::string_view name) {
    static const std::map<std::string_view, ToolBody> bodies = {
        {"vault_query", tool_vault_query},
        {"asset_detail", tool_asset_detail},
        {"asset_lineage", tool_asset_lineage},
        {"asset_context_pack", tool_asset_context_pack},
        {"template_list", tool_template_list},
        {"asset_organize", tool_asset_organize},
        {"asset_ingest_artifact", tool_asset_ingest_artifact},
        {"deliver_clean_copy", tool_deliver_clean_copy},
        {"batch_deliver", tool_batch_deliver},
        {"preset_run", tool_preset_run},
        {"style_kit_list", tool_style_kit_list},
        {"local_image_process", tool_local_image_process},
        {kVaultHealthTool, tool_vault_health},
    };
    const auto it = bodies.find(name);
    return it == bodies.end() ? nullptr : it->second;
}

std::string client_name_of(const std::optional<std::string>& given) {
    if (given) {
        const std::string_view t = text::trim(*given);
        if (!t.empty()) return std::string(t);
    }
    return "mcp-client";
}

std::string arguments_summary(const std::optional<codec::json>& arguments) {
    try {
        const std::string all = arguments ? codec::dump_compact(*arguments) : std::string("null");
        return std::string(text::take_chars(all, kArgumentsSummaryChars));
    } catch (const std::exception&) {
        return "{}";
    }
}

std::optional<StructuredError> refusal(const McpSettings& settings, const app::AgentToolCall& call) {
    if (!settings.enabled) return errors::err_mcp_disabled();
    for (const auto& disabled : settings.disabled_tools)
        if (disabled == call.tool) return errors::err_mcp_tool_disabled(call.tool);
    if (!call.vault_root)
        return StructuredError::make(BrevonixErrorCode::VaultNotConfigured, "翠隼尚未打开本地资产库（Vault）")
            .with_next("Ask the user to open or create a Vault in Brevonix Desktop first.");
    if (!is_accepted_mcp_tool(call.tool))
        return StructuredError::make(BrevonixErrorCode::InvalidInput,
                                     fmt::format("Unknown or forbidden MCP tool: `{}`", call.tool))
            .with_next("Call tools/list to see the 10 allowed Brevonix tools.");
    return std::nullopt;
}

class McpToolRunner final : public app::AgentToolRunner {
public:
    app::AgentToolOutcome run(const app::AgentToolCall& call) const override { return execute_mcp_tool(call); }
};

}  // namespace

app::AgentToolOutcome execute_mcp_tool(const app::AgentToolCall& call) {
    const auto started = std::chrono::steady_clock::now();
    const std::string client_name = client_name_of(call.client_name);
    const std::string summary = arguments_summary(call.arguments);
    const McpSettings settings = load_mcp_settings(call.config_dir);

    app::AgentToolOutcome outcome;
    std::optional<StructuredError> failure = refusal(settings, call);
    if (!failure) {
        static const codec::json kNoArguments = nullptr;
        const codec::json& arguments = call.arguments ? *call.arguments : kNoArguments;
        const ToolCallContext context{settings,  *call.vault_root, call.config_dir, call.port, call.internal_media_key,
                                      arguments, client_name,      outcome.changed};
        try {
            outcome.content = body_of(call.tool)(context);
        } catch (const ToolError& e) {
            failure = e.error();
        } catch (const std::exception& e) {
            failure = StructuredError::make(BrevonixErrorCode::Internal, error_text(e));
        }
    }
    const auto duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    outcome.ok = !failure;
    if (failure) {
        outcome.content = codec::json{{"error", failure->to_json_value()}};
        outcome.error = failure;
    }

    AgentCallAuditRow row;
    row.id = vault::new_prefixed_id("agt");
    row.tool_name = call.tool;
    row.client_name = client_name;
    row.arguments_summary = summary;
    row.ok = outcome.ok;
    if (failure) row.error_message = failure->message;
    row.duration_ms = duration;
    row.created_at = vault::now_ms();
    record_agent_call(call.config_dir, row);
    return outcome;
}

const app::AgentToolRunner& mcp_tool_runner() {
    static const McpToolRunner runner;
    return runner;
}

}  // namespace brevonix::mcp_host
