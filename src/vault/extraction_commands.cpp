#include "vault/extraction_commands.h"

#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/asset_detail.h"
#include "db/open.h"
#include "ingest/deck_extraction.h"
#include "ingest/frame_extraction.h"

namespace brevonix::vault {

namespace {

struct ExtractionTarget {
    std::filesystem::path root;
    std::uint16_t port = 0;
    std::string media_key;
};

// Copied under the read lock, which is released before the index is opened.
ExtractionTarget extraction_target(SharedState& state) {
    return state.read([](const SharedCoreState& s) {
        if (!s.vault_root) throw AppError("Vault not configured");
        return ExtractionTarget{*s.vault_root, s.rpc_port, s.internal_media_key};
    });
}

}  // namespace

void register_extraction_commands(app::CommandTable& table) {
    table.implement("cmd_extract_video_frame", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto request = args.get<ExtractVideoFrameRequest>("request");
        const ExtractionTarget target = extraction_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        const models::IngestAssetResult result = extract_video_frame(target.root, *lease, request);
        return codec::to_ordered(
            db::get_asset_detail(*lease, target.root, result.asset_id, target.port, target.media_key));
    });
    table.implement("cmd_extract_pptx_images", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const ExtractionTarget target = extraction_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(
            extract_pptx_images_to_vault(target.root, *lease, asset_id, target.port, target.media_key));
    });
}

}  // namespace brevonix::vault
