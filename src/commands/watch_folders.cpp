#include "commands/watch_folders.h"

#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "ingest/watch_folders.h"

namespace brevonix::vault {

namespace fs = std::filesystem;
using app::CommandArgs;
using app::CommandContext;

namespace {

// Copied under the read lock; the rules file is touched only after the lock is released.
fs::path rules_config_dir(SharedState& state) {
    return state.read([](const SharedCoreState& s) { return s.config_dir; });
}

}  // namespace

void register_watch_folder_commands(app::CommandTable& table) {
    table.implement("cmd_list_watch_folders", [](CommandContext& ctx, const CommandArgs&) {
        return codec::to_ordered(watch_folders::load_watch_folders(rules_config_dir(ctx.core.state)));
    });
    table.implement("cmd_upsert_watch_folder", [](CommandContext& ctx, const CommandArgs& args) {
        // The folder is resolved first: a path that cannot be watched fails before the file is read.
        const watch_folders::CanonicalFolder folder =
            watch_folders::canonical_watch_folder(args.get<std::string>("path"));
        watch_folders::WatchFolderChange change;
        change.label = args.opt<std::string>("label");
        change.enabled = args.opt<bool>("enabled");
        change.default_project_id = args.opt<std::string>("defaultProjectId");
        change.auto_trash_source = args.opt<bool>("autoTrashSource");
        return codec::to_ordered(
            watch_folders::upsert_watch_folder(rules_config_dir(ctx.core.state), folder, change));
    });
    table.implement("cmd_remove_watch_folder", [](CommandContext& ctx, const CommandArgs& args) {
        return codec::to_ordered(
            watch_folders::remove_watch_folder(rules_config_dir(ctx.core.state), args.get<std::string>("pathOrId")));
    });
}

}  // namespace brevonix::vault
