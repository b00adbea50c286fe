#pragma once
// The folders of files checked out to an external editor, each watched so that every save
// there comes back once, after it has settled, and only when its content changed.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace brevonix::editors {

// One save to take back: the file, whether it is a layered document, and the asset whose
// child it becomes.
struct EditorSave {
    std::filesystem::path file;
    bool layered = false;
    std::string parent_asset_id;
};

// Imports a save and gives the new asset's id, or nothing when the save is not imported.
// Runs on the folder's watcher thread, without any lock held.
using ImportEditorSave = std::function<std::optional<std::string>(const EditorSave&)>;

struct EditorWatchTiming {
    std::chrono::milliseconds settle_interval{280};
    std::chrono::milliseconds settle_deadline{6000};
    std::chrono::milliseconds min_import_gap{850};
    std::uintmax_t min_bytes = 128;
};

// Whether a file name can be a save at all: not hidden, not an editor's lock ("~$") or
// temporary (".tmp") file, and an image or layered-document extension.
enum class SaveKind { None, Flat, Layered };
SaveKind save_kind_of(const std::filesystem::path& file);

// The SHA-256 of every regular file directly in `folder`; unreadable ones left out.
std::map<std::filesystem::path, std::string> hash_folder_files(const std::filesystem::path& folder);

class EditorWatchRegistry {
public:
    EditorWatchRegistry();
    ~EditorWatchRegistry();  // ends every session
    EditorWatchRegistry(const EditorWatchRegistry&) = delete;
    EditorWatchRegistry& operator=(const EditorWatchRegistry&) = delete;

    // Starts watching `folder` (not recursively) for saves that become children of
    // `asset_id`, replacing the folder's previous session. Files whose content matches
    // `known_hashes` (hash_folder_files, taken before the editor started) count as unchanged.
    // Throws AppError "Failed to initialize FSEvents watcher: ..." or "Failed to
    // watch working folder: ..." when the watch cannot be set up.
    void watch(const std::filesystem::path& folder, std::string asset_id,
               std::map<std::filesystem::path, std::string> known_hashes, ImportEditorSave import,
               EditorWatchTiming timing = {});
    // Ends every session; their watchers have stopped when it returns.
    void clear_all();

    // The asset the folder's next save becomes a child of, while the folder has a session.
    std::optional<std::string> session_asset(const std::filesystem::path& folder) const;
    std::size_t session_count() const;

    struct Sessions;

private:
    std::shared_ptr<Sessions> sessions_;
};

// The process's registry.
EditorWatchRegistry& global_editor_watches();
// Ends every external-editor session before the vault changes.
void clear_all_editor_watches() noexcept;

}  // namespace brevonix::editors
