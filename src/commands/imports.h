#pragma once
// The commands that bring the user's own files and images into the vault: files picked from
// the disk, files a watched folder announced, pasted images and annotated references.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// Implements cmd_import_local_files, cmd_cancel_import, cmd_ingest_clipboard_image, cmd_ingest_annotated_ref and
// cmd_ingest_watch_folder_batch, and the staged uploads (commands/staged_uploads.h) that bring
// the page's own files to the file import. The two file imports answer the number of new assets when
// every file was imported (and, when asked, moved to the Trash); otherwise they go through the
// whole list and then fail with a text that counts the new assets and names each file left
// out and why. Given an `importId`, the two file imports send "vault://import-progress" events
// as they go and stop between files on cmd_cancel_import with that id, answering what they
// stored by then.
void register_import_commands(app::CommandTable& table);

// An import of another kind that cmd_cancel_import stops under the id the page chose, for as
// long as this lives. Without an id nothing can stop it. Throws AppError for an unusable id or
// one already running.
class CancellableImport {
public:
    explicit CancellableImport(std::optional<std::string> id);
    ~CancellableImport();
    CancellableImport(const CancellableImport&) = delete;
    CancellableImport& operator=(const CancellableImport&) = delete;

    // Set once a cancel arrived; none without an id.
    const std::atomic<bool>* flag() const { return flag_.get(); }

private:
    std::optional<std::string> id_;
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace brevonix::vault
