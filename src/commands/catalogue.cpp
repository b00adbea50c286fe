#include "commands/catalogue.h"

#include <fmt/format.h>

#include "catalogue/batch_edit.h"
#include "catalogue/lineage_cover.h"
#include "catalogue/lineage_edits.h"
#include "catalogue/organization.h"
#include "catalogue/taxonomy.h"
#include "commands/automation_run.h"
#include "commands/undo_apply.h"
#include "common/errors.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "db/asset_detail.h"
#include "db/open.h"
#include "platform/file_tags.h"
#include "vault/overview.h"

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


const fs::path& require_vault(const SharedCoreState& s, const char* message = "Vault not configured") {
    if (!s.vault_root) throw AppError(message);
    return *s.vault_root;
}

fs::path copy_vault_root(SharedState& state, const char* message = "Vault not configured") {
    return state.read([&](const SharedCoreState& s) { return require_vault(s, message); });
}

ojson overview_of(const VaultOverviewState& o) { return codec::to_ordered(o); }

// The commands that keep the read lock while they change the catalogue and build the
// overview, so that no switch or undo interleaves with them.
template <class Change>
ojson change_under_read_lock(SharedState& state, Change&& change) {
    return state.read([&](const SharedCoreState& s) {
        const fs::path& root = require_vault(s);
        {
            db::PooledDb lease = db::lease_vault_db(root);
            SQLite::Database& db = *lease;
            change(root, db);
        }
        return overview_of(build_overview(s));
    });
}

// Projects, categories, tag names, the organiser's settings and its run, lineage covers.
void register_taxonomy_commands(app::CommandTable& table) {
    table.implement("cmd_rename_or_merge_tag", [](CommandContext& ctx, const CommandArgs& args) {
        const fs::path root = copy_vault_root(ctx.core.state);
        std::uint64_t count = 0;
        {
            db::PooledDb lease = db::lease_vault_db(root);
            SQLite::Database& db = *lease;
            count = rename_or_merge_tag(root, db, args.get<std::string>("oldName"), args.get<std::string>("newName"));
        }
        ojson pair = ojson::array();
        pair.push_back(ctx.core.state.read([](const SharedCoreState& s) { return overview_of(build_overview(s)); }));
        pair.push_back(count);
        return pair;
    });
    table.implement("cmd_update_project", [](CommandContext& ctx, const CommandArgs& args) {
        return change_under_read_lock(ctx.core.state, [&](const fs::path& root, SQLite::Database& db) {
            update_project_meta(root, db, args.get<std::string>("projectId"), args.opt<std::string>("name"),
                                args.opt<std::string>("color"), args.opt<std::vector<std::string>>("autoTags"),
                                args.opt<std::string>("parentId"), args.opt<std::string>("description"));
        });
    });
    table.implement("cmd_delete_project", [](CommandContext& ctx, const CommandArgs& args) {
        return change_under_read_lock(ctx.core.state, [&](const fs::path& root, SQLite::Database& db) {
            delete_project_and_sync(root, db, args.get<std::string>("projectId"));
        });
    });
    table.implement("cmd_delete_category", [](CommandContext& ctx, const CommandArgs& args) {
        return change_under_read_lock(ctx.core.state, [&](const fs::path& root, SQLite::Database& db) {
            delete_category_and_sync(root, db, args.get<std::string>("categoryId"));
        });
    });
    table.implement("cmd_create_project", [](CommandContext& ctx, const CommandArgs& args) {
        // The name is checked before any lock is taken.
        const auto name = args.get<std::string>("name");
        if (text::trim(name).empty()) throw AppError("Project name cannot be empty");
        return change_under_read_lock(ctx.core.state, [&](const fs::path& root, SQLite::Database& db) {
            create_project(root, db, name, args.opt<std::string>("color"), args.opt<std::string>("parentId"),
                           args.opt<std::string>("description"));
        });
    });
    table.implement("cmd_create_category", [](CommandContext& ctx, const CommandArgs& args) {
        const auto name = args.get<std::string>("name");
        if (text::trim(name).empty()) throw AppError("Category name cannot be empty");
        return change_under_read_lock(ctx.core.state, [&](const fs::path& root, SQLite::Database& db) {
            create_category(root, db, name);
        });
    });
    table.implement("cmd_save_automation_config", [](CommandContext& ctx, const CommandArgs& args) {
        models::AutomationConfig config;
        try {
            config = args.get<models::AutomationConfig>("config");
        } catch (const codec::DecodeError& e) {
            throw AppError(fmt::format("invalid args `config` for command `{}`: {}", ctx.command, e.what()));
        }
        return ctx.core.state.read([&](const SharedCoreState& s) {
            try {
                save_automation_config(require_vault(s), config);
            } catch (const AppError&) {
                throw;
            } catch (const std::exception& e) {
                throw AppError(e.what());
            }
            return overview_of(build_overview(s));
        });
    });
    table.implement("cmd_run_auto_organize_all", [](CommandContext& ctx, const CommandArgs&) {
        const fs::path root = copy_vault_root(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(root);
        SQLite::Database& db = *lease;
        return ojson(apply_automation_to_existing_assets(root, db));
    });
    table.implement("cmd_set_lineage_cover", [](CommandContext& ctx, const CommandArgs& args) {
        struct Copied {
            fs::path root;
            std::uint16_t port;
            std::string media_key;
        };
        const Copied c = ctx.core.state.read([](const SharedCoreState& s) {
            return Copied{require_vault(s), s.rpc_port, s.internal_media_key};
        });
        const auto asset_id = args.get<std::string>("assetId");
        db::PooledDb lease = db::lease_vault_db(c.root);
        SQLite::Database& db = *lease;
        run_and_push(ctx.core.state, [&] { return set_lineage_cover_with_undo(c.root, db, asset_id); });
        return codec::to_ordered(db::get_asset_detail(db, c.root, asset_id, c.port, c.media_key));
    });
    table.implement("cmd_assign_conversation_to_project", [](CommandContext& ctx, const CommandArgs& args) {
        const fs::path root = copy_vault_root(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(root);
        SQLite::Database& db = *lease;
        return ojson(assign_conversation_to_project(root, db, args.get<std::string>("conversationId"),
                                                    args.get<std::string>("projectId")));
    });
}

}  // namespace

void register_catalogue_commands(app::CommandTable& table) {
    register_taxonomy_commands(table);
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
