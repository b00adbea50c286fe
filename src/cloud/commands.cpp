#include "cloud/commands.h"

#include "cloud/account_snapshot.h"
#include "cloud/ai_jobs.h"
#include "cloud/gateway_config.h"
#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/open.h"

namespace brevonix::cloud_compute {

namespace fs = std::filesystem;
using app::CommandArgs;
using app::CommandContext;

namespace {

constexpr std::uint64_t kDefaultListedJobs = 20;

fs::path gateway_config_dir(SharedState& state) {
    return state.read([](const SharedCoreState& s) { return s.config_dir; });
}

}  // namespace

void register_cloud_commands(app::CommandTable& table) {
    table.implement("cmd_get_compute_gateway_config", [](CommandContext& ctx, const CommandArgs&) {
        return codec::to_ordered(compute_gateway_view(load_compute_gateway_config(gateway_config_dir(ctx.core.state))));
    });
    table.implement("cmd_update_compute_gateway_config", [](CommandContext& ctx, const CommandArgs& args) {
        const auto patch = args.get<ComputeGatewayConfigPatch>("patch");
        return codec::to_ordered(update_compute_gateway_config(gateway_config_dir(ctx.core.state), patch));
    });
    // In the lane of outside calls: up to four requests of 12 seconds each.
    table.implement("cmd_fetch_kavrino_snapshot", [](CommandContext& ctx, const CommandArgs&) {
        return codec::to_ordered(
            fetch_kavrino_account_snapshot(gateway_config_dir(ctx.core.state), 12, &ctx.core.runtime.stopping()));
    });
    table.implement("cmd_list_ai_jobs", [](CommandContext& ctx, const CommandArgs& args) {
        const fs::path root = ctx.core.state.read([](const SharedCoreState& s) {
            if (!s.vault_root) throw AppError("Vault not configured");
            return *s.vault_root;
        });
        db::PooledDb lease = db::lease_vault_db(root);
        return codec::to_ordered(list_ai_jobs(*lease, args.opt<std::uint64_t>("limit").value_or(kDefaultListedJobs)));
    });
}

}  // namespace brevonix::cloud_compute
