#include "agent/commands.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/cli_install.h"
#include "agent/client_config.h"
#include "agent/client_discovery.h"
#include "agent/hub_status.h"
#include "agent/mcp_settings.h"
#include "agent/review_inbox.h"
#include "agent/skill_file.h"
#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/open.h"

namespace brevonix::mcp_host {

using app::CommandArgs;
using app::CommandContext;

namespace {

struct ReviewTarget {
    std::filesystem::path config_dir;
    std::filesystem::path vault_root;
    std::uint16_t port = 0;
    std::string media_key;
};

// Copied under the read lock, released before the index or any file is touched.
ReviewTarget copy_review_target(SharedState& state) {
    return state.read([](const SharedCoreState& s) {
        if (!s.vault_root) throw AppError("请先打开一个翠隼资产库");
        return ReviewTarget{s.config_dir, *s.vault_root, s.rpc_port, s.internal_media_key};
    });
}

struct HubTarget {
    std::filesystem::path config_dir;
    std::uint16_t port = 0;
};

HubTarget copy_hub_target(SharedState& state) {
    return state.read([](const SharedCoreState& s) { return HubTarget{s.config_dir, s.rpc_port}; });
}

// Saving the settings reports the system's text, as the hub shows it.
McpSettings change_settings(const std::filesystem::path& config_dir, const std::function<void(McpSettings&)>& change) {
    try {
        return update_mcp_settings(config_dir, change);
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw AppError(e.what());
    }
}

void register_hub_commands(app::CommandTable& table) {
    table.implement("cmd_get_mcp_hub_status", [](CommandContext& ctx, const CommandArgs&) {
        const HubTarget target = copy_hub_target(ctx.core.state);
        return codec::to_ordered(build_mcp_hub_status(target.config_dir, target.port));
    });
    // The switches are copied under the read lock and saved by the one settings writer; the
    // status (whose client probes start programs) is built after the lock is released.
    table.implement("cmd_set_mcp_enabled", [](CommandContext& ctx, const CommandArgs& args) {
        const bool enabled = args.get<bool>("enabled");
        const HubTarget target = copy_hub_target(ctx.core.state);
        change_settings(target.config_dir, [&](McpSettings& s) { s.enabled = enabled; });
        return codec::to_ordered(build_mcp_hub_status(target.config_dir, target.port));
    });
    table.implement("cmd_set_mcp_tool_enabled", [](CommandContext& ctx, const CommandArgs& args) {
        const auto tool = args.get<std::string>("toolName");
        const bool enabled = args.get<bool>("enabled");
        const HubTarget target = copy_hub_target(ctx.core.state);
        change_settings(target.config_dir, [&](McpSettings& s) {
            auto& off = s.disabled_tools;
            if (enabled) off.erase(std::remove(off.begin(), off.end(), tool), off.end());
            else if (std::find(off.begin(), off.end(), tool) == off.end()) off.push_back(tool);
        });
        return codec::to_ordered(build_mcp_hub_status(target.config_dir, target.port));
    });
    table.implement("cmd_update_local_cli_override", [](CommandContext& ctx, const CommandArgs& args) {
        const auto provider = args.get<std::string>("providerId");
        const auto path = args.opt<std::string>("binaryPath");
        const auto enabled = args.opt<bool>("enabled");
        const HubTarget target = copy_hub_target(ctx.core.state);
        return codec::to_ordered(update_local_cli_override(target.config_dir, target.port, provider, path, enabled));
    });
    table.implement("cmd_plan_mcp_config", [](CommandContext&, const CommandArgs& args) {
        const auto [path, name] = resolve_client_config_target(args.get<std::string>("clientId"));
        return codec::to_ordered(
            plan_mcp_config_for_path(args.get<std::string>("clientId"), name, path, resolve_mcp_binary_path()));
    });
    table.implement("cmd_write_mcp_config", [](CommandContext&, const CommandArgs& args) {
        const auto [path, name] = resolve_client_config_target(args.get<std::string>("clientId"));
        return codec::to_ordered(write_mcp_config_for_path(args.get<std::string>("clientId"), name, path,
                                                           resolve_mcp_binary_path(),
                                                           std::chrono::system_clock::now()));
    });
    table.implement("cmd_run_local_cli_register", [](CommandContext& ctx, const CommandArgs& args) {
        const auto provider = args.get<std::string>("providerId");
        const HubTarget target = copy_hub_target(ctx.core.state);
        return codec::to_ordered(run_local_cli_mcp_register(target.config_dir, provider));
    });
    table.implement("cmd_install_brevonix_cli", [](CommandContext&, const CommandArgs&) {
        const auto [cli_path, in_path] = install_brevonix_cli_symlink(resolve_mcp_binary_path());
        codec::ojson out = codec::ojson::object();
        out["cli_path"] = cli_path;
        out["in_path"] = in_path;
        out["ok"] = true;
        return out;
    });
    table.implement("cmd_export_skill_md", [](CommandContext&, const CommandArgs& args) {
        const auto dest = args.get<std::string>("destPath");
        try {
            export_skill_md(dest);
        } catch (const AppError&) {
            throw;
        } catch (const std::exception& e) {
            throw AppError(e.what());
        }
        return codec::ojson(dest);
    });
}

}  // namespace

void register_agent_commands(app::CommandTable& table) {
    register_hub_commands(table);
    // Asynchronous: the dispatcher runs it on the blocking pool, with a connection of its own.
    table.implement("cmd_enqueue_agent_review", [](CommandContext& ctx, const CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const auto annotation_ids = args.opt<std::vector<std::string>>("annotationIds");
        const auto note = args.opt<std::string>("note");
        const ReviewTarget target = copy_review_target(ctx.core.state);
        models::ReviewInboxItem item = [&] {
            db::PooledDb lease = db::lease_vault_db(target.vault_root);
            return enqueue_agent_review(target.config_dir, target.vault_root, *lease, asset_id, annotation_ids, note,
                                        target.port, target.media_key);
        }();
        try {
            ctx.core.shell.emit("vault://assets-updated", codec::json(asset_id));
        } catch (const std::exception&) {
            // the request is queued; the viewer shows the new statuses when it next reads the asset
        }
        return codec::to_ordered(item);
    });
    table.implement("cmd_list_review_inbox", [](CommandContext& ctx, const CommandArgs& args) {
        const bool include_resolved = args.opt<bool>("includeResolved").value_or(false);
        const auto config_dir = ctx.core.state.read([](const SharedCoreState& s) { return s.config_dir; });
        return codec::to_ordered(list_review_inbox(config_dir, include_resolved));
    });
}

}  // namespace brevonix::mcp_host
