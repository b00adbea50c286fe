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

#include "catalogue/sidecar_writes.h"
#include "db/statement_cache.h"
#include "models/org_patch.h"
#include "models/undo_history.h"

namespace brevonix::vault {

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
    // Only the links that change are written: the ones the asset has and the list lacks are
    // removed, the missing ones added. `had_links` false skips reading links the asset cannot
    // have yet. `linked`, when given, receives the tag id of every link of the list, in order.
    void replace(const std::string& asset_id, const std::vector<std::string>& tags, bool had_links = true,
                 std::vector<std::string>* linked = nullptr);
    // The tag ids `replace` links for `tags`, without linking them: the names trimmed, blank
    // ones left out, a tag made for a name the index lacks; in order, a name given twice twice.
    std::vector<std::string> ids_for(const std::vector<std::string>& tags);

private:
    std::string tag_id_for(const std::string& name);

    // Prepared when first used: an edit of one asset prepares only what it runs.
    db::ReusableStatement& statement(std::optional<db::ReusableStatement>& slot, const char* sql);

    SQLite::Database& db_;
    std::optional<db::ReusableStatement> current_;
    std::optional<db::ReusableStatement> unlink_one_;
    std::optional<db::ReusableStatement> find_;
    std::optional<db::ReusableStatement> create_;
    std::optional<db::ReusableStatement> link_;
    std::unordered_map<std::string, std::string> ids_;
};

// Writes the patch's present fields to the asset's row (one transaction, `updated_at` =
// now), then mirrors them into its sidecar. Throws AppError: "Asset not found: {}", or the
// database's text (then nothing of the patch stays in the index); SidecarWriteError when
// the index committed but the sidecar could not be written.
void update_asset_organization(const std::filesystem::path& vault_root, SQLite::Database& db,
                               const UpdateAssetMetaPatch& patch);

// The index half of `update_asset_organization` inside the caller's transaction; the
// sidecar rewrite is queued on `sidecars`.
void update_asset_organization_in(SQLite::Database& db, const UpdateAssetMetaPatch& patch, SidecarWrites& sidecars);

// A user's edit of one asset: a project the asset newly joins brings its automatic tags
// (unless the request sets tags itself), the request is reduced to what really changes and
// applied. Nothing (and nothing written) when nothing changes; otherwise the entry that
// reverses and repeats the change. An organiser's tag the request gives by hand is recorded
// as given (`remember_given_style_tags`). Throws as `update_asset_organization`.
std::optional<UndoEntry> update_asset_organization_with_undo(const std::filesystem::path& vault_root,
                                                             SQLite::Database& db, const UpdateAssetMetaPatch& request);
// The same inside a change already open; the tags a request that sets tags newly gives the
// asset are appended to `added_tags` when given.
std::optional<UndoEntry> update_asset_organization_with_undo_in(SQLite::Database& db,
                                                                const UpdateAssetMetaPatch& request,
                                                                SidecarWrites& sidecars,
                                                                std::vector<std::string>* added_tags = nullptr);

}  // namespace brevonix::vault

namespace brevonix::db {

// The asset's organisation fields from its index row, its tag links and its project links.
// Unreadable annotation or publication columns read as empty lists. Throws AppError:
// "Asset not found: {}" or the database's text.
vault::AssetOrgSnapshot snapshot_asset_org(SQLite::Database& db, const std::string& asset_id);

}  // namespace brevonix::db
