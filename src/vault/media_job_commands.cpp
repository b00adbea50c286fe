/*
 * Registers the three subtitle job commands, each a thin call of whisper_engine on a copied vault
 * target. No index connection is opened here, unlike in the media edit commands; the jobs get only
 * root, port and media key. Transcription and burn-in also receive a task id and the shell, while
 * translation gets neither, so its handler emits the update event itself.
 */
#include "vault/media_job_commands.h"

#include "common/ids.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "vault/command_target.h"
#include "vault/subtitle_jobs.h"

namespace brevonix::vault {

namespace {

whisper_engine::JobTarget job_target(SharedState& state) {
    const VaultTarget t = copy_vault_target(state);
    return whisper_engine::JobTarget{t.root, t.port, t.media_key};
}

}  // namespace

void register_media_job_commands(app::CommandTable& table) {
    table.implement("cmd_transcribe_media_asset", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto target = job_target(ctx.core.state);
        // Model and language are passed on unset when the caller leaves them out; no default is
        // chosen here.
        return codec::to_ordered(whisper_engine::transcribe_media_asset(
            target, args.get<std::string>("assetId"), args.opt<std::string>("model"), args.opt<std::string>("language"),
            task_id_or_new(args), &ctx.core.shell));
    });
    table.implement("cmd_burn_subtitles_into_video", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto target = job_target(ctx.core.state);
        return codec::to_ordered(whisper_engine::burn_subtitles_into_video(
            target, args.get<std::string>("videoAssetId"), args.get<std::string>("subtitleAssetId"), task_id_or_new(args),
            &ctx.core.shell));
    });
    table.implement("cmd_translate_subtitle_asset", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto request = args.get<whisper_engine::SubtitleTranslateRequest>("request");
        const auto target = job_target(ctx.core.state);
        const db::AssetDetail detail = whisper_engine::translate_subtitle_asset(target, request);
        // The translation has already succeeded here, so a failing emit must not cost the caller
        // its result.
        try {
            ctx.core.shell.emit("vault://assets-updated", codec::json(detail.item.id));
        } catch (...) {
            // the gallery re-reads when it is next shown
        }
        return codec::to_ordered(detail);
    });
}

}  // namespace brevonix::vault
