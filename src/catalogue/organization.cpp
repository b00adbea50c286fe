/*
 * Applies patches to the organization fields of an asset: its columns, its project and tag links,
 * and a sidecar edit that mirrors them. The undoable path photographs the asset, may add automatic
 * tags from the requested projects, diffs the request against the photograph and hands the forward
 * half to the same writer the plain path uses. The functions ending in `_in` work inside a change
 * the caller has opened and register their file edits with the caller's SidecarWrites; the
 * wrappers open that change through commit_catalogue_change. Tag names turn into ids through a
 * linker that keeps its statements and the ids it has met.
 */
#include "catalogue/organization.h"

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "catalogue/taxonomy.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/status_words.h"
#include "common/text.h"
#include "db/asset_detail.h"
#include "db/catalogue.h"
#include "db/sql_row.h"
#include "models/asset_meta.h"
#include "models/vault_paths.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

// Does not fail on bad input: a blank text and a word the parser does not know both come out as
// "draft".
std::string normalize_workflow_status(std::string_view text) {
    const std::string_view trimmed = text::trim(text);
    if (!trimmed.empty())
        if (auto word = query_dsl::parse_workflow_status_word(trimmed)) return *word;
    return "draft";
}

// A missing project, a null column, unreadable JSON and a database error all give an empty list,
// so an edit goes ahead without automatic tags instead of failing.
std::vector<std::string> fetch_project_auto_tags(SQLite::Database& db, const std::string& project_id) noexcept {
    try {
        SQLite::Statement st(db, "SELECT auto_tags_json FROM projects WHERE id = ?1");
        st.bind(1, project_id);
        if (!st.executeStep() || st.getColumn(0).isNull()) return {};
        return codec::parse<std::vector<std::string>>(st.getColumn(0).getString());
    } catch (const std::exception&) {
        return {};
    }
}

// Keeps a reference to the database, which must outlive the linker.
AssetTagLinker::AssetTagLinker(SQLite::Database& db) : db_(db) {}

// Prepares a statement on its first use and returns the same one afterwards. The text is ignored
// once the slot is filled, so a slot must be paired with one SQL text throughout.
db::ReusableStatement& AssetTagLinker::statement(std::optional<db::ReusableStatement>& slot, const char* sql) {
    if (!slot) slot.emplace(db_, sql);
    return *slot;
}

// Looks in the cache, then in the table, and creates the tag if neither has it. A cached id may
// belong to a row inserted in the current transaction, so a linker must not be used on after that
// transaction rolls back.
std::string AssetTagLinker::tag_id_for(const std::string& name) {
    if (auto it = ids_.find(name); it != ids_.end()) return it->second;
    auto& find = statement(find_, "SELECT id FROM tags WHERE name = ?1");
    find->reset();
    find->bind(1, name);
    std::string id;
    if (find->executeStep()) {
        id = db::row::text(*find, 0);
        // The id is already copied out, so the reset can end the read at once and leave no open
        // cursor behind in a statement that outlives this call.
        find->reset();
    } else {
        find->reset();
        id = new_prefixed_id("tag");
        auto& create = statement(create_, "INSERT INTO tags (id, name) VALUES (?1, ?2)");
        create->reset();
        create->bind(1, id);
        create->bind(2, name);
        create->exec();
    }
    ids_.emplace(name, id);
    return id;
}

// Trims names and drops blank ones, but keeps repeats: " red ", "red" and "" give the id of "red"
// twice. The result can therefore be shorter than the input and need not be unique.
std::vector<std::string> AssetTagLinker::ids_for(const std::vector<std::string>& tags) {
    return db::sqlite_errors_as_app_errors([&] {
        std::vector<std::string> ids;
        ids.reserve(tags.size());
        for (const auto& tag : tags) {
            const std::string name(text::trim(tag));
            if (!name.empty()) ids.push_back(tag_id_for(name));
        }
        return ids;
    });
}

