#include "agent/commands.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/review_inbox.h"
#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/open.h"

namespace brevonix::mcp_host {

using app::CommandArgs;
using app::CommandContext;

namespace {

struct ReviewTarget {
    std::filesystem::path config_dir;
    std::filesystem::path vault_root;
    std::uint16_t port = 0;
    std::string media_key;
};

// Copied under the read lock, released before the index or any file is touched.
ReviewTarget copy_review_target(SharedState& state) {
    return state.read([](const SharedCoreState& s) {
        if (!s.vault_root) throw AppError("请先打开一个翠隼资产库");
        return ReviewTarget{s.config_dir, *s.vault_root, s.rpc_port, s.internal_media_key};
    });
}

}  // namespace

void register_agent_commands(app::CommandTable& table) {
    // Asynchronous: the dispatcher runs it on the blocking pool, with a connection of its own.
    table.implement("cmd_enqueue_agent_review", [](CommandContext& ctx, const CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const auto annotation_ids = args.opt<std::vector<std::string>>("annotationIds");
        const auto note = args.opt<std::string>("note");
        const ReviewTarget target = copy_review_target(ctx.core.state);
        models::ReviewInboxItem item = [&] {
            db::PooledDb lease = db::lease_vault_db(target.vault_root);
            return enqueue_agent_review(target.config_dir, target.vault_root, *lease, asset_id, annotation_ids, note,
                                        target.port, target.media_key);
        }();
        try {
            ctx.core.shell.emit("vault://assets-updated", codec::json(asset_id));
        } catch (const std::exception&) {
            // the request is queued; the viewer shows the new statuses when it next reads the asset
        }
        return codec::to_ordered(item);
    });
    table.implement("cmd_list_review_inbox", [](CommandContext& ctx, const CommandArgs& args) {
        const bool include_resolved = args.opt<bool>("includeResolved").value_or(false);
        const auto config_dir = ctx.core.state.read([](const SharedCoreState& s) { return s.config_dir; });
        return codec::to_ordered(list_review_inbox(config_dir, include_resolved));
    });
}

}  // namespace brevonix::mcp_host
