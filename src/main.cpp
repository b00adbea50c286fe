#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_table.h"
#include "app/dispatcher.h"
#include "app/folder_browser.h"
#include "app/media_commands.h"
#include "app/paths.h"
#include "app/runtime.h"
#include "app/shared_state.h"
#include "app/signals.h"
#include "app/window_commands.h"
#include "platform/desktop.h"
#include "rpc/server_start.h"
#include "shell/browser/browser_shell.h"
#include "vault/commands.h"

using namespace brevonix;

int main(int argc, char** argv) {
    std::uint16_t port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("brevonix %s\n", BREVONIX_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) port = static_cast<std::uint16_t>(std::stoi(argv[++i]));
    }
    try {
        app::Runtime runtime(2, 4);
        auto config_dir = resolve_config_dir();
        auto config = models::load_app_config(config_dir);
        SharedState state(initial_state(config, config_dir));

        shell::BrowserShell browser(port);
        app::CoreServices core{runtime, browser, platform::system_desktop(), state};
        app::CommandTable table = app::build_command_table();
        app::register_window_commands(table);
        app::register_media_commands(table);
        app::register_folder_browser_commands(table);
        vault::register_vault_commands(table);
        app::Dispatcher dispatcher(table, core, runtime);

        app::spawn_unix_signal_guard(browser, config_dir);
        // The loopback interface for the extension, agents and media. Its routes arrive with
        // the HTTP interface; until then every request is answered as unavailable.
        auto rpc_server = rpc::start_local_rpc_server(
            state,
            [](const rpc::HttpRequest&) {
                return rpc::HttpResponse::text(503, "The local HTTP interface is not available in this build yet");
            },
            [](const std::string&, const std::string&) -> std::uint64_t { return 0; });
        browser.start(dispatcher);
        std::printf("Brevonix is running. Open this address in a browser on this machine:\n  %s\n",
                    browser.url().c_str());
        std::fflush(stdout);
        return browser.wait_for_exit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brevonix: %s\n", e.what());
        return 101;
    }
}
