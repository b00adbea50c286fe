#pragma once
// The small reads and writes the overview, the sidebar lists and the catalogue edits are
// built from. A catalogue count covers live assets only: not archived and not an annotated
// reference copy (is_archived = 0 AND COALESCE(asset_kind, 'primary') != 'annotation_ref').
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/list_records.h"
#include "models/prompt_template.h"
#include "models/vault_manifest.h"

namespace brevonix::db {

// Ordered by sort order, then creation time. `asset_count` counts each live asset of the
// project or of any sub-project once, whether it belongs through `project_id` or
// `asset_projects`. Throws AppError with SQLite's text.
std::vector<models::ProjectRecord> list_projects(SQLite::Database& db);
// The same list and order without the counts (`asset_count` 0): one read of `projects`, for
// callers that look at names only. Throws AppError with SQLite's text.
std::vector<models::ProjectRecord> list_projects_uncounted(SQLite::Database& db);

// Ordered by sort order, then name; a category counts only its own live assets.
std::vector<models::CategoryRecord> list_categories(SQLite::Database& db);

// Tags carried by at least one live asset, most used first, then by name.
std::vector<TagRecord> list_tags(SQLite::Database& db);

// The three lists above from one read of the live assets, for the overview.
struct CatalogueLists {
    std::vector<models::ProjectRecord> projects;
    std::vector<models::CategoryRecord> categories;
    std::vector<TagRecord> tags;
};
CatalogueLists list_catalogue(SQLite::Database& db);

// `list_catalogue` on a thread and a pooled connection of its own, so that the caller can read
// the totals beside it (the overview and the start-up reads do). Its errors come with `get`.
std::future<CatalogueLists> list_catalogue_apart(const std::filesystem::path& vault_root);

struct AssetTotals {
    std::int64_t live = 0;
    std::int64_t favorites = 0;
    std::int64_t archived = 0;
    std::int64_t conversations = 0;  // conversations that still have a live asset
    std::int64_t total_bytes = 0;
    bool operator==(const AssetTotals&) const = default;
};

// The counts never fail: an unreadable index shows as an empty library.
AssetTotals count_assets(SQLite::Database& db) noexcept;
std::int64_t count_unassigned_assets(SQLite::Database& db) noexcept;
std::map<std::string, std::int64_t> count_assets_by_provider(SQLite::Database& db) noexcept;
// An empty or NULL media type counts as "image".
std::map<std::string, std::int64_t> count_assets_by_media_type(SQLite::Database& db) noexcept;
// Lineage families with at least two live members.
std::int64_t count_lineage_chains(SQLite::Database& db) noexcept;

// The project itself (even when no such project exists), then its descendants breadth
// first, each once; a cycle in `parent_id` ends the walk. Never fails.
std::vector<std::string> collect_project_subtree_ids(SQLite::Database& db, const std::string& project_id) noexcept;

// Rewrites the asset's `asset_projects` rows: the trimmed primary project first, then the
// listed ids, blanks, repeats and unknown projects dropped. Returns the ids linked. Opens
// no transaction of its own. Throws AppError when the old links cannot be deleted.
std::vector<std::string> replace_asset_projects(SQLite::Database& db, const std::string& asset_id,
                                                const std::optional<std::string>& primary_project_id,
                                                const std::vector<std::string>& project_ids);

// Fills every template's `reference_thumb_url` with the current link of its picture asset
// (or leaves it absent), and an absent `reference_asset_id` with that asset. Never fails.
std::vector<models::PromptTemplateRecord> hydrate_prompt_templates(SQLite::Database& db,
                                                                   std::vector<models::PromptTemplateRecord> templates,
                                                                   std::uint16_t port, const std::string& media_key);

}  // namespace brevonix::db
