#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "agent/commands.h"
#include "agent/control_file.h"
#include "agent_tools/dispatcher.h"
#include "app/command_line.h"
#include "app/command_table.h"
#include "app/deep_links.h"
#include "app/folder_browser.h"
#include "app/media_commands.h"
#include "app/preferences.h"
#include "app/signals.h"
#include "app/startup.h"
#include "app/window_commands.h"
#include "cloud/commands.h"
#include "cockpit/commands.h"
#include "commands/asset_files.h"
#include "commands/books_archives.h"
#include "commands/catalogue.h"
#include "commands/clipboard.h"
#include "commands/collections.h"
#include "commands/discovered.h"
#include "commands/editors.h"
#include "commands/extraction.h"
#include "commands/imports.h"
#include "commands/media_edits.h"
#include "commands/office.h"
#include "commands/quick_edit.h"
#include "commands/recipe_packs.h"
#include "commands/studio.h"
#include "commands/subtitles.h"
#include "commands/text_artifacts.h"
#include "commands/watch_folders.h"
#include "common/child_groups.h"
#include "common/child_process.h"
#include "common/file_io.h"
#include "common/paths.h"
#include "core/app_menu.h"
#include "core/dispatcher.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "delivery/commands.h"
#include "extension_hub/commands.h"
#include "extension_hub/extension_folder.h"
#include "extension_hub/remix_commands.h"
#include "imports/chatgpt_export_commands.h"
#include "imports/eagle_commands.h"
#include "ingest/watch_folder_poller.h"
#include "media_tasks/commands.h"
#include "media_tasks/task_registry.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/restart.h"
#include "platform/single_instance.h"
#include "plugins/catalog.h"
#include "plugins/commands.h"
#include "plugins/dev_watcher.h"
#include "plugins/management_commands.h"
#include "plugins/registry.h"
#include "presets/commands.h"
#include "rpc/media_lookup.h"
#include "rpc/rpc_router.h"
#include "search/commands.h"
#include "search/first_screen.h"
#include "services/clipboard_watch.h"
#include "services/commands.h"
#include "services/editor_watch.h"
#include "shell/browser/browser_shell.h"
#include "shell/desktop_window.h"
#include "smart/commands.h"
#include "smart/import_ocr.h"
#include "vault/commands.h"
#include "vault/overview.h"
#include "vault/rebuild_thumbnails.h"
#include "vault/sample_project.h"
#include "workbench/commands.h"
#include "workbench/generation.h"

using namespace brevonix;