// Changes only the links that differ. With tags a and b linked and b and c wanted, a is unlinked,
// b is left alone and c is linked. Passing `had_links` as false skips the read and the deletes, so
// it fits only an asset that has no links yet; older links would stay otherwise.
void AssetTagLinker::replace(const std::string& asset_id, const std::vector<std::string>& tags, bool had_links,
                             std::vector<std::string>* linked) {
    std::vector<std::string> ids = ids_for(tags);
    db::sqlite_errors_as_app_errors([&] {
        std::unordered_set<std::string> wanted(ids.begin(), ids.end());
        std::unordered_set<std::string> present;
        if (had_links) {
            auto& current = statement(current_, "SELECT tag_id FROM asset_tags WHERE asset_id = ?1");
            current->reset();
            current->bind(1, asset_id);
            while (current->executeStep()) present.insert(db::row::text(*current, 0));
            // Ends the read of asset_tags before the loop below deletes from that table.
            current->reset();
            for (const auto& id : present) {
                if (wanted.contains(id)) continue;
                auto& unlink = statement(unlink_one_, "DELETE FROM asset_tags WHERE asset_id = ?1 AND tag_id = ?2");
                unlink->reset();
                unlink->bind(1, asset_id);
                unlink->bind(2, id);
                unlink->exec();
            }
        }
        for (const auto& id : ids) {
            if (present.contains(id)) continue;
            // `present` is not updated in this loop, so an id listed twice reaches this insert
            // twice; OR IGNORE is there for the repeat.
            auto& link = statement(link_, "INSERT OR IGNORE INTO asset_tags (asset_id, tag_id) VALUES (?1, ?2)");
            link->reset();
            link->bind(1, asset_id);
            link->bind(2, id);
            link->exec();
        }
    });
    // Runs after the last use of `ids`, since it moves the strings out, and only when the writes
    // went through, so a failed call adds nothing to the list.
    if (linked) linked->insert(linked->end(), std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
}

void replace_asset_tags(SQLite::Database& db, const std::string& asset_id, const std::vector<std::string>& tags) {
    // An optional lets the linker be built inside the error wrapper and still be used after it.
    std::optional<AssetTagLinker> linker;
    db::sqlite_errors_as_app_errors([&] { linker.emplace(db); });
    linker->replace(asset_id, tags);
}

namespace {

// Tests the trimmed text but returns the value as given, outer spaces included; a caller that
// wants it trimmed does so itself, as the title does.
std::optional<std::string> non_blank(const std::optional<std::string>& v) {
    if (!v || text::trim(*v).empty()) return std::nullopt;
    return v;
}

template <class T>
void set_column(SQLite::Database& db, const char* sql, const T& value, std::int64_t now, const std::string& id) {
    db::ReusableStatement statement(db, sql);
    SQLite::Statement& st = *statement;
    // An empty optional binds NULL, which is how a cleared field gets into the column. The SQL
    // must number its parameters as value, time and id.
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        if (value)
            st.bind(1, *value);
        else
            st.bind(1);
    } else {
        st.bind(1, value);
    }
    st.bind(2, now);
    st.bind(3, id);
    st.exec();
}

}  // namespace

