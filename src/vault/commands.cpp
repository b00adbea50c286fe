#include "vault/commands.h"

#include <fmt/format.h>

#include "catalogue/lineage_cover.h"
#include "catalogue/taxonomy.h"
#include "common/errors.h"
#include "common/text.h"
#include "core/app_menu.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/asset_detail.h"
#include "db/open.h"
#include "ingest/asset_text.h"
#include "platform/clipboard.h"
#include "services/editor_watch.h"
#include "vault/automation_run.h"
#include "vault/catalogue_commands.h"
#include "vault/deletion.h"
#include "vault/extra_meta.h"
#include "vault/file_commands.h"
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

const fs::path& require_vault(const SharedCoreState& s, const char* message = "Vault not configured") {
    if (!s.vault_root) throw AppError(message);
    return *s.vault_root;
}

fs::path copy_vault_root(SharedState& state, const char* message = "Vault not configured") {
    return state.read([&](const SharedCoreState& s) { return require_vault(s, message); });
}

ojson overview_json(const VaultOverviewState& o) { return codec::to_ordered(o); }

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
        return overview_json(build_overview(s));
    });
}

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

    table.implement("cmd_rename_or_merge_tag", [](CommandContext& ctx, const CommandArgs& args) {
        const fs::path root = copy_vault_root(ctx.core.state);
        std::uint64_t count = 0;
        {
            db::PooledDb lease = db::lease_vault_db(root);
            SQLite::Database& db = *lease;
            count = rename_or_merge_tag(root, db, args.get<std::string>("oldName"), args.get<std::string>("newName"));
        }
        ojson pair = ojson::array();
        pair.push_back(ctx.core.state.read([](const SharedCoreState& s) { return overview_json(build_overview(s)); }));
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
            return overview_json(build_overview(s));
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

    table.implement("cmd_update_stage_overlay", [](CommandContext& ctx, const CommandArgs& args) {
        models::StageOverlaySpec overlay;
        try {
            overlay = args.get<models::StageOverlaySpec>("overlay");
        } catch (const codec::DecodeError& e) {
            throw AppError(fmt::format("invalid args `overlay` for command `{}`: {}", ctx.command, e.what()));
        }
        const auto asset_id = args.get<std::string>("assetId");
        const fs::path root = copy_vault_root(ctx.core.state, "请先打开一个翠隼资产库");
        models::StageOverlaySpec stored;
        {
            db::PooledDb lease = db::lease_vault_db(root);
            SQLite::Database& db = *lease;
            stored = update_stage_overlay(root, db, asset_id, std::move(overlay));
        }
        try {
            ctx.core.shell.emit("vault://assets-updated", asset_id);
        } catch (const std::exception&) {
            // the overlay is stored; the interface re-reads it when it next shows the asset
        }
        return codec::to_ordered(stored);
    });
    table.implement("cmd_get_asset_text_content", [](CommandContext& ctx, const CommandArgs& args) {
        const fs::path root = copy_vault_root(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(root);
        SQLite::Database& db = *lease;
        return ojson(read_asset_text_content(root, db, args.get<std::string>("assetId")));
    });
    table.implement("cmd_copy_image_to_clipboard", [](CommandContext&, const CommandArgs& args) {
        copy_image_to_clipboard(args.get<std::string>("fileAbsPath"), platform::system_clipboard());
        return ojson();
    });
    table.implement("cmd_export_asset", [](CommandContext& ctx, const CommandArgs& args) {
        const fs::path root = copy_vault_root(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(root);
        return ojson(export_asset(root, *lease, args.get<std::string>("fileAbsPath"), args.get<std::string>("destPath")));
    });
}

}  // namespace brevonix::vault
