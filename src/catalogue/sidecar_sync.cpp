/*
 * Reconciles one asset's index row with its sidecar, in either direction. One path parses the
 * sidecar first, then overwrites the row's columns, tag links, project links and parent edges from
 * it. The other copies the row and its links into memory, then edits the chosen blocks of the
 * existing sidecar. Both find the file through the path stored in the row, so an asset without a
 * row gives false either way. Database errors leave both as AppError. Neither opens a transaction,
 * so grouping the index statements is up to the caller.
 */
#include "catalogue/sidecar_sync.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cerrno>

#include "catalogue/organization.h"
#include "common/errors.h"
#include "common/io_error.h"
#include "db/catalogue.h"
#include "db/sql_row.h"
#include "models/annotation.h"
#include "models/asset_meta.h"
#include "models/vault_paths.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

// Nothing when no row has the id; the callers turn that into a false result.
std::optional<std::string> row_file(SQLite::Database& db, const std::string& asset_id) {
    SQLite::Statement st(db, "SELECT file_rel_path FROM assets WHERE id = ?1");
    st.bind(1, asset_id);
    if (!st.executeStep()) return std::nullopt;
    return db::row::text(st, 0);
}

// Nothing when the stored path does not resolve inside the vault or has no parent folder, so no
// sidecar outside the vault is read or written.
std::optional<fs::path> sidecar_of(const fs::path& vault_root, const std::string& file_rel_path) {
    const auto stored = resolve_vault_path(vault_root, file_rel_path);
    if (!stored || !stored->has_parent_path()) return std::nullopt;
    return models::sidecar_path_for(*stored);
}

// The id when a row of `table` has it, as the rebuild keeps only known projects and
// categories.
std::optional<std::string> known(SQLite::Database& db, const char* sql, const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    SQLite::Statement st(db, sql);
    st.bind(1, *id);
    return st.executeStep() ? id : std::nullopt;
}

// An absent value is bound as NULL explicitly, so the UPDATE clears the column instead of keeping
// its old text.
void bind_text(SQLite::Statement& st, int index, const std::optional<std::string>& value) {
    if (value)
        st.bind(index, *value);
    else
        st.bind(index);
}

// Runs a query with the asset id as its one parameter and collects the first column. The queries
// passed here have no ORDER BY, so the order of the result means nothing; `keep_order` settles it.
std::vector<std::string> texts(SQLite::Database& db, const char* sql, const std::string& asset_id) {
    std::vector<std::string> out;
    SQLite::Statement st(db, sql);
    st.bind(1, asset_id);
    while (st.executeStep()) out.push_back(db::row::text(st, 0));
    return out;
}

// `wanted` in the order `current` lists them, then the others in their own order.
std::vector<std::string> keep_order(const std::vector<std::string>& current, const std::vector<std::string>& wanted) {
    // With current {b, a, x} and wanted {a, b, c} the result is {b, a, c}: x is dropped, b and a
    // keep their places, c goes last. The searches in `out` also remove duplicates from both
    // lists.
    std::vector<std::string> out;
    for (const auto& t : current)
        if (std::ranges::find(wanted, t) != wanted.end() && std::ranges::find(out, t) == out.end()) out.push_back(t);
    for (const auto& t : wanted)
        if (std::ranges::find(out, t) == out.end()) out.push_back(t);
    return out;
}

}  // namespace

