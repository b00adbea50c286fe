#include "vault/commands.h"

#include <fmt/format.h>

#include "common/errors.h"
#include "core/app_menu.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "services/editor_watch.h"
#include "vault/deletion.h"
#include "vault/diagnostic_bundle.h"
#include "vault/health.h"
#include "vault/overview.h"
#include "vault/rebuild.h"
#include "vault/sample_project.h"
#include "vault/switch.h"

namespace brevonix::vault {

namespace fs = std::filesystem;
using app::CommandArgs;
using app::CommandContext;
using codec::ojson;

namespace {

fs::path copy_vault_root(SharedState& state) {
    return state.read([](const SharedCoreState& s) {
        if (!s.vault_root) throw AppError("Vault not configured");
        return *s.vault_root;
    });
}

ojson overview_json(const VaultOverviewState& o) { return codec::to_ordered(o); }

}  // namespace

void register_vault_commands(app::CommandTable& table) {
    table.implement("open_or_create_vault", [](CommandContext& ctx, const CommandArgs& args) {
        editors::clear_all_editor_watches();
        auto overview = open_or_create_vault(ctx.core.state, args.opt<std::string>("path"));
        app_menu::sync_native_menus(ctx.core.shell, ctx.core.state);
        return overview_json(overview);
    });
    table.implement("cmd_create_new_vault", [](CommandContext& ctx, const CommandArgs& args) {
        editors::clear_all_editor_watches();
        auto overview = create_new_vault(ctx.core.state, args.opt<std::string>("parentDir"),
                                         args.get<std::string>("vaultName"),
                                         args.opt<bool>("seedSamples").value_or(false));
        app_menu::sync_native_menus(ctx.core.shell, ctx.core.state);
        return overview_json(overview);
    });

    // Both answer [count, overview]; the read lock is taken only to copy the path and to
    // build the overview, never while the assets are made or removed.
    auto sample_command = [](auto run) {
        return [run](CommandContext& ctx, const CommandArgs&) {
            const fs::path root = copy_vault_root(ctx.core.state);
            db::PooledDb lease = db::lease_vault_db(root);
            SQLite::Database& db = *lease;
            const std::uint64_t count = run(root, db);
            ojson pair = ojson::array();
            pair.push_back(count);
            pair.push_back(ctx.core.state.read([](const SharedCoreState& s) { return overview_json(build_overview(s)); }));
            return pair;
        };
    };
    table.implement("cmd_seed_sample_project", sample_command([](const fs::path& root, SQLite::Database& db) {
                        return seed_sample_darkroom_project(root, db);
                    }));
    table.implement("cmd_clear_sample_project", sample_command([](const fs::path& root, SQLite::Database& db) {
                        return clear_sample_darkroom_project(root, db);
                    }));

    table.implement("cmd_rebuild_index", [](CommandContext& ctx, const CommandArgs&) {
        const fs::path root = copy_vault_root(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(root);
        SQLite::Database& db = *lease;
        return ojson(rebuild_index_from_disk(root, db));
    });
    table.implement("cmd_check_vault_health", [](CommandContext& ctx, const CommandArgs& args) {
        const fs::path root = copy_vault_root(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(root);
        SQLite::Database& db = *lease;
        return codec::to_ordered(check_and_repair_vault_health(root, db, args.get<bool>("autoRepair")));
    });
    table.implement("cmd_permanently_delete_assets", [](CommandContext& ctx, const CommandArgs& args) {
        const auto ids = args.get<std::vector<std::string>>("assetIds");
        const fs::path root = copy_vault_root(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(root);
        SQLite::Database& db = *lease;
        return ojson(permanently_delete_assets(root, db, ids));
    });
    // Works without a vault: the bundle then describes the program and its settings alone.
    table.implement("cmd_export_diagnostic_bundle", [](CommandContext& ctx, const CommandArgs& args) {
        const auto dest = args.get<std::string>("destPath");
        struct Paths {
            std::optional<fs::path> vault;
            fs::path config;
        };
        const Paths paths = ctx.core.state.read([](const SharedCoreState& s) { return Paths{s.vault_root, s.config_path}; });
        return codec::to_ordered(delivery::export_diagnostic_bundle(paths.vault, paths.config, fs::path(dest)));
    });
}

}  // namespace brevonix::vault
