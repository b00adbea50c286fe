/*
 * Binds the plug-in management command names to their handlers. Installing, importing and mounting
 * prepare the plug-ins folder, let a worker write into it, then share one helper that updates
 * registry, log and catalogue. Linking, uninstalling and scaffolding edit the developer links in
 * their own write callback, copy the list out, and give that copy to the watcher once the callback
 * has returned. A registry that could not be saved does not cut the callback short: its text is
 * carried out and thrown near the end. Packing reads and writes no shared state.
 */
#include "plugins/management_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "common/errors.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "plugins/catalog.h"
#include "plugins/converted_plugins.h"
#include "plugins/dev_watcher.h"
#include "plugins/manifest.h"
#include "plugins/package_install.h"
#include "plugins/package_pack.h"
#include "plugins/plugin_window.h"
#include "plugins/registry.h"
#include "plugins/scaffold.h"
#include "plugins/skill_plugins.h"

namespace brevonix::plugins {

namespace fs = std::filesystem;

namespace {

// A root set in the state wins over user_plugins_root(). The state is held just long enough to
// copy the path, and the folder is made here so that the workers can write into it; one that
// already exists is no error.
fs::path prepared_plugins_root(app::CommandContext& ctx) {
    fs::path root = ctx.core.state.read([](const SharedCoreState& s) { return s.plugin_runtime.plugins_root; });
    if (root.empty()) root = user_plugins_root();
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) throw AppError(ec.message());
    return root;
}

// Drops duplicates too, and does nothing when the value is absent.
void erase_all(std::vector<std::string>& list, const std::string& value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

// Compares the exact text and keeps the existing order, so linking the same folder text twice
// leaves one entry.
void add_once(std::vector<std::string>& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// A plug-in just written into the plug-ins folder: enabled, its earlier approvals of
// command-line actions dropped (the files behind them may have changed), logged, catalogued.
std::vector<InstalledPluginRecord> record_new_plugin(app::CommandContext& ctx, const std::string& id,
                                                     std::string message) {
    // Filled inside the callback but thrown after it, so the log line and the catalogue rebuild
    // still happen when saving fails; the caller then gets the error instead of the records.
    std::optional<std::string> unsaved;
    auto records = ctx.core.state.write([&](SharedCoreState& s) {
        PluginRuntimeState& rt = s.plugin_runtime;
        // Both registry edits come before the save, so that what is written to disk already holds
        // them.
        erase_all(rt.registry.disabled_ids, id);
        rt.registry.trusted_cli_actions.erase(id);
        unsaved = save_registry_logged(rt, id);
        rt.push_log(id, "info", std::move(message));
        return refresh_plugin_catalog_locked(s);
    });
    throw_if_registry_unsaved(unsaved);
    return records;
}

// A plug-in id named by the caller, used as one folder name inside the plug-ins folder.
void require_folder_name_id(const std::string& id) {
    // Looser than is_valid_plugin_id: "x" passes here although a valid id needs two characters,
    // which lets a folder with a broken manifest still be named. "../a" and "a/b" are refused,
    // because the id is compared with and used for single folder names.
    if (id.empty() || id == "." || id.find('/') != std::string::npos || id.find('\\') != std::string::npos ||
        id.find("..") != std::string::npos || id.find('\0') != std::string::npos)
        throw AppError(fmt::format("Invalid plugin id: {}", id));
}

// Removes every installed copy of `id`: each folder of the plug-ins folder whose manifest
// carries that id, as the catalogue lists them whatever the folder's name, and the folder
// named by the id when its manifest no longer reads (a broken copy). Official and linked
// folders live elsewhere and stay. Returns the text of the first removal that failed.
std::optional<std::string> remove_installed_copies(const fs::path& plugins_root, const std::string& id) {
    // Matches are gathered first and deleted afterwards, so the folder is not changed while it is
    // being iterated.
    std::vector<fs::path> doomed;
    std::error_code ec;
    for (fs::directory_iterator it(plugins_root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        // is_directory follows links, so a link to a folder passes the first test and needs the
        // second to be left alone.
        if (!it->is_directory(e2) || it->is_symlink(e2)) continue;
        try {
            if (load_manifest_from_dir(it->path()).manifest.id == id) doomed.push_back(it->path());
        } catch (const std::exception&) {
            if (it->path().filename() == id) doomed.push_back(it->path());
        }
    }
    std::optional<std::string> failure;
    for (const auto& dir : doomed) {
        std::error_code e2;
        // A failure does not end the loop: with two copies of the id, the second is still deleted
        // when the first cannot be.
        fs::remove_all(dir, e2);
        if (e2 && !failure) failure = fmt::format("插件目录未能删除：{}（{}）", text::from_utf8_lossy(dir.string()), e2.message());
    }
    return failure;
}

}  // namespace

void register_plugin_management_commands(app::CommandTable& table, DevPluginWatcher& watcher) {
    table.implement("cmd_install_plugin_zip", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto zip_path = args.get<std::string>("zipPath");
        const fs::path root = prepared_plugins_root(ctx);
        // When the worker throws, record_new_plugin is not reached, so registry, log and catalogue
        // stay as they were.
        const models::PluginManifestV1 manifest = install_vexplugin_zip(zip_path, root);
        return codec::to_ordered(
            record_new_plugin(ctx, manifest.id, fmt::format("已安装 .vexplugin 包 ({})", manifest.version)));
    });

    table.implement("cmd_import_eagle_plugin", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto source = args.get<std::string>("sourcePath");
        const fs::path root = prepared_plugins_root(ctx);
        const EaglePluginImportReport report = import_eagle_plugin_source(source, root);
        (void)record_new_plugin(ctx, report.plugin_id,
                                fmt::format("已从 Eagle 插件转换导入 {}（兼容等级：{}）", report.name,
                                            report.compatibility_tier));
        // The caller gets the conversion report, not the catalogue records that the other
        // installing commands return. The records are discarded above, but that call is still
        // needed for its registry update and may throw.
        return codec::to_ordered(report);
    });

    table.implement("cmd_mount_agent_skill_plugin", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto request = args.get<MountAgentSkillRequest>("request");
        const fs::path root = prepared_plugins_root(ctx);
        const models::PluginManifestV1 manifest = mount_agent_skill_plugin(root, request);
        return codec::to_ordered(record_new_plugin(
            ctx, manifest.id, fmt::format("已挂载外部 Agent Skill / MCP 快捷插件：{}", manifest.name)));
    });