// Each check that returns false comes before the first write, which is what keeps the index
// untouched in that case. A database error after that can leave some statements done, so the
// caller has to roll its transaction back.
bool read_row_back_from_sidecar(const fs::path& vault_root, SQLite::Database& db, const std::string& asset_id,
                                bool prompts) {
    return db::sqlite_errors_as_app_errors([&] {
        const auto rel = row_file(db, asset_id);
        if (!rel) return false;
        const auto sidecar = sidecar_of(vault_root, *rel);
        if (!sidecar) return false;
        models::VaultAssetMetaV1 meta;
        try {
            meta = models::read_sidecar(*sidecar);
        } catch (const std::exception&) {
            return false;
        }
        // A sidecar that carries another asset's id must not overwrite this row.
        if (meta.id != asset_id) return false;
        const auto& org = meta.organization;
        // An id without a matching row is stored as NULL. The same filtered project is passed on
        // to `replace_asset_projects` below, so the column and the links start from one value.
        const auto project = known(db, "SELECT 1 FROM projects WHERE id = ?1", org.project_id);
        const auto category = known(db, "SELECT 1 FROM categories WHERE id = ?1", org.category_id);

        SQLite::Statement st(db,
                             "UPDATE assets SET root_asset_id = ?1, origin_type = ?2, notes = ?3, rating = ?4, "
                             "is_favorite = ?5, is_archived = ?6, title = ?7, is_cover = ?8, "
                             "source_project_rel_path = ?9, annotations_json = ?10, workflow_status = ?11, "
                             "publish_records_json = ?12, project_id = ?13, category_id = ?14, updated_at = ?15, "
                             "file_size = ?17 WHERE id = ?16");
        st.bind(1, meta.root_asset_id);
        st.bind(2, meta.origin_type);
        bind_text(st, 3, org.notes);
        st.bind(4, org.rating);
        st.bind(5, org.is_favorite ? 1 : 0);
        st.bind(6, org.is_archived ? 1 : 0);
        bind_text(st, 7, org.title);
        st.bind(8, org.is_cover ? 1 : 0);
        bind_text(st, 9, org.source_project_rel_path);
        st.bind(10, codec::compact(org.annotations));
        // A missing status and one the search language does not know both end up as "draft".
        st.bind(11, org.workflow_status ? normalize_workflow_status(*org.workflow_status) : std::string("draft"));
        st.bind(12, codec::compact(org.publish_records));
        bind_text(st, 13, project);
        bind_text(st, 14, category);
        st.bind(15, meta.updated_at);
        st.bind(16, asset_id);
        // Parameters are bound by number, not by position: ?17 stands before ?16 in the SQL text.
        st.bind(17, static_cast<std::int64_t>(meta.file_size));
        st.exec();
        if (prompts) {
            SQLite::Statement text(db,
                                   "UPDATE assets SET user_prompt = ?1, revised_prompt = ?2, thread_context = ?3 "
                                   "WHERE id = ?4");
            bind_text(text, 1, meta.prompts.user_prompt);
            bind_text(text, 2, meta.prompts.revised_prompt);
            bind_text(text, 3, meta.prompts.thread_context);
            text.bind(4, asset_id);
            text.exec();
        }

        // `had_links` keeps its default of true, so links the sidecar no longer lists are removed
        // as well as new ones added.
        AssetTagLinker(db).replace(asset_id, org.tags);
        db::replace_asset_projects(db, asset_id, project, org.project_ids);

        // Only edges in which this asset is the child are replaced. Those in which it is the
        // parent are described by the sidecars of its children.
        SQLite::Statement drop(db, "DELETE FROM asset_edges WHERE child_asset_id = ?1");
        drop.bind(1, asset_id);
        drop.exec();
        SQLite::Statement edge(db,
                               "INSERT OR IGNORE INTO asset_edges (parent_asset_id, child_asset_id, edge_type, "
                               "created_at) VALUES (?1, ?2, ?3, ?4)");
        for (const auto& parent : meta.lineage_parents) {
            try {
                // The statement is reused, so it must be reset before new values are bound.
                // `tryReset` does not throw the error of a previous failed step again, so one
                // rejected parent does not cost the next one its edge.
                edge.tryReset();
                edge.bind(1, parent.parent_asset_id);
                edge.bind(2, asset_id);
                edge.bind(3, parent.edge_type);
                // The edge takes the asset's ingest time, so repeating the read gives the same
                // `created_at`.
                edge.bind(4, meta.ingested_at);
                edge.exec();
            } catch (const SQLite::Exception&) {
                // a parent without a row: the rebuild drops the edge too
            }
        }
        return true;
    });
}

