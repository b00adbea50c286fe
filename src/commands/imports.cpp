/*
 * Wires the import commands to the ingest code. A handler that stores something decodes its
 * arguments, takes a copy of the vault target, hands both to an ingest function and answers with
 * what came back. The two file imports also hold a TrackedImport during the call, whose control
 * carries progress and cancellation into the import, and pass a launcher for text recognition.
 * cmd_cancel_import reaches a running import only through its id.
 */
#include "commands/imports.h"

#include <fmt/format.h>


#include "commands/command_target.h"
#include "commands/import_tracking.h"
#include "commands/staged_uploads.h"
#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "ingest/local_import.h"
#include "smart/import_ocr.h"

namespace brevonix::vault {

namespace fs = std::filesystem;
using app::CommandArgs;
using app::CommandContext;
using codec::ojson;

namespace {

// What runs behind an import that created assets: text recognition of the new assets when the
// AI settings in `target.config_dir` ask for it.
NewAssetsLauncher text_recognition_launcher(const VaultTarget& target) {
    // The target is captured by value, so the launcher stays usable after the handler's own copy
    // is gone.
    return [target](std::vector<std::string> new_ids) {
        smart_organize::spawn_import_ocr_pass(target.config_dir, target.root, std::move(new_ids));
    };
}

}  // namespace

CancellableImport::CancellableImport(std::optional<std::string> id) : id_(std::move(id)) {
    if (!id_) return;
    if (id_->empty() || id_->size() > kMaxImportIdLength) throw AppError("Invalid import id");
    flag_ = running_imports().add(*id_);
}

CancellableImport::~CancellableImport() {
    if (flag_) running_imports().remove(*id_);
}

void register_import_commands(app::CommandTable& table) {
    table.implement("cmd_import_local_files", [](CommandContext& ctx, const CommandArgs& args) {
        const auto paths = args.get<std::vector<std::string>>("paths");
        // Filled by position: project, category, parent. Each may be absent.
        LocalImportOptions options{args.opt<std::string>("projectId"), args.opt<std::string>("categoryId"),
                                   args.opt<std::string>("parentAssetId")};
        const VaultTarget target = copy_vault_target(ctx.core.state);
        // Built before the import starts, so an unusable or taken id fails with nothing imported.
        // It lives to the end of the handler, which frees the id on the throwing path too.
        TrackedImport tracked(ctx, args.opt<std::string>("importId"));
        const auto outcome =
            import_local_files(target.root, paths, options, text_recognition_launcher(target), tracked.control());
        // The assets created so far are not taken back; the throw only makes the answer a text
        // instead of a count.
        if (!outcome.complete()) throw AppError(import_summary(outcome));
        return ojson(outcome.created);
    });
    table.implement("cmd_ingest_watch_folder_batch", [](CommandContext& ctx, const CommandArgs& args) {
        const auto paths = args.get<std::vector<std::string>>("paths");
        const auto project_id = args.opt<std::string>("projectId");
        // A missing argument leaves the source files in place.
        const bool to_trash = args.opt<bool>("moveSourceToTrash").value_or(false);
        const VaultTarget target = copy_vault_target(ctx.core.state);
        TrackedImport tracked(ctx, args.opt<std::string>("importId"));
        const auto outcome = import_watch_folder_batch(target.root, paths, project_id, to_trash,
                                                       text_recognition_launcher(target), tracked.control());
        if (!outcome.complete()) throw AppError(import_summary(outcome));
        return ojson(outcome.created);
    });
    table.implement("cmd_cancel_import", [](CommandContext&, const CommandArgs& args) {
        // Answers whether an import of that id was found, without waiting for it to stop.
        return ojson(cancel_tracked_import(args.get<std::string>("importId")));
    });
    table.implement("cmd_ingest_clipboard_image", [](CommandContext& ctx, const CommandArgs& args) {
        const auto image = args.get<std::string>("imageBase64");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        return ojson(ingest_clipboard_image(target.root, image, args.opt<std::string>("projectId"),
                                            args.opt<std::string>("categoryId")));
    });
    table.implement("cmd_ingest_annotated_ref", [](CommandContext& ctx, const CommandArgs& args) {
        (void)args.get<std::string>("parentAssetId");  // required, but the reference links to nothing
        const auto image = args.get<std::string>("imageBase64");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        return ojson(ingest_annotated_ref(target.root, image, args.opt<std::string>("title")));
    });
    // Registered here so that one call sets up both the file import and the uploads that feed it.
    register_staged_upload_commands(table);
}

}  // namespace brevonix::vault
