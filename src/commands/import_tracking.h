#pragma once
// Imports the page named (an `importId`), so that it can follow them through
// "vault://import-progress" events and stop them with cmd_cancel_import.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "core/dispatcher.h"
#include "ingest/local_import.h"

namespace brevonix::vault {

// Progress events and a cancel flag for an import the page named; without an id the import
// runs unseen and to its end. Throws AppError("Invalid import id"), or when an import of that
// id runs already.
class TrackedImport {
public:
    TrackedImport(app::CommandContext& ctx, std::optional<std::string> id);
    ~TrackedImport();
    TrackedImport(const TrackedImport&) = delete;
    TrackedImport& operator=(const TrackedImport&) = delete;

    const ImportControl& control() const { return control_; }

private:
    std::optional<std::string> id_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    ImportControl control_;
};

// Stops the import of that id between two files; false when none runs.
bool cancel_tracked_import(const std::string& id);

}  // namespace brevonix::vault
