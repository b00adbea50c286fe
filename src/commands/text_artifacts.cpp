#include "commands/text_artifacts.h"

#include "commands/command_target.h"
#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/asset_detail.h"
#include "db/open.h"
#include "ingest/text_artifacts.h"

namespace brevonix::vault {

namespace fs = std::filesystem;
using app::CommandArgs;
using app::CommandContext;
using codec::ojson;

void register_text_artifact_commands(app::CommandTable& table) {
    table.implement("cmd_ingest_text_artifact", [](CommandContext& ctx, const CommandArgs& args) {
        const auto request = args.get<models::IngestTextArtifactRequest>("request");
        const fs::path root = copy_vault_target(ctx.core.state).root;
        db::PooledDb lease = db::lease_vault_db(root);
        return codec::to_ordered(ingest_text_artifact(root, *lease, request));
    });
    table.implement("cmd_update_text_artifact_version", [](CommandContext& ctx, const CommandArgs& args) {
        const auto request = args.get<models::UpdateTextArtifactVersionRequest>("request");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        const auto result = update_text_artifact_version(target.root, *lease, request);
        return codec::to_ordered(
            db::get_asset_detail(*lease, target.root, result.asset_id, target.port, target.media_key));
    });
}

}  // namespace brevonix::vault
