#pragma once
// Browsing folders outside the vault, to pick files for import and watched folders.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "core/dispatcher.h"

namespace brevonix::app {

struct LocalFsEntry {
    static constexpr std::string_view kRecordName = "LocalFsEntry";
    std::string name;
    std::string path;
    bool is_dir = false;
    std::string ext;
    std::uint64_t size = 0;
    std::int64_t modified_ms = 0;
    std::string media_type;
    bool previewable = false;
    std::optional<std::string> preview_url;

    template <class F>
    void fields(F& f) {
        f.req("name", name);
        f.req("path", path);
        f.req("is_dir", is_dir);
        f.req("ext", ext);
        f.req("size", size);
        f.req("modified_ms", modified_ms);
        f.req("media_type", media_type);
        f.req("previewable", previewable);
        f.opt("preview_url", preview_url);
    }
};

struct LocalDirShortcut {
    static constexpr std::string_view kRecordName = "LocalDirShortcut";
    std::string id;
    std::string label;
    std::string path;
    std::string kind;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("label", label);
        f.req("path", path);
        f.req("kind", kind);
    }
};

struct LocalDirListing {
    static constexpr std::string_view kRecordName = "LocalDirListing";
    std::string current_path;
    std::optional<std::string> parent_path;
    std::vector<std::vector<std::string>> breadcrumbs;  // pairs [label, path]
    std::vector<LocalDirShortcut> shortcuts;
    std::vector<LocalFsEntry> folders;
    std::vector<LocalFsEntry> files;
    std::uint64_t total_files = 0;

    template <class F>
    void fields(F& f) {
        f.req("current_path", current_path);
        f.opt("parent_path", parent_path);
        f.req("breadcrumbs", breadcrumbs);
        f.req("shortcuts", shortcuts);
        f.req("folders", folders);
        f.req("files", files);
        f.req("total_files", total_files);
    }
};

// Lists one folder (at most 1500 entries are looked at). Throws AppError with the user's
// message when the folder cannot be resolved, is not a folder or cannot be listed.
LocalDirListing list_local_directory_entries(const std::string& dir_path, bool show_hidden,
                                             const std::optional<std::filesystem::path>& vault_root,
                                             std::uint16_t port, const std::string& media_key);

void register_folder_browser_commands(CommandTable& table);

}  // namespace brevonix::app
