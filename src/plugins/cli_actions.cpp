/*
 * Takes an approved action from request to stored result. Admission copies what the run needs
 * under the state's write lock, the child then runs with no lock held, and a second short lock
 * adds the log line. In between, the action becomes a bridge script with a context file, a
 * built-in template that writes into a temporary folder, or a bare tool call. Output is stored
 * only after exit code 0, and the temporary folders must live until that is done. The command
 * handlers at the end also edit the registered tool paths that each launch consults.
 */
#include "plugins/cli_actions.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "common/errors.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "models/vault_paths.h"
#include "plugins/bridge_jobs.h"
#include "plugins/catalog.h"
#include "plugins/registry.h"

namespace brevonix::plugins {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCliPermission = "cli:exec";

// What a run takes from the shared state; copied under the lock, used without it.
struct Admitted {
    fs::path plugin_dir;
    std::string plugin_name;
    // Copied by value, because a later catalogue refresh may replace the manifest it comes from.
    models::PluginCliActionSpec action;
    // Empty while no vault is open: a bridge script is then refused, and another tool starts
    // without an input path.
    std::optional<fs::path> vault_root;
    CustomCliPaths custom_paths;
    std::vector<std::string> selection;
};

Admitted admit_cli_run(SharedState& state, const ApprovedCliAction& request) {
    // One write lock spans the refresh, the permission check, the trust change and the copy, so
    // the session that was checked is the one copied out.
    return state.write([&](SharedCoreState& s) {
        (void)refresh_plugin_catalog_locked(s);
        PluginRuntimeState& rt = s.plugin_runtime;
        // The request carries no token. The plug-in's current one is looked up by id, so a
        // disabled plug-in, which has none after the refresh, stops here.
        auto token = rt.tokens_by_plugin.find(request.plugin_id);
        if (token == rt.tokens_by_plugin.end()) throw AppError("插件未启用");
        // Used only inside this lambda, under the lock; what must outlast it is copied into the
        // result.
        const PluginSessionInfo* session = nullptr;
        try {
            session = &rt.verify_token_permission(token->second, kCliPermission);
        } catch (const PluginAccessError& e) {
            throw AppError(e.what());
        }
        const auto& actions = session->manifest.cli_actions;
        // The request can only pick an action by id. Binary, script and time-out come from the
        // manifest.
        auto action = std::find_if(actions.begin(), actions.end(),
                                   [&](const auto& a) { return a.id == request.action_id; });
        if (action == actions.end()) throw AppError(fmt::format("未声明的 CLI 动作：{}", request.action_id));
        // Trust is recorded only once the action is known to be declared. Approving the same
        // action again finds its id in the list, so it adds no repeat and writes no file.
        if (request.trust_permanently) {
            auto& trusted = rt.registry.trusted_cli_actions[request.plugin_id];
            if (std::find(trusted.begin(), trusted.end(), request.action_id) == trusted.end()) {
                trusted.push_back(request.action_id);
                // The trust holds for this run even when the file cannot be written; the action
                // still runs, and the plug-in's log says the trust will not survive a restart.
                (void)save_registry_logged(rt, request.plugin_id);
            }
        }
        return Admitted{session->plugin_dir,  session->manifest.name, *action,
                        s.vault_root,         rt.registry.custom_cli_paths, rt.selected_asset_ids};
    });
}

// The stored file of a tool run's input asset.
fs::path input_file(const fs::path& vault_root, const std::string& asset_id) {
    SQLite::Database db = db::open_vault_db(vault_root);
    std::string rel;
    // The handler takes database errors only, so the not-found error thrown inside the block
    // passes it by. Both carry the same prefix, one followed by the asset id and the other by the
    // database's text.
    try {
        SQLite::Statement st(db, "SELECT file_rel_path FROM assets WHERE id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) throw AppError(fmt::format("找不到资产: {}", asset_id));
        rel = st.getColumn(0).getString();
    } catch (const SQLite::Exception& e) {
        throw AppError(fmt::format("找不到资产: {}", e.what()));
    }
    // A stored path that leaves the vault is never handed to a tool.
    auto file = vault::resolve_vault_path(vault_root, rel);
    if (!file) throw AppError(fmt::format("找不到资产: {}", asset_id));
    return *file;
}

std::string arg_path_text(const fs::path& p) { return text::from_utf8_lossy(p.string()); }

// Reached only when the launcher returned a result; a refusal, failed start or time-out throws
// before it. Exit code -1, a child ended by a signal, is logged as an error like other non-zero
// codes.
void log_run(SharedState& state, const ApprovedCliAction& request, const models::PluginCliActionSpec& action,
             const CliExecutionOutput& out) {
    state.write([&](SharedCoreState& s) {
        s.plugin_runtime.push_log(request.plugin_id, out.exit_code == 0 ? "info" : "error",
                                  fmt::format("CLI [{}] 退出码 {} ({})", action.binary, out.exit_code,
                                              out.resolved_binary));
    });
}

}  // namespace

std::vector<std::string> cli_target_assets(const std::optional<std::vector<std::string>>& asset_ids,
                                           const std::optional<std::string>& asset_id,
                                           const std::vector<std::string>& selection) {
    // The three sources are alternatives and are never merged. For example, asset_ids {" a1 ", "",
    // "a1"} gives {"a1"}, while asset_ids {" "} with asset_id "b2" ends the first step empty and
    // gives {"b2"}. The result is empty only when the selection is empty too.
    std::vector<std::string> out;
    if (asset_ids) {
        for (const auto& raw : *asset_ids) {
            const std::string id(text::trim(raw));
            // The linear search keeps the order of first appearance, which matters because a tool
            // without a script works on the first entry.
            if (!id.empty() && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
        }
    }
    if (out.empty() && asset_id) {
        const std::string id(text::trim(*asset_id));
        if (!id.empty()) out.push_back(id);
    }
    if (out.empty()) out = selection;
    return out;
}

// Only builds text and touches no disk, so it can also be called with an empty output folder just
// to ask whether a template exists.
std::optional<ToolTemplate> builtin_tool_template(const std::string& binary, const std::string& asset_id,
                                                  const fs::path& input, const fs::path& out_dir) {
    const std::string in = arg_path_text(input);
    const auto output = [&](std::string_view suffix) { return out_dir / (asset_id + std::string(suffix)); };
    if (binary == "ffmpeg") {
        const fs::path o = output("_loop.gif");
        // The child has no input to answer a prompt with, so -y settles the overwrite question
        // beforehand. The -1 derives the height from the width: a 1440x900 source becomes 720x450.
        return ToolTemplate{o, {"-y", "-i", in, "-vf", "fps=15,scale=720:-1:flags=lanczos", arg_path_text(o)}};
    }
    if (binary == "magick") {
        const fs::path o = output("_magick.webp");
        return ToolTemplate{o, {in, "-strip", "-quality", "88", arg_path_text(o)}};
    }
    if (binary == "cwebp") {
        const fs::path o = output("_opt.webp");
        return ToolTemplate{o, {"-q", "86", in, "-o", arg_path_text(o)}};
    }
    if (binary == "sips") {
        const fs::path o = output("_2k.png");
        // -Z bounds the longer side and keeps the proportions, so 4096x2048 becomes 2048x1024.
        return ToolTemplate{o, {"-Z", "2048", "-s", "format", "png", in, "--out", arg_path_text(o)}};
    }
    return std::nullopt;
}

CliExecutionOutput execute_approved_cli_action(SharedState& state, const ApprovedCliAction& request) {
    const Admitted run = admit_cli_run(state, request);
    const auto& action = run.action;
    const auto targets = cli_target_assets(request.asset_ids, request.asset_id, run.selection);

    CliExecutionRequest launch;
    launch.plugin_id = request.plugin_id;
    launch.plugin_name = run.plugin_name;
    launch.action_id = action.id;
    launch.action_label = action.label;
    launch.binary = action.binary;
    launch.script_path = action.script_path;
    // An action without a time-out gets 30,000 ms. The launcher clamps the value afterwards, so a
    // declared 500 runs with 1,000.
    launch.timeout_ms = action.timeout_ms.value_or(kDefaultCliTimeoutMs);

    // Declared out here because both folders must outlive the child and the storing of its
    // results. A throw on the way destroys them as well.
    std::unique_ptr<BridgeJob> job;
    std::optional<BridgeJobInput> job_input;
    std::unique_ptr<PrivateTempFolder> out_dir;
    std::optional<fs::path> template_output;
    // A script interpreter without a script path takes the other branch and is then refused by the
    // launcher.
    if ((action.binary == "node" || action.binary == "python3") && action.script_path) {
        if (!run.vault_root) throw AppError("请先打开一个翠隼资产库后再执行插件桥接脚本");
        // A bridge script receives all targets, whereas the branch below uses only the first.
        job_input = BridgeJobInput{*run.vault_root, targets, request.plugin_id, action.id, request.action_params,
                                   run.custom_paths};
        job = prepare_bridge_job(*job_input);
        launch.args = {"--context", arg_path_text(job->context_path)};
    } else if (!targets.empty() && run.vault_root) {
        const fs::path input = input_file(*run.vault_root, targets.front());
        // This first call only asks whether a template exists; the temporary folder is created
        // once the answer is yes.
        if (builtin_tool_template(action.binary, targets.front(), input, {})) {
            out_dir = std::make_unique<PrivateTempFolder>("brevonix-plugin-cli-out-");
            auto tpl = builtin_tool_template(action.binary, targets.front(), input, out_dir->path());
            template_output = tpl->output;
            launch.args = std::move(tpl->args);
        } else {
            // Without a template the input path is the sole argument. With no target or no vault,
            // the arguments stay empty.
            launch.args = {arg_path_text(input)};
        }
    }

    // No state lock is held here, since the child may run for up to 180 seconds. If this throws,
    // nothing is stored.
    const CliExecutionOutput out = execute_approved_cli_action_with_custom(launch, run.plugin_dir, run.custom_paths);
    if (out.exit_code == 0) {
        // job and job_input are set together, and template_output is set only where a vault and a
        // first target exist, so the dereferences below rely on those pairings.
        if (job) check_in_bridge_results(*job_input, *job);
        if (template_output)
            ingest_template_output(*run.vault_root, request.plugin_id, action.label, *template_output, targets.front());
    }
    job.reset();      // the job folder goes with its content
    out_dir.reset();  // and so does the tool's output folder, once its file is stored
    log_run(state, request, action, out);
    return out;
}

void register_cli_commands(app::CommandTable& table) {
    table.implement("cmd_list_cli_tools", [](app::CommandContext& ctx, const app::CommandArgs&) {
        return codec::to_ordered(ctx.core.state.read([](const SharedCoreState& s) {
            return detect_available_cli_tools_with_custom(s.plugin_runtime.registry.custom_cli_paths);
        }));
    });
    table.implement("cmd_set_custom_cli_path", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        // Trimmed because it becomes the registry key, and lookups compare that key exactly with
        // the tool name.
        const std::string tool(text::trim(args.get<std::string>("toolName")));
        const auto binary_path = args.opt<std::string>("binaryPath");
        // Carries the save failure out of the lambda, so that it is raised after the lock is
        // released.
        std::optional<std::string> unsaved;
        auto tools = ctx.core.state.write([&](SharedCoreState& s) {
            PluginRuntimeState& rt = s.plugin_runtime;
            auto& custom = rt.registry.custom_cli_paths;
            // A missing or blank path clears the registration; clearing a tool that has none
            // changes nothing.
            if (binary_path && !text::trim(*binary_path).empty()) {
                // Validation throws before the map is touched, so a refused path leaves the
                // earlier registration in place. What is stored is the canonical path, not the
                // text the user gave.
                const std::string stored = arg_path_text(validate_custom_cli_path(tool, *binary_path));
                custom[tool] = stored;
                rt.push_log("system", "info", fmt::format("已登记自定义 CLI 工具路径：{} -> {}", tool, stored));
            } else {
                custom.erase(tool);
            }
            // The change holds for this run even when the file cannot be written; the caller
            // learns that it will not hold after a restart.
            unsaved = save_registry_logged(rt, "system");
            return detect_available_cli_tools_with_custom(custom);
        });
        // The registration is already changed in memory, and an error raised here does not take it
        // back; the caller then gets the error instead of the tool list.
        throw_if_registry_unsaved(unsaved);
        return codec::to_ordered(tools);
    });
    table.implement("cmd_execute_approved_cli_action", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        ApprovedCliAction action;
        action.plugin_id = args.get<std::string>("pluginId");
        action.action_id = args.get<std::string>("actionId");
        action.asset_id = args.opt<std::string>("assetId");
        action.asset_ids = args.opt<std::vector<std::string>>("assetIds");
        action.action_params = args.opt<codec::json>("actionParams");
        action.trust_permanently = args.get<bool>("trustPermanently");
        // Returns only after the child has ended and its results are stored, so the command can
        // last as long as the time-out and the storing together.
        return codec::to_ordered(execute_approved_cli_action(ctx.core.state, action));
    });
}

}  // namespace brevonix::plugins
