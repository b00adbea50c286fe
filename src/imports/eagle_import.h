#pragma once
// A whole Eagle library into a vault (folders as nested projects, tag groups, smart folders as
// saved searches, every item as an asset), and the look at a library before it is imported.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imports/eagle_source.h"
#include "ingest/local_import.h"

namespace brevonix::eagle_import {

struct EagleImportReport {
    static constexpr std::string_view kRecordName = "EagleImportReport";
    std::string target_vault_path;
    std::uint64_t imported_count = 0;
    std::uint64_t deduplicated_count = 0;
    std::uint64_t skipped_deleted_count = 0;
    std::uint64_t failed_count = 0;
    std::uint64_t created_projects_count = 0;
    std::uint64_t migrated_tag_groups_count = 0;
    std::uint64_t migrated_smart_folders_count = 0;
    std::uint64_t migrated_comments_count = 0;
    std::vector<std::string> imported_asset_ids;
    std::vector<std::string> warnings;
    // The run was stopped before its last item: the counts are what was stored until then.
    bool stopped = false;

    template <class F>
    void fields(F& f) {
        f.req("target_vault_path", target_vault_path);
        f.req("imported_count", imported_count);
        f.req("deduplicated_count", deduplicated_count);
        f.req("skipped_deleted_count", skipped_deleted_count);
        f.req("failed_count", failed_count);
        f.req("created_projects_count", created_projects_count);
        f.req("migrated_tag_groups_count", migrated_tag_groups_count);
        f.req("migrated_smart_folders_count", migrated_smart_folders_count);
        f.req("migrated_comments_count", migrated_comments_count);
        f.req("imported_asset_ids", imported_asset_ids);
        f.req("warnings", warnings);
        f.req("stopped", stopped);
    }
};

struct EagleLibraryPreview {
    static constexpr std::string_view kRecordName = "EagleLibraryPreview";
    std::string library_path;
    std::string library_name;
    std::string source_kind;
    std::uint64_t total_items = 0;
    std::uint64_t deleted_items = 0;
    std::uint64_t folder_count = 0;
    std::uint64_t locked_folder_count = 0;
    std::uint64_t tag_group_count = 0;
    std::uint64_t smart_folder_count = 0;
    std::uint64_t thumbnail_count = 0;
    std::uint64_t unique_tag_count = 0;
    std::uint64_t total_bytes = 0;
    std::map<std::string, std::uint64_t> format_counts;
    std::vector<std::string> sample_titles;

    template <class F>
    void fields(F& f) {
        f.req("library_path", library_path);
        f.req("library_name", library_name);
        f.req("source_kind", source_kind);
        f.req("total_items", total_items);
        f.req("deleted_items", deleted_items);
        f.req("folder_count", folder_count);
        f.req("locked_folder_count", locked_folder_count);
        f.req("tag_group_count", tag_group_count);
        f.req("smart_folder_count", smart_folder_count);
        f.req("thumbnail_count", thumbnail_count);
        f.req("unique_tag_count", unique_tag_count);
        f.req("total_bytes", total_bytes);
        f.req("format_counts", format_counts);
        f.req("sample_titles", sample_titles);
    }
};

struct EagleImportOptions {
    bool include_deleted = false;
    bool favorite_five_star = true;
};

// Imports the library at `library_path` into the vault. Items go through the ingest core
// several at a time; the report lists them in the order of their sorted folders. `control`
// reports progress over the items and stops the run between items (what was stored stays,
// and the report says what that was). Throws AppError for the fatal faults: the source or its
// root metadata, project creation, an item folder that cannot be listed, an index that
// cannot be opened.
EagleImportReport import_eagle_library(const std::string& library_path, const std::filesystem::path& vault_root,
                                       const EagleImportOptions& options, const vault::ImportControl& control = {});

// Counts what the library holds; writes nothing. Throws AppError for the source and root
// metadata faults only.
EagleLibraryPreview inspect_eagle_library(const std::string& library_path);

void count_folders_recursive(const std::vector<EagleFolderNode>& folders, std::uint64_t& total, std::uint64_t& locked);

}  // namespace brevonix::eagle_import
