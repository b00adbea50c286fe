#include "commands/recipe_packs.h"

#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "delivery/recipe_pack.h"
#include "vault/overview.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

void register_recipe_pack_commands(app::CommandTable& table) {
    // The import runs without the shared state's lock; the lock is taken again, briefly, for
    // the overview that carries the new template.
    table.implement("cmd_import_recipe_pack", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto pack = args.get<std::string>("packPath");
        const fs::path root = ctx.core.state.read([](const SharedCoreState& s) {
            if (!s.vault_root) throw AppError("Vault not configured");
            return *s.vault_root;
        });
        db::PooledDb lease = db::lease_vault_db(root);
        const delivery::RecipePackImportResult result = delivery::import_recipe_pack(root, *lease, fs::path(pack));
        codec::ojson overview = ctx.core.state.read([](const SharedCoreState& s) { return codec::to_ordered(build_overview(s)); });
        return codec::ojson::array({codec::to_ordered(result), std::move(overview)});
    });
}

}  // namespace brevonix::vault
