#pragma once
// Which files of a watched folder are new: the name and extension tests, the first-sight
// snapshot, the per-pass look for new files, and the project an announcement predicts.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/json_codec.h"
#include "ingest/watch_folders.h"
#include "models/vault_manifest.h"

namespace brevonix::watch_folders {

struct WatchFolderIncomingFile {
    static constexpr std::string_view kRecordName = "WatchFolderIncomingFile";
    std::string path;
    std::string name;
    std::string ext;  // lower case; "" without one
    std::uint64_t size = 0;
    std::string media_type;

    template <class F>
    void fields(F& f) {
        f.req("path", path);
        f.req("name", name);
        f.req("ext", ext);
        f.req("size", size);
        f.req("media_type", media_type);
    }
};

struct WatchFolderIncomingEvent {
    static constexpr std::string_view kRecordName = "WatchFolderIncomingEvent";
    std::string folder_id;
    std::string folder_label;
    std::string folder_path;
    std::optional<std::string> default_project_id;
    std::optional<std::string> predicted_project_id;
    std::optional<std::string> predicted_project_name;
    bool auto_trash_source = false;
    std::vector<WatchFolderIncomingFile> files;
    std::int64_t detected_at = 0;

    template <class F>
    void fields(F& f) {
        f.req("folder_id", folder_id);
        f.req("folder_label", folder_label);
        f.req("folder_path", folder_path);
        f.opt("default_project_id", default_project_id);
        f.opt("predicted_project_id", predicted_project_id);
        f.opt("predicted_project_name", predicted_project_name);
        f.req("auto_trash_source", auto_trash_source);
        f.req("files", files);
        f.req("detected_at", detected_at);
    }
};

// A new file as one pass saw it; it is announced once a later pass sees it the same.
struct FileSighting {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileSighting&) const = default;
};

// What is known of one folder between passes.
struct FolderBaseline {
    std::unordered_set<std::string> known;  // full path texts already announced or recorded
    std::unordered_map<std::string, FileSighting> settling;  // new files seen, maybe still written
};

// Rule path text -> what is known of that folder.
using BaselineMap = std::unordered_map<std::string, FolderBaseline>;

// Names that are never offered: hidden ("." or "~$" first), downloads and temporary files in
// progress (".tmp", ".temp", ".part", ".download", ".crdownload") and the folder files of
// other systems ("thumbs.db", "desktop.ini"), letter case aside.
bool is_temp_or_hidden_filename(std::string_view name);

// One of the 44 extensions of media and documents worth offering; surrounding white space and
// ASCII letter case do not matter.
bool is_watchable_media_ext(std::string_view ext);

// The full path texts of the folder's regular files (links not followed, every entry looked
// at, temporary and hidden names left out). An unreadable folder gives an empty set.
std::unordered_set<std::string> snapshot_dir_files(const std::filesystem::path& folder);

// The new media files of an enabled rule's folder since it was first seen, in listing order.
// The first sight of a folder only records its files. A file that is still empty, or has a
// temporary name, is not recorded and is looked at again next time. Any other new regular
// file must have stopped changing: it is offered only when a pass finds it with the size and
// modification time that the pass before saw, so a copy still being written is never
// announced half done. It is then recorded once, and offered when its extension is watched.
std::vector<WatchFolderIncomingFile> poll_watch_folder_new_files(const WatchFolderRule& rule, BaselineMap& baseline);

struct ProjectPrediction {
    std::optional<std::string> id;
    std::optional<std::string> name;
};

// The rule's default project (named when a project has that id), else the first project in list
// order whose trimmed, lower-cased name (more than one character) occurs in the lower-cased
// file names joined by blanks.
ProjectPrediction predict_project(const WatchFolderRule& rule, const std::vector<WatchFolderIncomingFile>& files,
                                  const std::vector<models::ProjectRecord>& projects);

}  // namespace brevonix::watch_folders
