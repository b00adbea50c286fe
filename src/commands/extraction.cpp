/*
 * Adds two handlers to the command table. Each decodes its argument, copies the current vault
 * target out of the shared state and leases a pooled connection for that vault's root. The
 * extraction runs on that lease, and its result is encoded as the answer.
 */
#include "commands/extraction.h"

#include "commands/command_target.h"
#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/asset_detail.h"
#include "db/open.h"
#include "ingest/deck_extraction.h"
#include "ingest/frame_extraction.h"

namespace brevonix::vault {

void register_extraction_commands(app::CommandTable& table) {
    table.implement("cmd_extract_video_frame", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto request = args.get<ExtractVideoFrameRequest>("request");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        const models::IngestAssetResult result = extract_video_frame(target.root, *lease, request);
        // The detail is read back after the extraction, over the same lease, so the answer
        // describes the stored frame.
        return codec::to_ordered(
            db::get_asset_detail(*lease, target.root, result.asset_id, target.port, target.media_key));
    });
    table.implement("cmd_extract_pptx_images", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(
            extract_pptx_images_to_vault(target.root, *lease, asset_id, target.port, target.media_key));
    });
}

}  // namespace brevonix::vault