// Fields absent from the patch are left as they are. Must run inside a transaction, because it
// issues a separate UPDATE for each field and a failure midway has to take back the earlier ones.
void update_asset_organization_in(SQLite::Database& db, const UpdateAssetMetaPatch& patch, SidecarWrites& sidecars) {
    const std::string& id = patch.asset_id;
    // Also serves as the existence check: the UPDATEs below would match no row for an unknown id
    // and report nothing.
    const std::string file_rel_path = db::sqlite_errors_as_app_errors([&] {
        db::ReusableStatement statement(db, "SELECT file_rel_path FROM assets WHERE id = ?1");
        SQLite::Statement& st = *statement;
        st.bind(1, id);
        if (!st.executeStep()) throw AppError(fmt::format("Asset not found: {}", id));
        return db::row::text(st, 0);
    });

    const std::int64_t now = now_ms();
    // These hold the values as written to the database, after clamping and normalizing, so that
    // the sidecar edit stores the same ones.
    std::optional<std::vector<std::string>> kept_projects;
    std::optional<std::string> workflow;
    // Out-of-range ratings are pulled to the nearest end: 9 becomes 5 and -2 becomes 0.
    const auto rating = patch.rating ? std::optional<std::int32_t>(std::clamp(*patch.rating, 0, 5)) : std::nullopt;
    // Present: the trimmed title, or null for a blank one.
    std::optional<std::optional<std::string>> title;
    // The outer optional says whether to write, the inner one what: " Sea " writes "Sea", a title
    // of spaces writes NULL, and an absent title leaves the column alone.
    if (patch.title) title = non_blank(patch.title) ? std::optional(std::string(text::trim(*patch.title))) : std::nullopt;
    db::sqlite_errors_as_app_errors([&] {
        if (title) set_column(db, "UPDATE assets SET title = ?1, updated_at = ?2 WHERE id = ?3", *title, now, id);
        if (patch.project_ids) {
            // A non-blank `project_id` wins as primary; otherwise the first of the list is used,
            // and an empty list leaves none.
            std::optional<std::string> primary;
            if (patch.project_id && !text::trim(*patch.project_id).empty())
                primary = std::string(text::trim(*patch.project_id));
            else if (!patch.project_ids->empty())
                primary = patch.project_ids->front();
            kept_projects = db::replace_asset_projects(db, id, primary, *patch.project_ids);
            // The column follows the list that came back, not `primary`, so it agrees with the
            // kept projects: p2 and p5 give p2, an empty list gives NULL.
            std::optional<std::string> first;
            if (!kept_projects->empty()) first = kept_projects->front();
            set_column(db, "UPDATE assets SET project_id = ?1, updated_at = ?2 WHERE id = ?3", first, now, id);
        } else if (patch.project_id) {
            // With no list in the patch, the single id stands for the whole membership; a blank
            // one clears the column and passes no project on.
            const auto value = non_blank(patch.project_id);
            set_column(db, "UPDATE assets SET project_id = ?1, updated_at = ?2 WHERE id = ?3", value, now, id);
            kept_projects = db::replace_asset_projects(db, id, value, {});
        }
        if (patch.category_id)
            set_column(db, "UPDATE assets SET category_id = ?1, updated_at = ?2 WHERE id = ?3",
                       non_blank(patch.category_id), now, id);
        if (rating) set_column(db, "UPDATE assets SET rating = ?1, updated_at = ?2 WHERE id = ?3", *rating, now, id);
        if (patch.is_favorite)
            set_column(db, "UPDATE assets SET is_favorite = ?1, updated_at = ?2 WHERE id = ?3",
                       static_cast<int>(*patch.is_favorite), now, id);
        if (patch.is_archived)
            set_column(db, "UPDATE assets SET is_archived = ?1, updated_at = ?2 WHERE id = ?3",
                       static_cast<int>(*patch.is_archived), now, id);
        // Stored as given, without the trimming or the blank-to-NULL step that the title gets.
        if (patch.notes) set_column(db, "UPDATE assets SET notes = ?1, updated_at = ?2 WHERE id = ?3", *patch.notes, now, id);
        if (patch.annotations)
            set_column(db, "UPDATE assets SET annotations_json = ?1, updated_at = ?2 WHERE id = ?3",
                       codec::compact(*patch.annotations), now, id);
        if (patch.workflow_status) {
            workflow = normalize_workflow_status(*patch.workflow_status);
            set_column(db, "UPDATE assets SET workflow_status = ?1, updated_at = ?2 WHERE id = ?3", *workflow, now, id);
        }
        if (patch.publish_records)
            set_column(db, "UPDATE assets SET publish_records_json = ?1, updated_at = ?2 WHERE id = ?3",
                       codec::compact(*patch.publish_records), now, id);
    });
    if (patch.tags) replace_asset_tags(db, id, *patch.tags);

    // Captures copies, so the edit does not depend on the patch or the locals here still being
    // alive when it runs.
    sidecars.edit(id, file_rel_path, [patch, title, kept_projects, rating, workflow, now](models::VaultAssetMetaV1& meta) {
        auto& org = meta.organization;
        if (title) org.title = *title;
        if (kept_projects) {
            org.project_ids = *kept_projects;
            org.project_id = kept_projects->empty() ? std::nullopt : std::optional(kept_projects->front());
        }
        if (patch.category_id) org.category_id = non_blank(patch.category_id);
        if (rating) org.rating = *rating;
        if (patch.is_favorite) org.is_favorite = *patch.is_favorite;
        if (patch.is_archived) org.is_archived = *patch.is_archived;
        if (patch.notes) org.notes = patch.notes;
        if (patch.annotations) org.annotations = *patch.annotations;
        if (workflow) org.workflow_status = workflow;
        if (patch.publish_records) org.publish_records = *patch.publish_records;
        if (patch.tags) org.tags = *patch.tags;
        meta.updated_at = now;
    });
}

void update_asset_organization(const fs::path& vault_root, SQLite::Database& db, const UpdateAssetMetaPatch& patch) {
    commit_catalogue_change(
        vault_root, db,
        [&](SidecarWrites& sidecars) {
            update_asset_organization_in(db, patch, sidecars);
            return 0;
        },
        [](int) { return std::optional<UndoEntry>(); });
}

