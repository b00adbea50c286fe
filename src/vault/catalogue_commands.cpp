#include "vault/catalogue_commands.h"

#include <fmt/format.h>

#include "catalogue/batch_edit.h"
#include "catalogue/lineage_edits.h"
#include "catalogue/organization.h"
#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "db/asset_detail.h"
#include "db/open.h"
#include "platform/file_tags.h"
#include "vault/overview.h"
#include "vault/undo_apply.h"

namespace brevonix::vault {

namespace fs = std::filesystem;
using app::CommandArgs;
using app::CommandContext;
using codec::ojson;

void push_undo_entry(SharedState& state, std::optional<UndoEntry> entry) {
    if (entry) state.write([&](SharedCoreState& s) { s.undo_history.push(std::move(*entry)); });
}

namespace {

// A record argument read with its full reader; the table only checked its shape.
template <class T>
T record_arg(const CommandContext& ctx, const CommandArgs& args, std::string_view key) {
    try {
        return args.get<T>(key);
    } catch (const codec::DecodeError& e) {
        throw AppError(fmt::format("invalid args `{}` for command `{}`: {}", key, ctx.command, e.what()));
    }
}

fs::path vault_root_or(SharedState& state, bool structured) {
    return state.read([&](const SharedCoreState& s) {
        if (!s.vault_root) {
            if (structured) throw AppError(errors::err_vault_not_configured());
            throw AppError("Vault not configured");
        }
        return *s.vault_root;
    });
}

ojson overview_json(SharedState& state) {
    return state.read([](const SharedCoreState& s) { return codec::to_ordered(build_overview(s)); });
}

// Undo and redo: the entry moves to the other stack under the write lock, its actions run
// without any lock of the shared state, and the overview is read afterwards.
ojson undo_or_redo(SharedState& state, bool redo) {
    struct Taken {
        fs::path root;
        std::optional<UndoEntry> entry;
    };
    Taken taken = state.write([&](SharedCoreState& s) {
        if (!s.vault_root) throw AppError("Vault not configured");
        return Taken{*s.vault_root, redo ? s.undo_history.pop_redo() : s.undo_history.pop_undo()};
    });
    std::optional<std::string> label;
    if (taken.entry) {
        db::PooledDb lease = db::lease_vault_db(taken.root);
        SQLite::Database& db = *lease;
        apply_undo_actions(taken.root, db, redo ? taken.entry->redo : taken.entry->undo);
        label = taken.entry->label;
    }
    ojson out = ojson::array();
    out.push_back(overview_json(state));
    out.push_back(label ? ojson(*label) : ojson(nullptr));
    return out;
}

}  // namespace

void register_catalogue_commands(app::CommandTable& table) {
    table.implement("cmd_update_asset_meta", [](CommandContext& ctx, const CommandArgs& args) {
        const auto patch = record_arg<UpdateAssetMetaPatch>(ctx, args, "patch");
        struct Copied {
            fs::path root;
            std::uint16_t port;
            std::string media_key;
            bool sync_file_tags;
        };
        const Copied c = ctx.core.state.read([](const SharedCoreState& s) {
            if (!s.vault_root) throw AppError("Vault not configured");
            return Copied{*s.vault_root, s.rpc_port, s.internal_media_key, s.perf_cache_config.sync_macos_finder_tags};
        });
        db::PooledDb lease = db::lease_vault_db(c.root);
        SQLite::Database& db = *lease;
        run_and_push(ctx.core.state, [&] { return update_asset_organization_with_undo(c.root, db, patch); });
        auto detail = db::get_asset_detail(db, c.root, patch.asset_id, c.port, c.media_key);
        if (c.sync_file_tags && patch.tags) (void)perf_cache::sync_macos_finder_tags(detail.file_abs_path, detail.item.tags);
        return codec::to_ordered(detail);
    });
    table.implement("cmd_batch_update_assets", [](CommandContext& ctx, const CommandArgs& args) {
        const auto batch = record_arg<BatchUpdatePatch>(ctx, args, "batch");
        const fs::path root = vault_root_or(ctx.core.state, false);
        db::PooledDb lease = db::lease_vault_db(root);
        SQLite::Database& db = *lease;
        return ojson(run_and_push(ctx.core.state, [&] { return batch_update_assets_with_undo(root, db, batch); }).count);
    });
    table.implement("cmd_merge_assets_into_lineage", [](CommandContext& ctx, const CommandArgs& args) {
        const fs::path root = vault_root_or(ctx.core.state, true);
        db::PooledDb lease = db::lease_vault_db(root);
        SQLite::Database& db = *lease;
        return ojson(run_and_push(ctx.core.state, [&] {
                         return merge_assets_into_lineage_with_undo(root, db,
                                                                    args.get<std::vector<std::string>>("assetIds"),
                                                                    args.get<std::string>("targetAssetId"));
                     }).count);
    });
    table.implement("cmd_reparent_asset_in_lineage", [](CommandContext& ctx, const CommandArgs& args) {
        const fs::path root = vault_root_or(ctx.core.state, true);
        db::PooledDb lease = db::lease_vault_db(root);
        SQLite::Database& db = *lease;
        return ojson(run_and_push(ctx.core.state, [&] {
                         return reparent_asset_in_lineage_with_undo(root, db, args.get<std::string>("childAssetId"),
                                                                    args.get<std::string>("newParentAssetId"));
                     }).count);
    });
    table.implement("cmd_detach_assets_from_lineage", [](CommandContext& ctx, const CommandArgs& args) {
        const fs::path root = vault_root_or(ctx.core.state, true);
        db::PooledDb lease = db::lease_vault_db(root);
        SQLite::Database& db = *lease;
        return ojson(run_and_push(ctx.core.state, [&] {
                         return detach_assets_from_lineage_with_undo(root, db,
                                                                     args.get<std::vector<std::string>>("assetIds"));
                     }).count);
    });
    table.implement("cmd_pick_batch_winner", [](CommandContext& ctx, const CommandArgs& args) {
        const fs::path root = vault_root_or(ctx.core.state, false);
        std::uint64_t archived = 0;
        {
            db::PooledDb lease = db::lease_vault_db(root);
            SQLite::Database& db = *lease;
            archived = run_and_push(ctx.core.state, [&] {
                           return pick_batch_winner_with_undo(root, db, args.get<std::string>("assetId"));
                       }).count;
        }
        ojson out = ojson::array();
        out.push_back(archived);
        out.push_back(overview_json(ctx.core.state));
        return out;
    });
    table.implement("cmd_undo", [](CommandContext& ctx, const CommandArgs&) { return undo_or_redo(ctx.core.state, false); });
    table.implement("cmd_redo", [](CommandContext& ctx, const CommandArgs&) { return undo_or_redo(ctx.core.state, true); });
}

}  // namespace brevonix::vault
