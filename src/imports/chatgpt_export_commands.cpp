/*
 * Connects four commands to the chat export code. Each handler takes the current vault's root; the
 * ones that need the index lease its database for that root, and the results go back as ordered
 * JSON. Inspecting and importing read their arguments before touching the vault, and the import
 * also sends events to the shell.
 */
#include "imports/chatgpt_export_commands.h"

#include "commands/command_target.h"
#include "commands/imports.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "db/open.h"
#include "imports/chatgpt_export_import.h"
#include "imports/pending_backfill.h"

namespace brevonix::chatgpt_export {

using app::CommandArgs;
using app::CommandContext;

namespace {

constexpr const char* kChatExportProgressEvent = "chatgpt-export-progress";
constexpr const char* kChatExportAssetsUpdated = "vault://assets-updated";

}  // namespace

void register_chatgpt_export_commands(app::CommandTable& table) {
    table.implement("cmd_inspect_chatgpt_export", [](CommandContext& ctx, const CommandArgs& args) {
        const auto source = args.get<std::string>("sourcePath");
        const auto since = args.opt<std::int64_t>("sinceMs");
        const auto until = args.opt<std::int64_t>("untilMs");
        const auto root = vault::copy_vault_target(ctx.core.state).root;
        auto db = db::lease_vault_db(root);
        return codec::to_ordered(inspect_chatgpt_export(*db, source, since, until));
    });
    table.implement("cmd_import_chatgpt_export", [](CommandContext& ctx, const CommandArgs& args) {
        const auto options = args.get<ChatGptExportImportOptions>("options");
        const auto root = vault::copy_vault_target(ctx.core.state).root;
        // Lives outside the block below, so the flag handed to the import stays valid for the
        // whole run.
        vault::CancellableImport cancellable(args.opt<std::string>("importId"));
        ChatGptExportImportReport report;
        {
            // The inner block gives the database lease back before the update event goes out, so a
            // listener that reads the vault at once does not meet this lease.
            auto db = db::lease_vault_db(root);
            report = import_chatgpt_export(
                root, *db, options,
                [&shell = ctx.core.shell](const ChatGptExportProgressEvent& e) { shell.emit(kChatExportProgressEvent, codec::to_value(e)); },
                cancellable.flag());
        }
        // The importer raises `added` and appends the id together, so front() has an element here.
        // Images added before a cancellation are announced too.
        if (report.added > 0) ctx.core.shell.emit(kChatExportAssetsUpdated, report.imported_asset_ids.front());
        return codec::to_ordered(report);
    });
    table.implement("cmd_get_pending_backfill", [](CommandContext& ctx, const CommandArgs&) {
        const auto root = vault::copy_vault_target(ctx.core.state).root;
        auto db = db::lease_vault_db(root);
        return codec::to_ordered(read_pending_backfill(root, &*db));
    });
    // Needs only the root, no database lease, and answers JSON null.
    table.implement("cmd_clear_pending_backfill", [](CommandContext& ctx, const CommandArgs&) {
        const auto root = vault::copy_vault_target(ctx.core.state).root;
        clear_pending_backfill(root);
        return codec::ojson(nullptr);
    });
}

}  // namespace brevonix::chatgpt_export
