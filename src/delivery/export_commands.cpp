#include "delivery/export_commands.h"

#include <fmt/format.h>

#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "delivery/quick_export.h"
#include "delivery/recipe_pack.h"

namespace brevonix::delivery {

namespace fs = std::filesystem;

namespace {

// A record argument read with its full reader; the table only checked its shape.
template <class T>
T export_record_arg(const app::CommandContext& ctx, const app::CommandArgs& args, std::string_view key) {
    try {
        return args.get<T>(key);
    } catch (const codec::DecodeError& e) {
        throw AppError(fmt::format("invalid args `{}` for command `{}`: {}", key, ctx.command, e.what()));
    }
}

fs::path export_vault_root(SharedState& state, const char* without_vault) {
    return state.read([&](const SharedCoreState& s) {
        if (!s.vault_root) throw AppError(without_vault);
        return *s.vault_root;
    });
}

}  // namespace

void register_export_commands(app::CommandTable& table) {
    table.implement("cmd_export_assets_to_computer", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto options = export_record_arg<QuickExportOptions>(ctx, args, "options");
        const fs::path root = export_vault_root(ctx.core.state, "请先打开一个本地资产库");
        db::PooledDb lease = db::lease_vault_db(root);
        try {
            return codec::to_ordered(export_assets_to_computer(root, *lease, options));
        } catch (const AppError&) {
            throw;
        } catch (const std::exception& e) {
            throw AppError(fmt::format("导出任务执行异常：{}", e.what()));
        }
    });

    table.implement("cmd_export_light_asset", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto options = export_record_arg<ExportLightOptions>(ctx, args, "options");
        const fs::path root = export_vault_root(ctx.core.state, "Vault not configured");
        db::PooledDb lease = db::lease_vault_db(root);
        return codec::ojson(export_light_asset(root, *lease, options));
    });

    table.implement("cmd_export_recipe_pack", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto template_id = args.get<std::string>("templateId");
        const auto dest = args.get<std::string>("destPath");
        const fs::path root = export_vault_root(ctx.core.state, "Vault not configured");
        db::PooledDb lease = db::lease_vault_db(root);
        return codec::ojson(export_recipe_pack(root, *lease, template_id, fs::path(dest)));
    });
}

}  // namespace brevonix::delivery
