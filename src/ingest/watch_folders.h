#pragma once
// Watched folders: the rules the user registers (`watch_folders.json` in the configuration
// folder) and the changes the interface makes to them. The poller (ingest/watch_poller.h)
// re-reads the file on every pass; every write replaces it atomically.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::watch_folders {

inline constexpr std::string_view kWatchFoldersFileName = "watch_folders.json";

struct WatchFolderRule {
    static constexpr std::string_view kRecordName = "WatchFolderRule";
    std::string id;     // "wf_" + a lower-case ULID, never changed
    std::string path;   // canonical absolute folder path as text (invalid UTF-8 as U+FFFD)
    std::string label;
    bool enabled = true;
    std::optional<std::string> default_project_id;
    bool auto_trash_source = false;
    std::int64_t created_at = 0;  // epoch milliseconds

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("path", path);
        f.req("label", label);
        f.def("enabled", enabled);
        f.opt("default_project_id", default_project_id);
        f.def("auto_trash_source", auto_trash_source);
        f.def("created_at", created_at);
    }

    bool operator==(const WatchFolderRule&) const = default;
};

std::filesystem::path watch_folders_path(const std::filesystem::path& config_dir);

// The rules in file order. Never fails: a missing, unreadable or malformed file (one bad rule
// spoils the whole file) reads as no rules.
std::vector<WatchFolderRule> load_watch_folders(const std::filesystem::path& config_dir);

// Writes the whole list (two-space indent, "[]" when empty) through the atomic writer, creating
// the configuration folder when needed. Throws IoError with the system's text; the file then
// keeps its previous content.
void save_watch_folders(const std::filesystem::path& config_dir, const std::vector<WatchFolderRule>& rules);

// "wf_" followed by a new ULID in lower case (29 characters).
std::string new_watch_folder_id();

// A folder the user asks to watch, resolved.
struct CanonicalFolder {
    std::string path;           // the rule's path text
    std::string default_label;  // the folder's own name, or "本地目录" (root, or a name not in UTF-8)
};

// Surrounding white space trimmed, every link, "." and ".." resolved. Throws AppError
// "无法访问监听目录：{system text}" when the path cannot be resolved and "监听目标必须是文件夹"
// when it is no folder.
CanonicalFolder canonical_watch_folder(std::string_view path);

// What the interface sends to add a folder or change its rule.
struct WatchFolderChange {
    std::optional<std::string> label;
    std::optional<bool> enabled;
    std::optional<std::string> default_project_id;
    std::optional<bool> auto_trash_source;
};

// Adds a rule for the folder or changes the first rule that has exactly its path, saves the list and returns it. Rules are matched by path only.
// A rules file that exists but cannot be read is moved aside first (see below).
std::vector<WatchFolderRule> upsert_watch_folder(const std::filesystem::path& config_dir,
                                                 const CanonicalFolder& folder, const WatchFolderChange& change);

// Drops every rule whose id or path equals `path_or_id` byte for byte, saves the list (also
// when nothing was dropped) and returns it.
std::vector<WatchFolderRule> remove_watch_folder(const std::filesystem::path& config_dir, std::string_view path_or_id);

// The rules for a change: like load_watch_folders, except that a file that exists but cannot
// be read or parsed is renamed to "watch_folders.json.rejected-{epoch ms}" beside it, so that
// the write that follows does not destroy what the user had. Throws IoError when it cannot be
// moved aside.
std::vector<WatchFolderRule> load_watch_folders_for_change(const std::filesystem::path& config_dir);

}  // namespace brevonix::watch_folders
