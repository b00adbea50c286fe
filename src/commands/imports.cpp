#include "commands/imports.h"

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "commands/command_target.h"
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

constexpr const char* kImportProgressEvent = "vault://import-progress";
constexpr std::size_t kMaxImportIdLength = 128;

// The imports that run under an id the page chose, so that it can stop them.
class RunningImports {
public:
    std::shared_ptr<std::atomic<bool>> add(const std::string& id) {
        std::lock_guard lock(mu_);
        auto flag = std::make_shared<std::atomic<bool>>(false);
        if (!running_.emplace(id, flag).second) throw AppError(fmt::format("An import with the id \"{}\" is running already", id));
        return flag;
    }
    void remove(const std::string& id) {
        std::lock_guard lock(mu_);
        running_.erase(id);
    }
    bool cancel(const std::string& id) {
        std::lock_guard lock(mu_);
        auto it = running_.find(id);
        if (it == running_.end()) return false;
        it->second->store(true);
        return true;
    }

private:
    std::mutex mu_;
    std::unordered_map<std::string, std::shared_ptr<std::atomic<bool>>> running_;
};

RunningImports& running_imports() {
    static RunningImports imports;
    return imports;
}

// Progress events and a cancel flag for an import the page named; without an id the import
// runs as before, unseen and to its end.
class TrackedImport {
public:
    TrackedImport(CommandContext& ctx, std::optional<std::string> id) : id_(std::move(id)) {
        if (!id_) return;
        if (id_->empty() || id_->size() > kMaxImportIdLength) throw AppError("Invalid import id");
        cancel_ = running_imports().add(*id_);
        control_.cancel = cancel_.get();
        control_.progress = [&shell = ctx.core.shell, id = *id_](const ImportProgress& p) {
            shell.emit(kImportProgressEvent,
                       codec::json{{"import_id", id}, {"processed", p.processed}, {"total", p.total},
                                   {"added", p.added}, {"skipped", p.skipped}, {"failed", p.failed},
                                   {"current_name", p.current_name}, {"done", p.done}, {"cancelled", p.cancelled}});
        };
    }
    ~TrackedImport() {
        if (id_) running_imports().remove(*id_);
    }
    TrackedImport(const TrackedImport&) = delete;
    TrackedImport& operator=(const TrackedImport&) = delete;

    const ImportControl& control() const { return control_; }

private:
    std::optional<std::string> id_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    ImportControl control_;
};

// What runs behind an import that created assets: text recognition of the new assets when the
// AI settings in `target.config_dir` ask for it.
NewAssetsLauncher text_recognition_launcher(const VaultTarget& target) {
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
        LocalImportOptions options{args.opt<std::string>("projectId"), args.opt<std::string>("categoryId"),
                                   args.opt<std::string>("parentAssetId")};
        const VaultTarget target = copy_vault_target(ctx.core.state);
        TrackedImport tracked(ctx, args.opt<std::string>("importId"));
        const auto outcome =
            import_local_files(target.root, paths, options, text_recognition_launcher(target), tracked.control());
        if (!outcome.complete()) throw AppError(import_summary(outcome));
        return ojson(outcome.created);
    });
    table.implement("cmd_ingest_watch_folder_batch", [](CommandContext& ctx, const CommandArgs& args) {
        const auto paths = args.get<std::vector<std::string>>("paths");
        const auto project_id = args.opt<std::string>("projectId");
        const bool to_trash = args.opt<bool>("moveSourceToTrash").value_or(false);
        const VaultTarget target = copy_vault_target(ctx.core.state);
        TrackedImport tracked(ctx, args.opt<std::string>("importId"));
        const auto outcome = import_watch_folder_batch(target.root, paths, project_id, to_trash,
                                                       text_recognition_launcher(target), tracked.control());
        if (!outcome.complete()) throw AppError(import_summary(outcome));
        return ojson(outcome.created);
    });
    table.implement("cmd_cancel_import", [](CommandContext&, const CommandArgs& args) {
        return ojson(running_imports().cancel(args.get<std::string>("importId")));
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
    register_staged_upload_commands(table);
}

}  // namespace brevonix::vault
