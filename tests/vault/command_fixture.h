#pragma once
// The vault commands as the interface calls them: through the dispatcher, with a shared
// state whose configuration folder lies in the test's temporary folder.
#include "app/command_table.h"
#include "commands/asset_files.h"
#include "commands/catalogue.h"
#include "commands/studio.h"
#include "core/core_services.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "support/fake_shell.h"
#include "vault/commands.h"
#include "vault/vault_fixture.h"

namespace brevonix::testing {

class CommandFixture : public VaultFixture {
protected:
    CommandFixture() {
        vault::register_vault_commands(table);
        vault::register_catalogue_commands(table);
        vault::register_asset_file_commands(table);
        vault::register_studio_commands(table);
    }

    static SharedCoreState initial(const std::filesystem::path& config_dir) {
        SharedCoreState s;
        s.config_dir = config_dir;
        s.internal_media_key = "internalkey";
        s.mcp_token = "mcp-token-secret";
        return s;
    }

    app::CommandOutcome call(std::string_view name, codec::json args = codec::json::object()) {
        return dispatcher.call(name, std::move(args));
    }
    codec::json ok(std::string_view name, codec::json args = codec::json::object()) {
        auto out = call(name, std::move(args));
        EXPECT_TRUE(out.ok) << name << ": " << out.text;
        return out.ok ? codec::json::parse(out.text) : codec::json();
    }
    void use_vault() {
        (void)vault::ensure_vault_initialized(vault_);
        state.write([&](SharedCoreState& s) { s.vault_root = vault_; });
    }

    app::Runtime runtime{1, 2};
    RecordingShell shell;
    RecordingDesktop desktop;
    SharedState state{initial(tmp_ / "config")};
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::Dispatcher dispatcher{table, core, runtime};
};

}  // namespace brevonix::testing
