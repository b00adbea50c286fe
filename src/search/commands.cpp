#include "search/commands.h"

#include "app/command_table.h"
#include "app/core_services.h"
#include "app/shared_state.h"
#include "db/open.h"
#include "search/asset_query.h"
#include "search/first_screen.h"
#include "vault/ids.h"

namespace brevonix::db {

namespace {

// The page of the open vault's index, with links on the current port and the interface's own
// media key; nothing when no vault is open. The state is read once and released before the
// index is touched, so a vault switch meanwhile does not affect the query.
std::optional<AssetListPage> list_page(app::CommandContext& ctx, const app::CommandArgs& args) {
    const auto filter = args.get<AssetFilterQuery>("filter");
    struct Copied {
        std::filesystem::path root;
        std::uint16_t port;
        std::string media_key;
    };
    const auto copied = ctx.core.state.read([](const SharedCoreState& s) -> std::optional<Copied> {
        if (!s.vault_root) return std::nullopt;
        return Copied{*s.vault_root, s.rpc_port, s.internal_media_key};
    });
    if (!copied) return std::nullopt;
    PooledDb lease = lease_vault_db(copied->root);
    SQLite::Database& db = *lease;
    const AssetQueryPlan plan = plan_asset_query(db, filter, vault::now_ms());
    if (auto read = take_prefetched_page(copied->root, plan, copied->port, copied->media_key)) return read;
    return run_asset_query(db, plan, copied->port, copied->media_key);
}

}  // namespace

void register_search_commands(app::CommandTable& table) {
    table.implement("cmd_list_assets_page", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        return codec::to_ordered(list_page(ctx, args).value_or(AssetListPage{}));
    });
    table.implement("cmd_list_assets", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        auto page = list_page(ctx, args);
        return codec::to_ordered(page ? page->items : std::vector<AssetListItem>{});
    });
}

}  // namespace brevonix::db
