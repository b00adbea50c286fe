#include "delivery/commands.h"

#include <algorithm>
#include <limits>

#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "delivery/share_ai.h"

namespace brevonix::share_ai {

namespace {

struct PackTarget {
    std::filesystem::path root;
    std::uint16_t port;
    std::string media_key;
};

}  // namespace

void register_delivery_commands(app::CommandTable& table) {
    // Runs on the blocking pool (the command is asynchronous) with a connection of its own: the
    // keyframe step may hold it for as long as ffmpeg takes.
    table.implement("cmd_share_asset_to_ai", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const auto max_frames = args.opt<std::uint64_t>("maxFrames");
        const bool write_clipboard = args.opt<bool>("writeClipboard").value_or(true);
        const PackTarget target = ctx.core.state.read([](const SharedCoreState& s) {
            if (!s.vault_root) throw AppError("Vault not configured");
            return PackTarget{*s.vault_root, s.rpc_port, s.internal_media_key};
        });
        SQLite::Database db = db::open_vault_db(target.root);
        std::optional<unsigned> frames;
        if (max_frames)
            frames = static_cast<unsigned>(std::min<std::uint64_t>(*max_frames, std::numeric_limits<unsigned>::max()));
        return codec::to_ordered(build_asset_context_pack(target.root, db, asset_id, target.port, target.media_key,
                                                          frames, write_clipboard));
    });
}

}  // namespace brevonix::share_ai