namespace {

// A new, empty default vault opens on the sample project.
void seed_sample_project(const std::filesystem::path& vault_root, SQLite::Database& db) {
    (void)vault::seed_sample_darkroom_project(vault_root, db);
}

app::CommandTable command_table(plugins::DevPluginWatcher& dev_watcher) {
    app::CommandTable table = app::build_command_table();
    app::register_window_commands(table);
    app::register_media_commands(table);
    app::register_folder_browser_commands(table);
    app::register_app_commands(table);
    workflow_presets::register_preset_commands(table);
    cockpit_triage::register_cockpit_commands(table);
    workbench_compose::register_workbench_commands(table);
    workbench_compose::register_generation_commands(table);
    cloud_compute::register_cloud_commands(table);
    plugins::register_plugin_commands(table);
    plugins::register_plugin_management_commands(table, dev_watcher);
    chatgpt_export::register_chatgpt_export_commands(table);
    eagle_import::register_eagle_commands(table);
    vault::register_catalogue_commands(table);
    vault::register_manifest_collection_commands(table);
    vault::register_recipe_pack_commands(table);
    vault::register_studio_commands(table);
    vault::register_asset_file_commands(table);
    vault::register_text_artifact_commands(table);
    vault::register_watch_folder_commands(table);
    vault::register_import_commands(table);
    vault::register_extraction_commands(table);
    vault::register_book_archive_commands(table);
    vault::register_office_commands(table);
    vault::register_discovered_ingest_commands(table);
    vault::register_editor_commands(table);
    vault::register_clipboard_commands(table);
    vault::register_subtitle_commands(table);
    vault::register_media_edit_commands(table);
    vault::register_quick_edit_commands(table);
    vault::register_vault_commands(table);
    mcp_host::register_agent_commands(table);
    share_ai::register_delivery_commands(table);
    smart_organize::register_smart_commands(table);
    db::register_search_commands(table);
    extension_hub::register_extension_hub_commands(
        table, [](const SharedCoreState& s) { return codec::to_ordered(vault::build_overview(s)); });
    extension_hub::register_remix_commands(table);
    services::register_services_commands(table);
    media_tasks::register_media_task_commands(table);
    return table;
}

// Reads what the first screen asks for while the interface loads, with the media links on the
// port the loopback server has bound.
void prefetch_first_screen(app::Runtime& runtime, SharedState& state) {
    struct Copied {
        std::filesystem::path root;
        std::uint16_t port;
        std::string media_key;
    };
    auto copied = state.read([](const SharedCoreState& s) -> std::optional<Copied> {
        if (!s.vault_root) return std::nullopt;
        return Copied{*s.vault_root, s.rpc_port, s.internal_media_key};
    });
    if (copied)
        runtime.spawn_blocking([c = std::move(*copied)] { db::prefetch_first_screen(c.root, c.port, c.media_key); });
}

// The extension folder the bridge hands to browsers, found once at start (which refreshes a
// stale writable copy) from the resources the shell reports.
void locate_extension_folder(SharedState& state, const app::WindowShell& shell, plugins::DevPluginWatcher& dev_watcher) {
    const auto folder = extension_hub::resolve_extension_dist_path(extension_hub::extension_folder_places(&shell));
    state.write([&](SharedCoreState& s) {
        s.extension_dist_path = folder ? std::optional<std::filesystem::path>(*folder) : std::nullopt;
    });
    // The plug-ins ship beside the extension among the resources; the catalogue is built once
    // here and again by every plug-in command.
    plugins::start_plugin_platform(state, shell.resource_dir(), plugins::user_plugins_root());
    dev_watcher.sync_dev_dirs(state.read([](const SharedCoreState& s) { return s.plugin_runtime.registry.dev_links; }));
}

// Sends the progress of index work to the shell's interface as well as to the terminal, until
// it goes out of scope (before the shell does).
struct IndexProgressToInterface {
    explicit IndexProgressToInterface(app::WindowShell& shell) { app::show_index_progress_on(stderr, &shell); }
    ~IndexProgressToInterface() { app::show_index_progress_on(stderr); }
    IndexProgressToInterface(const IndexProgressToInterface&) = delete;
    IndexProgressToInterface& operator=(const IndexProgressToInterface&) = delete;
};

// Stops handing later launches to the studio before what their handler uses goes, whichever
// way the run ends.
struct StopServingLaunches {
    platform::SingleInstance* instance;
    ~StopServingLaunches() {
        if (instance) instance->stop_serving();
    }
};

// What the end of the event loop leaves to do, whichever way it ended.
void release_process_resources(const std::filesystem::path& config_dir) {
    editors::clear_all_editor_watches();
    media_tasks::global_task_registry().kill_all();
    smart_organize::stop_import_ocr_passes();
    workbench_compose::stop_generation_jobs();
    mcp_host::remove_control_file(config_dir);
    vault::stop_background_thumbnails();
}

// Opens the window and starts loading the interface while `prepared` opens the vault: the web
// view's processes start side by side with the vault work, and the window's event loop runs
// meanwhile so that it draws and shows the page. The page's calls wait in the dispatcher until
// the state is in place. Throws DisplayUnavailable (with `prepared` untouched) when no window
// can be opened.
int run_desktop(const app::CommandLine& args, platform::SingleInstance* instance, shell::OpenDesktopWindowFn open_window,
                const std::filesystem::path& config_dir, std::future<SharedCoreState>& prepared) {
    SharedState state(SharedCoreState{});

    std::filesystem::path data_root = resolve_brevonix_home_override().value_or(user_data_dir().value_or(config_dir));
    shell::DesktopWindowOptions options;
    options.web_data_dir = data_root / "webview";
    options.web_cache_dir = data_root / "webview-cache";
    options.runtime_dir = runtime_dir();
    shell::DesktopWindow* shell_ptr = nullptr;
    app::Runtime* runtime_ptr = nullptr;
    // Offers what was copied elsewhere when the window comes back; only a window can tell.
    std::unique_ptr<clipboard_watch::ClipboardWatcherState> clipboard_watcher;
    options.on_main_window_focus = [&clipboard_watcher](bool focused) {
        if (clipboard_watcher) clipboard_watcher->handle_window_focus(focused);
    };
    // Links of the first launch are handled once the interface is there to receive them and the
    // state they act on is in place, whichever comes last (both on the window's thread).
    bool core_ready = false, page_loaded = false;
    auto hand_links_to_page = [&] {
        for (const auto& link : args.links) app::handle_incoming_deep_link(link, state, *shell_ptr, *runtime_ptr);
    };
    options.on_page_loaded = [&] {
        page_loaded = true;
        if (core_ready) hand_links_to_page();
    };
    std::unique_ptr<shell::DesktopWindow> window = shell::open_desktop_window(open_window, state, std::move(options));
    shell::DesktopWindow& shell = *window;
    shell_ptr = &shell;

    // Declared after the shell, so that the pools have stopped before the shell goes.
    app::Runtime runtime(2, 4);
    runtime_ptr = &runtime;
    app::CoreServices core{runtime, shell, platform::system_desktop(), state};
    plugins::DevPluginWatcher dev_watcher(shell);
    app::CommandTable table = command_table(dev_watcher);
    app::Dispatcher dispatcher(table, core, runtime);
    // The page's calls wait until the state they work on is in place.
    dispatcher.hold_calls();
    shell.start(dispatcher);
    if (auto reader = shell.clipboard_reader()) {
        platform::set_system_clipboard_reader(reader);
        clipboard_watcher = clipboard_watch::ClipboardWatcherState::spawn(shell, reader, true, {});
        clipboard_watch::install_clipboard_watcher(clipboard_watcher.get());
    }
    platform::set_system_compound_clipboard_writer(shell.clipboard_writer());

    // The window draws and the interface loads while the vault opens, which at the first open of
    // a vault without an index means writing every row: the page shows the progress meanwhile.
    IndexProgressToInterface progress_to_page(shell);
    shell.run_while([&] { return prepared.wait_for(std::chrono::seconds(0)) != std::future_status::ready; });
    state.write([&](SharedCoreState& s) { s = prepared.get(); });
    locate_extension_folder(state, shell, dev_watcher);
    app_menu::sync_native_menus(shell, state);
    // The guard and the launch listener use the shell and the state: they stop before either goes.
    auto signal_guard = app::spawn_unix_signal_guard(shell, config_dir);
    auto rpc_server = rpc::start_rpc_interface(state, &shell, &mcp_host::mcp_tool_runner());
    prefetch_first_screen(runtime, state);
    dispatcher.open_calls();
    core_ready = true;
    if (page_loaded) hand_links_to_page();
    // Stops (its wait cut short) before the pools, the shell and the state go.
    watch_folders::WatchFolderPoller watch_poller(runtime, shell, state, config_dir);
    StopServingLaunches stop_serving{instance};
    if (instance) {
        instance->serve([&](std::vector<std::string> launch) {
            shell.run_on_main([&, launch = std::move(launch)] { app::handle_second_launch(launch, state, shell, runtime); });
        });
    }
    int code = shell.run();
    clipboard_watch::install_clipboard_watcher(nullptr);
    clipboard_watcher.reset();
    platform::set_system_clipboard_reader(nullptr);
    platform::set_system_compound_clipboard_writer(nullptr);
    release_process_resources(config_dir);
    return code;
}

std::string address_notice(const std::string& address) {
    return "Brevonix is running. Open this address in a browser on this machine (it works once):\n  " + address + "\n";
}

// Serves the interface to a browser on this machine. The shell, the pools and the command table
// are made while `prepared` opens the vault; nothing is served before the state is in place.
int run_browser(const app::CommandLine& args, platform::SingleInstance* instance, const std::filesystem::path& config_dir,
                std::future<SharedCoreState>& prepared) {
    SharedState state(SharedCoreState{});

    shell::BrowserShell browser(args.port);
    // Thumbnails made in the background, and the index written when another vault is opened.
    IndexProgressToInterface progress_to_page(browser);
    app::Runtime runtime(2, 4);
    app::CoreServices core{runtime, browser, platform::system_desktop(), state};
    plugins::DevPluginWatcher dev_watcher(browser);
    app::CommandTable table = command_table(dev_watcher);
    app::Dispatcher dispatcher(table, core, runtime);

    state.write([&](SharedCoreState& s) { s = prepared.get(); });
    locate_extension_folder(state, browser, dev_watcher);
    // The guard and the launch listener use the shell and the state: they stop before either goes.
    auto signal_guard = app::spawn_unix_signal_guard(browser, config_dir);
    // The page's media (videos read frame by frame, pictures read for colours) come from the
    // loopback interface, another origin than the page's.
    auto rpc_server = rpc::start_rpc_interface(state, &browser, &mcp_host::mcp_tool_runner(),
                                               {"http://127.0.0.1:" + std::to_string(browser.port())});
    prefetch_first_screen(runtime, state);
    // Stops (its wait cut short) before the pools, the shell and the state go.
    watch_folders::WatchFolderPoller watch_poller(runtime, browser, state, config_dir);
    // Links of the first launch are handled once a page is there to receive them, as in the window.
    browser.start(dispatcher, [&] {
        for (const auto& link : args.links) app::handle_incoming_deep_link(link, state, browser, runtime);
    });
    StopServingLaunches stop_serving{instance};
    if (instance) {
        // A later launch without links asks for another page: it gets a fresh address to show on
        // its own terminal, not in this process's output.
        instance->serve([&](std::vector<std::string> launch) { app::handle_second_launch(launch, state, browser, runtime); },
                        [&](const std::vector<std::string>& launch) {
                            return launch.empty() ? address_notice(browser.new_address()) : std::string();
                        });
    }
    // The address goes to standard output only, never to the diagnostics on standard error; its
    // token is spent when the address is first opened.
    std::fputs(address_notice(browser.new_address()).c_str(), stdout);
    std::fflush(stdout);
    int code = browser.wait_for_exit();
    // No call may reach the dispatcher once it and the pools start to go below.
    browser.stop_serving();
    release_process_resources(config_dir);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const app::CommandLineOutcome parsed = app::parse_command_line(argc, argv);
        if (!parsed.run) {
            std::fputs(parsed.output.c_str(), parsed.exit_status == 0 ? stdout : stderr);
            return parsed.exit_status;
        }
        const app::CommandLine& args = *parsed.run;
        platform::remember_program_arguments(argc, argv);
        // Before any server sizes itself on it.
        raise_open_file_limit();
        app::start_environment_changing_libraries();
        // With a home override several studios may run side by side; otherwise a later launch
        // hands its links to the running one and ends here.
        std::unique_ptr<platform::SingleInstance> instance;
        if (!resolve_brevonix_home_override()) {
            std::string answer;
            instance = platform::SingleInstance::claim(runtime_dir(), args.links, &answer);
            if (!instance) {
                // The running studio's answer: a fresh address when it serves a browser.
                std::fputs(answer.c_str(), stdout);
                return 0;
            }
        }
        // What a studio that died left running ends now; this one's groups are recorded for
        // the start after it.
        platform::prepare_child_launcher();
        platform::end_leftover_child_groups(runtime_dir());
        try {
            platform::record_child_groups_in(runtime_dir());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "brevonix: cannot record child processes (%s); a crash may leave some running\n",
                         e.what());
        }
        // The window module is loaded before the vault is prepared, not beside it: a first start
        // that creates and seeds the vault while the toolkit loads was seen to hang for good.
        shell::OpenDesktopWindowFn open_window = nullptr;
        if (!args.browser && shell::display_available()) {
            try {
                open_window = shell::load_desktop_module();
            } catch (const shell::DisplayUnavailable& e) {
                std::fprintf(stderr, "brevonix: %s; serving the interface to a browser instead\n", e.what());
            }
        }
        const auto config_dir = resolve_config_dir();
        app::show_index_progress_on(stderr);
        std::future<SharedCoreState> prepared =
            std::async(std::launch::async, [config_dir] { return app::prepare_core_state(config_dir, seed_sample_project); });
        int code = -1;
        if (open_window) {
            try {
                code = run_desktop(args, instance.get(), open_window, config_dir, prepared);
            } catch (const shell::DisplayUnavailable& e) {
                std::fprintf(stderr, "brevonix: %s; serving the interface to a browser instead\n", e.what());
            }
        }
        if (code < 0) code = run_browser(args, instance.get(), config_dir, prepared);
        // The pools have stopped: the index's idle connections close (and checkpoint) now.
        db::close_idle_connections();
        rpc::close_media_readers();
        platform::forget_child_groups();
        if (platform::restart_requested()) {
            // The next run takes the single-instance lock and the ports this one held.
            instance.reset();
            platform::restart_program();
        }
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brevonix: %s\n", e.what());
        return 101;
    }
}