// Returns no entry, and writes nothing, when the diff finds nothing to change. The photograph has
// to come before the write, as the inverse patch is built from it.
std::optional<UndoEntry> update_asset_organization_with_undo_in(SQLite::Database& db,
                                                                const UpdateAssetMetaPatch& request,
                                                                SidecarWrites& sidecars,
                                                                std::vector<std::string>* added_tags) {
    const AssetOrgSnapshot before = db::snapshot_asset_org(db, request.asset_id);
    UpdateAssetMetaPatch wanted = request;
    // Tags named in the request are taken as the full list, so automatic tags are added only when
    // it names none.
    if (!request.tags) {
        // Only projects the asset newly joins bring their automatic tags.
        std::vector<std::string> targets;
        if (request.project_ids) {
            for (const auto& id : *request.project_ids) {
                std::string t(text::trim(id));
                // For an asset in p1, a request for p1 and p2 leaves only p2 as a target.
                if (t.empty() || std::ranges::find(before.project_ids, t) != before.project_ids.end()) continue;
                targets.push_back(std::move(t));
            }
        } else if (request.project_id && !text::trim(*request.project_id).empty()) {
            targets.push_back(*request.project_id);
        }
        // A tag patch replaces the whole list, so it starts from the present tags. The loop only
        // appends, so a changed size means something was added: a present tag "a" with automatic
        // tags "a" and "b" grows from 1 to 2.
        std::vector<std::string> tags = before.tags;
        for (const auto& project : targets)
            for (auto& tag : fetch_project_auto_tags(db, project))
                if (std::ranges::find(tags, tag) == tags.end()) tags.push_back(std::move(tag));
        if (tags.size() != before.tags.size()) wanted.tags = std::move(tags);
    }
    auto diff = undo::diff_org_patch(before, wanted);
    if (!diff) return std::nullopt;
    update_asset_organization_in(db, diff->forward, sidecars);
    // Reports only tags that the request itself named and the asset lacked; automatic ones are
    // left out because `request.tags` is empty then.
    if (added_tags && request.tags && diff->forward.tags)
        for (const auto& tag : *diff->forward.tags)
            if (std::ranges::find(before.tags, tag) == before.tags.end()) added_tags->push_back(tag);
    // Braced initializers are evaluated left to right, so the description reads the forward patch
    // before the last element moves it away.
    return UndoEntry{undo::describe_single_patch(diff->forward), {OrgPatchAction{std::move(diff->inverse)}},
                     {OrgPatchAction{std::move(diff->forward)}}};
}

std::optional<UndoEntry> update_asset_organization_with_undo(const fs::path& vault_root, SQLite::Database& db,
                                                             const UpdateAssetMetaPatch& request) {
    std::vector<std::string> added;
    auto entry = commit_catalogue_change(
        vault_root, db,
        [&](SidecarWrites& sidecars) {
            // Starts empty on each run of the callback, so names from an earlier run could not
            // pile up.
            added.clear();
            return update_asset_organization_with_undo_in(db, request, sidecars, &added);
        },
        [](const std::optional<UndoEntry>& entry) { return entry; });
    // Comes after the commit, so a change that throws leaves no tags remembered.
    remember_given_style_tags(vault_root, added);
    return entry;
}

}  // namespace brevonix::vault

namespace brevonix::db {

vault::AssetOrgSnapshot snapshot_asset_org(SQLite::Database& db, const std::string& asset_id) {
    vault::AssetOrgSnapshot s;
    s.asset_id = asset_id;
    sqlite_errors_as_app_errors([&] {
        // The COALESCE pairs turn both NULL and '' into a default, so columns 8 and 9 yield text
        // for each row.
        SQLite::Statement st(db,
                             "SELECT title, project_id, category_id, rating, is_favorite, is_archived, notes, annotations_json,\n"
                             "COALESCE(NULLIF(workflow_status, ''), 'draft'),\n"
                             "COALESCE(NULLIF(publish_records_json, ''), '[]')\n"
                             "FROM assets WHERE id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) throw AppError(fmt::format("Asset not found: {}", asset_id));
        s.title = row::opt_text(st, 0);
        s.project_id = row::opt_text(st, 1);
        s.category_id = row::opt_text(st, 2);
        s.rating = static_cast<std::int32_t>(row::opt_i64(st, 3).value_or(0));
        s.is_favorite = row::opt_i64(st, 4).value_or(0) != 0;
        s.is_archived = row::opt_i64(st, 5).value_or(0) != 0;
        s.notes = row::opt_text(st, 6);
        s.annotations = models::annotations_from_column(row::opt_text(st, 7).value_or("[]"));
        s.workflow_status = row::text(st, 8);
        s.publish_records = models::publish_records_from_column(row::text(st, 9));
    });
    s.tags = fetch_tags_for_asset(db, asset_id);
    // Needs `project_id` from the row read above, so it cannot move ahead of that query.
    s.project_ids = fetch_project_ids_for_asset(db, asset_id, s.project_id);
    return s;
}

}  // namespace brevonix::db
