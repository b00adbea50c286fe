/*
 * Handlers for the extension folder and the browser pages are entered in the command table here.
 * They mostly follow one pattern: copy what is needed out of the shared state under its lock, do
 * the slow work on disk, network or desktop with the lock released, then store a changed folder
 * under the write lock. The folder path in the shared state is what links them: install help and
 * repair update it, while opening the folder and the connection test only read it.
 */
#include "extension_hub/bundle_commands.h"

#include "common/ids.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/shared_state.h"
#include "extension_hub/browser_catalog.h"
#include "extension_hub/diagnosis.h"
#include "extension_hub/extension_folder.h"
#include "extension_hub/hub_status.h"
#include "extension_hub/install_help.h"
#include "extension_hub/live_sessions.h"
#include "platform/browser_apps.h"

namespace brevonix::extension_hub {

namespace fs = std::filesystem;

namespace {

// Carries an absent folder through as absent, so a failed search can be stored directly in the
// state.
std::optional<fs::path> as_path(const std::optional<std::string>& p) {
    return p ? std::optional<fs::path>(*p) : std::nullopt;
}

codec::ojson install_help(app::CommandContext& ctx, const app::CommandArgs& args) {
    const auto browser_id = args.opt<std::string>("browserId");
    // Synchronous commands never overlap, so the folder can be checked and found again
    // outside the lock: only the result is stored under it.
    std::optional<fs::path> folder = ctx.core.state.read([](const SharedCoreState& s) { return s.extension_dist_path; });
    // A remembered folder is trusted only while its manifest is still there; otherwise the search
    // runs again. Its result is stored even when nothing was found, so a stale path does not
    // linger.
    if (!folder || !extension_folder_complete(*folder)) {
        folder = as_path(resolve_extension_dist_path(extension_folder_places(&ctx.core.shell)));
        ctx.core.state.write([&](SharedCoreState& s) { s.extension_dist_path = folder; });
    }
    const auto dir = folder ? std::optional(text::from_utf8_lossy(folder->native())) : std::nullopt;
    return codec::to_ordered(
        open_browser_install_help(detect_browser_catalog(), browser_id, dir, ctx.core.desktop, platform::start_detached));
}

codec::ojson repair_bundle(app::CommandContext& ctx, const app::CommandArgs&) {
    // Copying files happens before the write lock is taken. If the repair throws, the state keeps
    // the folder it had.
    const auto folder = as_path(repair_extension_folder(extension_folder_places(&ctx.core.shell)));
    // The new folder is stored and the status built under the same lock, so the answer reflects
    // this repair and no other change slips in between.
    return ctx.core.state.write([&](SharedCoreState& s) {
        s.extension_dist_path = folder;
        return codec::to_ordered(build_extension_hub_status_locked(s, vault::now_ms()));
    });
}

codec::ojson test_connection(app::CommandContext& ctx, const app::CommandArgs&) {
    // Holds values, not references into the shared state, because it is used after the lock is
    // gone.
    struct Copied {
        std::uint16_t port;
        std::optional<std::string> folder;
        bool vault_open;
        std::size_t paired;
        std::vector<ExtensionLiveSession> sessions;
        std::int64_t now;
    };
    // The server probe may take its whole time-out: it runs after the lock is released, so
    // heartbeats and pairings are not held up by it.
    const Copied c = ctx.core.state.read([](const SharedCoreState& s) {
        // One clock reading serves both the session snapshot and the diagnosis, so online flags
        // and reported ages are measured from the same moment.
        const std::int64_t now = vault::now_ms();
        return Copied{s.rpc_port,
                      s.extension_dist_path ? std::optional(text::from_utf8_lossy(s.extension_dist_path->native()))
                                            : std::nullopt,
                      s.vault_root.has_value(),
                      s.paired_extensions.size(),
                      snapshot_sessions(s.extension_hub_state, now),
                      now};
    });
    return codec::to_ordered(run_three_step_diagnosis(c.port, c.folder, c.vault_open, c.paired, c.sessions, c.now));
}

}  // namespace

void register_extension_bundle_commands(app::CommandTable& table) {
    table.implement("cmd_extension_install_help", install_help);
    table.implement("cmd_open_chrome_extensions_page", [](app::CommandContext&, const app::CommandArgs& args) {
        open_extensions_page(detect_browser_catalog(), args.opt<std::string>("browserApp"),
                             args.opt<std::string>("extensionsUrl"), platform::start_detached);
        return codec::ojson();
    });
    table.implement("cmd_repair_extension_bundle", repair_bundle);
    table.implement("cmd_open_extension_folder", [](app::CommandContext& ctx, const app::CommandArgs&) {
        const auto held = ctx.core.state.read([](const SharedCoreState& s) { return s.extension_dist_path; });
        // Without a shell there is no resource folder to search, so when no folder is held only
        // the development folder can be found and no files are copied. What is found here is not
        // stored in the state.
        const fs::path opened = open_extension_folder(held, extension_folder_places(nullptr), ctx.core.desktop);
        return codec::ojson(text::from_utf8_lossy(opened.native()));
    });
    table.implement("cmd_test_extension_connection", test_connection);
}

}  // namespace brevonix::extension_hub
