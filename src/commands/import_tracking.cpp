/*
 * Keeps one table for the process, from import id to cancel flag, and ties each entry's life to a
 * TrackedImport. The constructor adds the entry and fills the control that the import works with;
 * a cancel looks the id up and sets the flag; the destructor drops the entry. A mutex guards the
 * table, while the flag is atomic and can be read without it.
 */
#include "commands/import_tracking.h"

#include <fmt/format.h>

#include <mutex>
#include <unordered_map>

#include "common/errors.h"
#include "core/core_services.h"

namespace brevonix::vault {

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
        // The entry stays until the import ends, so a second cancel before then also answers true.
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

}  // namespace

TrackedImport::TrackedImport(app::CommandContext& ctx, std::optional<std::string> id) : id_(std::move(id)) {
    if (!id_) return;
    if (id_->empty() || id_->size() > kMaxImportIdLength) throw AppError("Invalid import id");
    // When add throws, the destructor doesn't run, so the entry of the import already using this
    // id survives.
    cancel_ = running_imports().add(*id_);
    // A bare pointer: cancel_ shares ownership and keeps the flag alive as long as this object.
    control_.cancel = cancel_.get();
    // The shell is held by reference and must outlive the import; the id is copied.
    control_.progress = [&shell = ctx.core.shell, id = *id_](const ImportProgress& p) {
        shell.emit(kImportProgressEvent,
                   codec::json{{"import_id", id}, {"processed", p.processed}, {"total", p.total}, {"added", p.added},
                               {"skipped", p.skipped}, {"failed", p.failed}, {"current_name", p.current_name},
                               {"done", p.done}, {"cancelled", p.cancelled}});
    };
}

TrackedImport::~TrackedImport() {
    if (id_) running_imports().remove(*id_);
}

bool cancel_tracked_import(const std::string& id) { return running_imports().cancel(id); }

}  // namespace brevonix::vault
