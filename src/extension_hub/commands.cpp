/*
 * Commands from the interface are turned into changes or reads of the shared extension state.
 * Those that change something do so and compute their answer inside a single write lock, so the
 * caller sees the state its own command left behind. Changes to the discovered inbox are also
 * announced by an event, sent once the lock is released. Failing to save pairings or to deliver
 * that event is tolerated and does not fail the command.
 */
#include "extension_hub/commands.h"

#include <cstdio>

#include "common/ids.h"
#include "core/core_services.h"
#include "core/shared_state.h"
#include "extension_hub/bundle_commands.h"
#include "extension_hub/hub_status.h"
#include "extension_hub/pairing.h"

namespace brevonix::extension_hub {

namespace {

// The pairing is in force for this run either way; only its survival of a restart is at risk.
void report_unsaved_pairings(const std::optional<std::string>& error) {
    if (error) std::fprintf(stderr, "brevonix: the extension pairings could not be saved: %s\n", error->c_str());
}

// The inbox changed; the interface re-reads it. An event that cannot be delivered changes nothing.
void announce_discovered_change(app::CommandContext& ctx, const codec::json& payload) {
    try {
        ctx.core.shell.emit("vault://discovered-updated", payload);
    } catch (const std::exception&) {
        // the interface re-reads the inbox on its next refresh
    }
}

}  // namespace

// The overview builder is copied into both pairing handlers, because they are called after this
// function has returned.
void register_extension_hub_commands(app::CommandTable& table, OverviewBuilder overview) {
    table.implement("cmd_respond_pair_request", [overview](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto nonce = args.get<std::string>("nonce");
        const bool approve = args.get<bool>("approve");
        // Answering the request and building the overview share one write lock, so the overview
        // shows the new pairing state without another writer's change in between.
        return ctx.core.state.write([&](SharedCoreState& s) {
            report_unsaved_pairings(respond_pair_request(s, nonce, approve, vault::now_ms()));
            return overview(s);
        });
    });
    table.implement("cmd_revoke_extension", [overview](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto extension_id = args.get<std::string>("extensionId");
        return ctx.core.state.write([&](SharedCoreState& s) {
            // A save error is only reported to stderr; the overview is returned all the same.
            report_unsaved_pairings(revoke_extension(s, extension_id));
            return overview(s);
        });
    });
    table.implement("cmd_list_discovered_resources", [](app::CommandContext& ctx, const app::CommandArgs&) {
        return codec::to_ordered(
            ctx.core.state.read([](const SharedCoreState& s) { return s.extension_hub_state.list_discovered(); }));
    });
    table.implement("cmd_dismiss_discovered_resource", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto id = args.get<std::string>("discoveredId");
        // The list is taken under the same lock as the removal and returned by value, so it can be
        // converted after the lock is released.
        auto remaining = ctx.core.state.write([&](SharedCoreState& s) {
            s.extension_hub_state.dismiss_discovered(id);
            return s.extension_hub_state.list_discovered();
        });
        // Sent outside the lock, so a listener that re-reads the inbox at once does not have to
        // wait for this command. The payload is the dismissed id.
        announce_discovered_change(ctx, id);
        return codec::to_ordered(remaining);
    });
    table.implement("cmd_clear_discovered_resources", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        // When the argument is absent, ingested entries are not included in the clearing.
        const bool include_ingested = args.opt<bool>("includeIngested").value_or(false);
        auto remaining = ctx.core.state.write([&](SharedCoreState& s) {
            s.extension_hub_state.clear_discovered(include_ingested);
            return s.extension_hub_state.list_discovered();
        });
        // No single id applies here, so the payload is a fixed word where a dismissal sends the
        // id.
        announce_discovered_change(ctx, "cleared");
        return codec::to_ordered(remaining);
    });
    table.implement("cmd_get_extension_hub_status", [](app::CommandContext& ctx, const app::CommandArgs&) {
        // The status is built while the read lock is held, since the builder works directly on the
        // shared state and not on a copy.
        return ctx.core.state.read([](const SharedCoreState& s) {
            return codec::to_ordered(build_extension_hub_status_locked(s, vault::now_ms()));
        });
    });
    // Adds the folder commands to the same table, so one registration call covers both groups.
    register_extension_bundle_commands(table);
}

}  // namespace brevonix::extension_hub
