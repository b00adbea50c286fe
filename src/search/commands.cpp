#include "search/commands.h"

#include "common/errors.h"
#include "common/ids.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/asset_detail.h"
#include "db/conversations.h"
#include "db/lineage_chains.h"
#include "db/lineage_detail.h"
#include "db/lineage_headers.h"
#include "db/open.h"
#include "search/asset_query.h"
#include "search/first_screen.h"

namespace brevonix::db {

namespace {

// What an index read needs of the shared state, copied under its read lock and released
// before the index is touched, so a vault switch meanwhile does not affect the read.
struct IndexTarget {
    std::filesystem::path root;
    std::uint16_t port;
    std::string media_key;
};

std::optional<IndexTarget> index_target(app::CommandContext& ctx) {
    return ctx.core.state.read([](const SharedCoreState& s) -> std::optional<IndexTarget> {
        if (!s.vault_root) return std::nullopt;
        return IndexTarget{*s.vault_root, s.rpc_port, s.internal_media_key};
    });
}

// The page of the open vault's index, with links on the current port and the interface's own
// media key; nothing when no vault is open. The state is read once and released before the
// index is touched, so a vault switch meanwhile does not affect the query.
std::optional<AssetListPage> list_page(app::CommandContext& ctx, const app::CommandArgs& args) {
    const auto filter = args.get<AssetFilterQuery>("filter");
    const auto copied = index_target(ctx);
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

    // The reads of the detail panel, the conversations view and the lineage trails. Without an
    // open vault the lists answer empty and the chain detail null; the asset detail is an error.
    table.implement("cmd_get_asset_detail", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const auto target = index_target(ctx);
        if (!target) throw AppError("Vault not configured");
        PooledDb lease = lease_vault_db(target->root);
        return codec::to_ordered(get_asset_detail(*lease, target->root, asset_id, target->port, target->media_key));
    });
    table.implement("cmd_list_conversations", [](app::CommandContext& ctx, const app::CommandArgs&) {
        const auto target = index_target(ctx);
        if (!target) return codec::ojson::array();
        PooledDb lease = lease_vault_db(target->root);
        return codec::to_ordered(list_conversations(*lease, target->port, target->media_key));
    });
    table.implement("cmd_list_lineage_chains", [](app::CommandContext& ctx, const app::CommandArgs&) {
        const auto target = index_target(ctx);
        if (!target) return codec::ojson::array();
        PooledDb lease = lease_vault_db(target->root);
        return codec::to_ordered(list_lineage_chains(*lease, target->port, target->media_key));
    });
    table.implement("cmd_list_lineage_chain_headers", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto query = args.opt<LineageChainHeadersQuery>("query").value_or(LineageChainHeadersQuery{});
        const auto target = index_target(ctx);
        if (!target) return codec::to_ordered(LineageChainHeadersPage{});
        PooledDb lease = lease_vault_db(target->root);
        return codec::to_ordered(list_lineage_chain_headers(*lease, target->port, target->media_key, query));
    });
    table.implement("cmd_get_lineage_chain_detail", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto root_id = args.get<std::string>("rootAssetId");
        const auto target = index_target(ctx);
        if (!target) return codec::ojson(nullptr);
        PooledDb lease = lease_vault_db(target->root);
        auto chain = get_lineage_chain_detail(*lease, target->port, target->media_key, root_id);
        return chain ? codec::to_ordered(*chain) : codec::ojson(nullptr);
    });
}

}  // namespace brevonix::db