bool write_sidecar_from_row(const fs::path& vault_root, SQLite::Database& db, const std::string& asset_id,
                            SidecarParts parts) {
    // Holds copies of everything needed, so the queries are finished before the file is touched.
    struct Row {
        std::string rel, root, origin, workflow;
        std::optional<std::string> title, project, category, source_project, notes, annotations, publish;
        std::optional<std::string> user_prompt, revised_prompt, thread_context;
        std::int64_t rating = 0, updated_at = 0;
        bool favorite = false, archived = false, cover = false;
        std::vector<std::string> tags, projects;
        std::vector<models::LineageParentRef> parents;
    };
    const auto row = db::sqlite_errors_as_app_errors([&]() -> std::optional<Row> {
        SQLite::Statement st(db,
                             "SELECT file_rel_path, root_asset_id, origin_type, "
                             "COALESCE(NULLIF(workflow_status, ''), 'draft'), title, project_id, category_id, "
                             "source_project_rel_path, notes, annotations_json, publish_records_json, rating, "
                             "updated_at, is_favorite, is_archived, is_cover, user_prompt, revised_prompt, "
                             "thread_context FROM assets WHERE id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) return std::nullopt;
        // Filled in declaration order from columns 0 to 10. Many neighbours share a type, so
        // reordering the members or the SELECT list alone would compile and swap values silently.
        Row r{db::row::text(st, 0),     db::row::text(st, 1),      db::row::text(st, 2),     db::row::text(st, 3),
              db::row::opt_text(st, 4), db::row::opt_text(st, 5),  db::row::opt_text(st, 6), db::row::opt_text(st, 7),
              db::row::opt_text(st, 8), db::row::opt_text(st, 9),  db::row::opt_text(st, 10)};
        // NULL numbers read as 0 and NULL flags as false.
        r.rating = db::row::opt_i64(st, 11).value_or(0);
        r.updated_at = db::row::opt_i64(st, 12).value_or(0);
        r.favorite = db::row::opt_i64(st, 13).value_or(0) != 0;
        r.archived = db::row::opt_i64(st, 14).value_or(0) != 0;
        r.cover = db::row::opt_i64(st, 15).value_or(0) != 0;
        r.user_prompt = db::row::opt_text(st, 16);
        r.revised_prompt = db::row::opt_text(st, 17);
        r.thread_context = db::row::opt_text(st, 18);
        r.tags = texts(db, "SELECT t.name FROM asset_tags at JOIN tags t ON t.id = at.tag_id WHERE at.asset_id = ?1",
                       asset_id);
        r.projects = texts(db, "SELECT project_id FROM asset_projects WHERE asset_id = ?1", asset_id);
        SQLite::Statement edges(db, "SELECT parent_asset_id, edge_type FROM asset_edges WHERE child_asset_id = ?1");
        edges.bind(1, asset_id);
        while (edges.executeStep()) r.parents.push_back({db::row::text(edges, 0), db::row::text(edges, 1)});
        return r;
    });
    if (!row) return false;
    const auto sidecar = sidecar_of(vault_root, row->rel);
    if (!sidecar) return false;
    try {
        // The edit starts from the sidecar's present content, so blocks not asked for keep what
        // they hold. With no part set, only `updated_at` changes.
        models::update_sidecar(*sidecar, [&](models::VaultAssetMetaV1& meta) {
            auto& org = meta.organization;
            if (parts.organization) {
                org.title = row->title;
                org.project_id = row->project;
                org.project_ids = keep_order(org.project_ids, row->projects);
                // Puts the main project first: with project P2 and links {P1, P2} the list becomes
                // {P2, P1}. A main project missing from the links is not added, since `keep_order`
                // only returns wanted entries.
                if (row->project) org.project_ids = keep_order({*row->project}, org.project_ids);
                org.category_id = row->category;
                org.tags = keep_order(org.tags, row->tags);
                org.rating = static_cast<std::int32_t>(row->rating);
                org.is_favorite = row->favorite;
                org.is_archived = row->archived;
                org.is_cover = row->cover;
                org.notes = row->notes;
                // A NULL column counts as an empty list.
                org.annotations = models::annotations_from_column(row->annotations.value_or("[]"));
                org.workflow_status = row->workflow;
                org.publish_records = models::publish_records_from_column(row->publish.value_or("[]"));
            }
            if (parts.lineage) {
                meta.root_asset_id = row->root;
                meta.origin_type = row->origin;
                meta.lineage_parents = row->parents;
                // Set in both blocks because either can be asked for alone.
                org.is_cover = row->cover;
                org.source_project_rel_path = row->source_project;
            }
            if (parts.prompts) {
                meta.prompts.user_prompt = row->user_prompt;
                meta.prompts.revised_prompt = row->revised_prompt;
                meta.prompts.thread_context = row->thread_context;
            }
            // Takes the row's time rather than the current one, so both sides end with the same
            // value.
            meta.updated_at = row->updated_at;
            return true;
        });
    } catch (const IoError& e) {
        // A sidecar that does not exist is a plain false; other I/O failures are thrown so the
        // caller can tell them apart.
        if (e.error_number() == ENOENT) return false;
        throw AppError(e.what());
    } catch (const codec::DecodeError&) {
        return false;
    }
    return true;
}

}  // namespace brevonix::vault
