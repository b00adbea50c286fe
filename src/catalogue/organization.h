#pragma once
// Organisation edits of one asset (title, projects, category, tags, flags, notes,
// annotations, workflow status, publication records): written to the index in one
// transaction, then mirrored into the asset's `meta.json`.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/json_codec.h"
#include "models/annotation.h"

namespace brevonix::vault {

struct UpdateAssetMetaPatch {
    static constexpr std::string_view kRecordName = "UpdateAssetMetaPatch";
    std::string asset_id;
    std::optional<std::string> title;
    std::optional<std::string> project_id;
    std::optional<std::vector<std::string>> project_ids;
    std::optional<std::string> category_id;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::int32_t> rating;
    std::optional<bool> is_favorite;
    std::optional<bool> is_archived;
    std::optional<std::string> notes;
    std::optional<std::vector<models::AssetAnnotation>> annotations;
    std::optional<std::string> workflow_status;
    std::optional<std::vector<models::PublishRecord>> publish_records;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.opt("title", title);
        f.opt("project_id", project_id);
        f.opt("project_ids", project_ids);
        f.opt("category_id", category_id);
        f.opt("tags", tags);
        f.opt("rating", rating);
        f.opt("is_favorite", is_favorite);
        f.opt("is_archived", is_archived);
        f.opt("notes", notes);
        f.opt("annotations", annotations);
        f.opt("workflow_status", workflow_status);
        f.opt("publish_records", publish_records);
    }
};

// The trimmed word when the search language knows it as a workflow status, else "draft".
std::string normalize_workflow_status(std::string_view text);

// The project's automatic tags as stored; empty when anything goes wrong.
std::vector<std::string> fetch_project_auto_tags(SQLite::Database& db, const std::string& project_id) noexcept;

// Replaces the asset's tag links with the trimmed, non-blank names (each linked once),
// creating missing tags with new "tag" ids. Opens no transaction of its own. Throws
// AppError with the database's text.
void replace_asset_tags(SQLite::Database& db, const std::string& asset_id, const std::vector<std::string>& tags);

// `replace_asset_tags` with its statements prepared once and the tag ids remembered, for
// callers that link many assets on one connection inside their own transaction.
class AssetTagLinker {
public:
    explicit AssetTagLinker(SQLite::Database& db);
    // `had_links` false skips the DELETE of links the asset cannot have yet.
    void replace(const std::string& asset_id, const std::vector<std::string>& tags, bool had_links = true);

private:
    std::string tag_id_for(const std::string& name);

    SQLite::Statement unlink_all_;
    SQLite::Statement find_;
    SQLite::Statement create_;
    SQLite::Statement link_;
    std::unordered_map<std::string, std::string> ids_;
};

// Writes the patch's present fields to the asset's row (one transaction, `updated_at` =
// now), then mirrors them into its sidecar; a sidecar that cannot be read or written is
// left as it is. Throws AppError: "Asset not found: {}", or the database's text (then
// nothing of the patch stays in the index).
void update_asset_organization(const std::filesystem::path& vault_root, SQLite::Database& db,
                               const UpdateAssetMetaPatch& patch);

}  // namespace brevonix::vault
