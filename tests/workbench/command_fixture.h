#pragma once
// The workbench's vault behind the dispatcher: commands called as the interface calls them,
// with a shared state whose configuration folder lies in the test's temporary folder. Each test
// registers the commands it calls on `table`; the loopback port is set so that item addresses
// can be checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.h"
#include "core/core_services.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "support/fake_shell.h"
#include "workbench/workbench_fixture.h"

namespace brevonix::testing {

class WorkbenchCommandFixture : public WorkbenchFixture {
protected:
    static SharedCoreState initial(const std::filesystem::path& config_dir) {
        SharedCoreState s;
        s.config_dir = config_dir;
        s.internal_media_key = "internalkey";
        s.rpc_port = 4321;
        return s;
    }

    std::filesystem::path config_dir() const { return tmp_ / "config"; }
    void use_vault() {
        state.write([&](SharedCoreState& s) { s.vault_root = vault_; });
    }

    app::CommandOutcome call(std::string_view name, codec::json args = codec::json::object()) {
        return dispatcher.call(name, std::move(args));
    }
    codec::json ok(std::string_view name, codec::json args = codec::json::object()) {
        auto out = call(name, std::move(args));
        EXPECT_TRUE(out.ok) << name << ": " << out.text;
        return out.ok ? codec::json::parse(out.text) : codec::json();
    }

    // The payloads of every event of that name the shell was sent, as JSON text.
    std::vector<std::string> events_named(std::string_view name) {
        std::vector<std::string> out;
        for (const auto& [event, payload] : shell.events)
            if (event == name) out.push_back(payload.dump());
        return out;
    }
    // The asset ids announced as updated, in order.
    std::vector<std::string> announced() {
        std::vector<std::string> ids;
        for (const auto& [event, payload] : shell.events)
            if (event == "vault://assets-updated") ids.push_back(payload.get<std::string>());
        return ids;
    }
    bool can_undo() {
        return state.read([](const SharedCoreState& s) { return s.undo_history.view().can_undo; });
    }

    app::Runtime runtime{1, 2};
    RecordingShell shell;
    RecordingDesktop desktop;
    SharedState state{initial(config_dir())};
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::Dispatcher dispatcher{table, core, runtime};
};

}  // namespace brevonix::testing
