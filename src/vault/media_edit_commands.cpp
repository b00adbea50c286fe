/*
 * Registers the handlers that turn audio and video edit commands into calls of vault_editing.
 * Trimming runs inside run_asset_edit, which hands the handler its target and index and takes back
 * the asset id with its undo data. Converting, joining and replacing audio copy the vault target
 * from the shared state, open their own index connection and answer through announce, which emits
 * the update event and encodes the new detail. The two extract commands answer plain JSON and emit
 * nothing from here.
 */
#include "vault/media_edit_commands.h"

#include "common/ids.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "db/open.h"
#include "vault/catalogue_commands.h"
#include "vault/command_target.h"
#include "vault/edit_frame.h"
#include "vault/media_edits.h"

namespace brevonix::vault {

namespace {

using app::CommandArgs;
using app::CommandContext;

// Root, port and media key come from one copy of the state, so an edit keeps the vault it began
// with even if the state changes while it runs.
vault_editing::MediaEditTarget edit_target(SharedState& state) {
    const VaultTarget t = copy_vault_target(state);
    return vault_editing::MediaEditTarget{t.root, t.port, t.media_key};
}

// The edit is already done when this runs, so a failing emit is swallowed rather than reported as
// a failed edit. Encoding the answer stays outside the try: an error there still reaches the
// caller.
codec::ojson announce(CommandContext& ctx, const db::AssetDetail& detail) {
    try {
        ctx.core.shell.emit("vault://assets-updated", codec::json(detail.item.id));
    } catch (...) {
        // the gallery re-reads when it is next shown
    }
    return codec::to_ordered(detail);
}

}  // namespace

void register_media_edit_commands(app::CommandTable& table) {
    table.implement("cmd_trim_or_convert_media_asset", [](CommandContext& ctx, const CommandArgs& args) {
        const auto request = args.get<vault_editing::TrimMediaAssetRequest>("request");
        const auto task_id = args.opt<std::string>("taskId");
        // The lambda holds request and task_id by reference, so it must run before this handler
        // returns; keeping it for later would leave both dangling.
        return run_asset_edit(
            ctx,
            [&](const VaultTarget& target, SQLite::Database& db) {
                // The task id stays optional here, while the three commands below always pass a
                // plain string from task_id_or_new.
                auto outcome = vault_editing::trim_or_convert_media_asset_with_progress(target.root, db, request,
                                                                                        task_id, &ctx.core.shell);
                // Only the id and the undo data go back; the frame, not this handler, builds the
                // answer from them.
                return EditResult{std::move(outcome.asset_id), std::move(outcome.undo)};
            },
            EditEvents::kAssetsUpdated);
    });
    table.implement("cmd_convert_media_asset", [](CommandContext& ctx, const CommandArgs& args) {
        const auto target = edit_target(ctx.core.state);
        const std::string task_id = task_id_or_new(args);
        SQLite::Database db = db::open_vault_db(target.vault_root);
        return announce(ctx, vault_editing::convert_media_asset(target, db, args.get<std::string>("assetId"),
                                                                args.get<std::string>("targetFormat"), task_id,
                                                                &ctx.core.shell));
    });
    table.implement("cmd_concat_video_assets", [](CommandContext& ctx, const CommandArgs& args) {
        // The ids are passed on in the order the caller sent them, with no sorting or removal of
        // duplicates here.
        const auto ids = args.get<std::vector<std::string>>("assetIds");
        const auto target = edit_target(ctx.core.state);
        const std::string task_id = task_id_or_new(args);
        SQLite::Database db = db::open_vault_db(target.vault_root);
        return announce(ctx, vault_editing::concat_video_assets(target, db, ids, args.opt<std::string>("title"),
                                                                task_id, &ctx.core.shell));
    });
    table.implement("cmd_replace_video_audio", [](CommandContext& ctx, const CommandArgs& args) {
        const auto target = edit_target(ctx.core.state);
        const std::string task_id = task_id_or_new(args);
        SQLite::Database db = db::open_vault_db(target.vault_root);
        // A missing mode is passed on unset; the default is chosen by replace_video_audio, not
        // here.
        return announce(ctx, vault_editing::replace_video_audio(
                                 target, db, args.get<std::string>("videoAssetId"),
                                 args.get<std::string>("audioAssetId"), args.opt<std::string>("mode"), task_id,
                                 &ctx.core.shell));
    });
    table.implement("cmd_extract_audio_peaks", [](CommandContext& ctx, const CommandArgs& args) {
        const auto target = edit_target(ctx.core.state);
        SQLite::Database db = db::open_vault_db(target.vault_root);
        // The 80 stands in only for a missing value: no "buckets" asks for 80, 200 asks for 200,
        // and a sent 0 is passed on as 0.
        const auto peaks = vault_editing::extract_audio_peaks(target.vault_root, db, args.get<std::string>("assetId"),
                                                              args.opt<std::uint64_t>("buckets").value_or(80));
        return codec::ojson(peaks);
    });
    table.implement("cmd_extract_video_strip_frames", [](CommandContext& ctx, const CommandArgs& args) {
        const auto target = edit_target(ctx.core.state);
        SQLite::Database db = db::open_vault_db(target.vault_root);
        return codec::ojson(vault_editing::extract_video_strip_frames(
            target.vault_root, db, args.get<std::string>("assetId"), args.opt<std::uint64_t>("count").value_or(8)));
    });
}

}  // namespace brevonix::vault