    table.implement("cmd_link_dev_plugin", [&watcher](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto folder = args.get<std::string>("folderPath");
        // Loaded before the state is touched: a folder without a valid manifest throws here and is
        // not linked. The id found is the one re-enabled and logged below.
        const LoadedManifest loaded = load_manifest_from_dir(folder);
        std::vector<std::string> links;
        std::optional<std::string> unsaved;
        auto records = ctx.core.state.write([&](SharedCoreState& s) {
            PluginRuntimeState& rt = s.plugin_runtime;
            add_once(rt.registry.dev_links, folder);
            erase_all(rt.registry.disabled_ids, loaded.manifest.id);
            unsaved = save_registry_logged(rt, loaded.manifest.id);
            rt.push_log(loaded.manifest.id, "info",
                        fmt::format("已加载本地开发插件目录：{}（已开启文件变更热重载监听）", folder));
            // Copied while the write callback runs, because another command may change the list
            // once it has returned.
            links = rt.registry.dev_links;
            return refresh_plugin_catalog_locked(s);
        });
        // Comes before the throw, so the watcher follows the links now in memory even when they
        // could not be saved.
        watcher.sync_dev_dirs(links);
        throw_if_registry_unsaved(unsaved);
        return codec::to_ordered(records);
    });

    table.implement("cmd_uninstall_plugin", [&watcher](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto plugin_id = args.get<std::string>("pluginId");
        require_folder_name_id(plugin_id);
        std::vector<std::string> links;
        std::optional<std::string> unsaved, removal_error;
        auto records = ctx.core.state.write([&](SharedCoreState& s) {
            PluginRuntimeState& rt = s.plugin_runtime;
            auto& dev = rt.registry.dev_links;
            // Links are matched by the id in their manifest, not by folder name. Just the link is
            // dropped; the developer's folder stays on disk.
            dev.erase(std::remove_if(dev.begin(), dev.end(),
                                     [&](const std::string& link) {
                                         // Caught inside the predicate, since an exception leaving
                                         // remove_if could leave the list half shifted. A link
                                         // whose manifest does not load has no known id and is
                                         // kept.
                                         try {
                                             return load_manifest_from_dir(link).manifest.id == plugin_id;
                                         } catch (const std::exception&) {
                                             return false;
                                         }
                                     }),
                      dev.end());
            // Unlike the installing commands, this does its disk work inside the write callback.
            // The error is held back so that the approvals, the save and the catalogue rebuild
            // still follow.
            if (!rt.plugins_root.empty()) removal_error = remove_installed_copies(rt.plugins_root, plugin_id);
            rt.registry.trusted_cli_actions.erase(plugin_id);
            unsaved = save_registry_logged(rt, plugin_id);
            links = dev;
            return refresh_plugin_catalog_locked(s);
        });
        watcher.sync_dev_dirs(links);
        // When both the removal and the save failed, the caller hears of the removal.
        if (removal_error) throw AppError(*removal_error);
        throw_if_registry_unsaved(unsaved);
        return codec::to_ordered(records);
    });

    table.implement("cmd_pack_plugin_zip", [](app::CommandContext&, const app::CommandArgs& args) {
        return codec::ojson(pack_plugin_dir_to_zip(args.get<std::string>("srcDir"), args.get<std::string>("destZip")));
    });

    table.implement("cmd_scaffold_plugin_template", [&watcher](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto kind = args.get<std::string>("kind");
        const auto dest = args.get<std::string>("destDir");
        const auto plugin_id = args.get<std::string>("pluginId");
        (void)scaffold_plugin_template(kind, dest, plugin_id, args.get<std::string>("pluginName"));
        std::vector<std::string> links;
        std::optional<std::string> unsaved;
        auto records = ctx.core.state.write([&](SharedCoreState& s) {
            PluginRuntimeState& rt = s.plugin_runtime;
            // Reached only once the template has been written; a throw from
            // scaffold_plugin_template adds no link.
            add_once(rt.registry.dev_links, dest);
            unsaved = save_registry_logged(rt, plugin_id);
            rt.push_log(plugin_id, "info", fmt::format("已从 {} 模板脚手架生成并挂载开发插件（自动热重载已开启）", kind));
            links = rt.registry.dev_links;
            return refresh_plugin_catalog_locked(s);
        });
        watcher.sync_dev_dirs(links);
        throw_if_registry_unsaved(unsaved);
        return codec::to_ordered(records);
    });

    register_plugin_window_command(table);
}

}  // namespace brevonix::plugins
