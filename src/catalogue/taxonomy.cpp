#include "catalogue/taxonomy.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "catalogue/organization.h"
#include "catalogue/sidecar_writes.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/io_error.h"
#include "common/text.h"
#include "db/asset_detail.h"
#include "db/catalogue.h"
#include "db/sql_row.h"
#include "db/statement_cache.h"
#include "db/vault_log.h"
#include "models/vault_manifest.h"
#include "search/query_dsl.h"
#include "workflow/auto_organizer.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> select_ids(SQLite::Database& db, const char* sql, const std::string& param) {
    std::vector<std::string> ids;
    db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, sql);
        st.bind(1, param);
        while (st.executeStep()) {
            try {
                ids.push_back(db::row::text(st, 0));
            } catch (const db::ColumnError&) {
                // an unreadable id cannot be edited; skip it
            }
        }
    });
    return ids;
}

void exec_with(SQLite::Database& db, const char* sql, const std::optional<std::string>& value, const std::string& id) {
    db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, sql);
        if (value)
            st.bind(1, *value);
        else
            st.bind(1);
        st.bind(2, id);
        st.exec();
    });
}

void delete_and_sync(const fs::path& vault_root, SQLite::Database& db, const char* select_sql, const char* delete_sql,
                     const std::string& id, bool is_project) {
    // One change for every asset and the row, so that a cut leaves no asset half-cleared. A
    // sidecar that cannot be written is skipped as an asset that cannot be cleared is (its
    // intent record stays, and the next start or health check writes it).
    try {
        commit_catalogue_change(
            vault_root, db,
            [&](SidecarWrites& sidecars) {
                for (const auto& asset : select_ids(db, select_sql, id)) {
                    UpdateAssetMetaPatch patch{.asset_id = asset};
                    (is_project ? patch.project_id : patch.category_id) = std::string();
                    const std::size_t queued = sidecars.size();
                    try {
                        IndexSavepoint savepoint(db);
                        update_asset_organization_in(db, patch, sidecars);
                        savepoint.release();
                    } catch (const std::exception&) {
                        // One asset that cannot be cleared does not keep the others or the row alive.
                        sidecars.truncate(queued);
                    }
                }
                SQLite::Statement st(db, delete_sql);
                st.bind(1, id);
                st.exec();
                return 0;
            },
            [](int) { return std::optional<UndoEntry>(); });
    } catch (const SidecarWriteError&) {
    }
    sync_vault_manifest_taxonomies(vault_root, db);
}

// The old name replaced by the new one, every name kept once at its first position.
std::vector<std::string> renamed_list(const std::vector<std::string>& names, const std::string& from,
                                      const std::string& to) {
    std::vector<std::string> out;
    for (const auto& name : names) {
        const std::string& n = name == from ? to : name;
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    return out;
}

// The rename asset by asset, in the order given; stops at the first asset that fails, with
// `failure` set, the ones before it renamed.
std::uint64_t rename_tag_asset_by_asset(SQLite::Database& db, SidecarWrites& sidecars,
                                        const std::vector<std::string>& assets, const std::string& from,
                                        const std::string& to, std::exception_ptr& failure) {
    std::uint64_t n = 0;
    for (const auto& asset : assets) {
        UpdateAssetMetaPatch patch{.asset_id = asset};
        const std::size_t queued = sidecars.size();
        try {
            // Tags that cannot be read would be written over with a list that lacks them: the
            // asset fails instead.
            patch.tags = renamed_list(db::read_tags_for_asset(db, asset), from, to);
            IndexSavepoint savepoint(db);
            update_asset_organization_in(db, patch, sidecars);
            savepoint.release();
            ++n;
        } catch (const std::exception&) {
            sidecars.truncate(queued);
            failure = std::current_exception();
            return n;
        }
    }
    return n;
}

struct RenamedAsset {
    std::string id;
    std::string file_rel_path;
    std::vector<std::string> tags;
};

void queue_renamed_sidecars(SidecarWrites& sidecars, std::vector<RenamedAsset>& renamed) {
    const std::int64_t now = now_ms();
    for (auto& r : renamed)
        sidecars.edit(r.id, r.file_rel_path, [tags = std::move(r.tags), now](models::VaultAssetMetaV1& meta) {
            meta.organization.tags = tags;
            meta.updated_at = now;
        });
}

// The rename of every link at once: the tag's own row renamed when no tag has the new name
// yet, else two statements moving the links, instead of an update per asset; with
// each asset's sidecar given the same name-ordered list the update per asset would give it.
// Nothing when that cannot be shown to come out the same (a name that is not plain trimmed
// text, an asset row that is missing, a statement a trigger refuses): the index is then as
// before and the caller renames asset by asset, which stops at the asset that fails.
std::optional<std::uint64_t> rename_tag_links_together(SQLite::Database& db, SidecarWrites& sidecars,
                                                       std::size_t expected, const std::string& from,
                                                       const std::string& to) {
    std::vector<RenamedAsset> renamed;
    try {
        IndexSavepoint savepoint(db);
        {
            SQLite::Statement st(db,
                                 "SELECT x.asset_id, a.file_rel_path, t.name FROM tags f "
                                 "JOIN asset_tags x ON x.tag_id = f.id JOIN assets a ON a.id = x.asset_id "
                                 "JOIN asset_tags y ON y.asset_id = x.asset_id JOIN tags t ON t.id = y.tag_id "
                                 "WHERE f.name = ?1 ORDER BY x.asset_id, t.name");
            st.bind(1, from);
            std::vector<std::string> names;
            auto close = [&] {
                if (!renamed.empty()) renamed.back().tags = renamed_list(names, from, to);
                names.clear();
            };
            while (st.executeStep()) {
                std::string id = db::row::text(st, 0);
                std::string name = db::row::text(st, 2);
                if (name.empty() || text::trim(name) != name) return std::nullopt;
                if (renamed.empty() || renamed.back().id != id) {
                    close();
                    renamed.push_back({std::move(id), db::row::text(st, 1), {}});
                }
                names.push_back(std::move(name));
            }
            close();
        }
        if (renamed.size() != expected) return std::nullopt;
        if (renamed.empty()) return 0;
        SQLite::Statement existing(db, "SELECT 1 FROM tags WHERE name = ?1");
        existing.bind(1, to);
        if (!existing.executeStep()) {
            // A plain rename: the tag keeps its row and every link, under the new name.
            exec_with(db, "UPDATE tags SET name = ?1 WHERE name = ?2", to, from);
            savepoint.release();
            queue_renamed_sidecars(sidecars, renamed);
            return renamed.size();
        }
        const std::string to_id = AssetTagLinker(db).ids_for({to}).front();
        SQLite::Statement link(db,
                               "INSERT OR IGNORE INTO asset_tags (asset_id, tag_id) SELECT x.asset_id, ?2 "
                               "FROM asset_tags x JOIN tags f ON f.id = x.tag_id WHERE f.name = ?1");
        link.bind(1, from);
        link.bind(2, to_id);
        link.exec();
        SQLite::Statement unlink(db,
                                 "DELETE FROM asset_tags WHERE tag_id = (SELECT id FROM tags WHERE name = ?1)");
        unlink.bind(1, from);
        unlink.exec();
        savepoint.release();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    queue_renamed_sidecars(sidecars, renamed);
    return renamed.size();
}

// The automatic tags of every project that lists the old name. A list that cannot be read is
// left as it is, as a project that cannot be changed is.
bool rename_in_project_auto_tags(SQLite::Database& db, const std::string& from, const std::string& to) {
    std::vector<std::pair<std::string, std::vector<std::string>>> changed;
    {
        SQLite::Statement st(db, "SELECT id, auto_tags_json FROM projects WHERE auto_tags_json IS NOT NULL");
        while (st.executeStep()) {
            try {
                const auto tags = codec::json::parse(st.getColumn(1).getString()).get<std::vector<std::string>>();
                if (std::find(tags.begin(), tags.end(), from) != tags.end())
                    changed.emplace_back(st.getColumn(0).getString(), renamed_list(tags, from, to));
            } catch (const std::exception&) {
            }
        }
    }
    for (const auto& [id, tags] : changed) exec_with(db, "UPDATE projects SET auto_tags_json = ?1 WHERE id = ?2",
                                                     codec::compact(tags), id);
    return !changed.empty();
}

}  // namespace

bool rename_tag_in_manifest(models::VaultManifestV1& manifest, const std::string& from, const std::string& to) {
    bool changed = false;
    auto rename_list = [&](std::vector<std::string>& list) {
        if (std::find(list.begin(), list.end(), from) == list.end()) return;
        list = renamed_list(list, from, to);
        changed = true;
    };
    for (auto& group : manifest.tag_groups) rename_list(group.tags);
    for (auto& rule : manifest.automation.rules) rename_list(rule.add_tags);
    for (auto& folder : manifest.smart_folders) {
        std::string query = query_dsl::rename_tag_in_query(folder.query, from, to);
        if (query == folder.query) continue;
        folder.query = std::move(query);
        changed = true;
    }
    // The user put the organiser's own tag where theirs was: its run must not take it away.
    if (automation::is_managed_style_tag(to) &&
        std::find(manifest.given_style_tags.begin(), manifest.given_style_tags.end(), to) ==
            manifest.given_style_tags.end()) {
        manifest.given_style_tags.push_back(to);
        changed = true;
    }
    return changed;
}

void remember_given_style_tags(const fs::path& vault_root, const std::vector<std::string>& added) noexcept {
    try {
        std::vector<std::string> managed;
        for (const auto& tag : added)
            if (automation::is_managed_style_tag(tag) && std::ranges::find(managed, tag) == managed.end())
                managed.push_back(tag);
        if (managed.empty()) return;
        const auto manifest = models::try_read_vault_manifest(vault_root);
        if (manifest && std::ranges::all_of(managed, [&](const std::string& tag) {
                return std::ranges::find(manifest->given_style_tags, tag) != manifest->given_style_tags.end();
            }))
            return;
        models::update_vault_manifest(vault_root, [&](models::VaultManifestV1& m) {
            for (const auto& tag : managed)
                if (std::ranges::find(m.given_style_tags, tag) == m.given_style_tags.end())
                    m.given_style_tags.push_back(tag);
        });
    } catch (const std::exception& e) {
        append_to_vault_log(vault_root, "automation",
                            {fmt::format("tags given by hand could not be recorded in vault.json ({}); "
                                         "the next automation run may take them away",
                                         e.what())});
    }
}

void sync_vault_manifest_taxonomies(const fs::path& vault_root, SQLite::Database& db) {
    std::error_code ec;
    if (!fs::exists(models::vault_manifest_path(vault_root), ec)) return;
    try {
        models::update_vault_manifest(vault_root, [&](models::VaultManifestV1& m) {
            m.projects = db::list_projects(db);
            m.categories = db::list_categories(db);
        });
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw AppError(e.what());
    }
}

std::string create_project(const fs::path& vault_root, SQLite::Database& db, const std::string& name,
                           const std::optional<std::string>& color, const std::optional<std::string>& parent_id,
                           const std::optional<std::string>& description) {
    const std::string trimmed(text::trim(name));
    if (trimmed.empty()) throw AppError("Project name cannot be empty");
    auto blank_as_null = [](const std::optional<std::string>& v) -> std::optional<std::string> {
        if (!v || text::trim(*v).empty()) return std::nullopt;
        return std::string(text::trim(*v));
    };
    const std::string id = new_prefixed_id("prj");
    db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db,
                             "INSERT INTO projects (id, name, color, sort_order, created_at, parent_id, description) "
                             "VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6)");
        st.bind(1, id);
        st.bind(2, trimmed);
        st.bind(3, color.value_or("#3b82f6"));
        st.bind(4, now_ms());
        const auto parent = blank_as_null(parent_id);
        const auto desc = blank_as_null(description);
        parent ? st.bind(5, *parent) : st.bind(5);
        desc ? st.bind(6, *desc) : st.bind(6);
        st.exec();
    });
    sync_vault_manifest_taxonomies(vault_root, db);
    return id;
}

std::string create_category(const fs::path& vault_root, SQLite::Database& db, const std::string& name) {
    const std::string trimmed(text::trim(name));
    if (trimmed.empty()) throw AppError("Category name cannot be empty");
    const std::string id = new_prefixed_id("cat");
    db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, "INSERT INTO categories (id, parent_id, name, sort_order) VALUES (?1, NULL, ?2, 99)");
        st.bind(1, id);
        st.bind(2, trimmed);
        st.exec();
    });
    sync_vault_manifest_taxonomies(vault_root, db);
    return id;
}

namespace {

void apply_project_meta(SQLite::Database& db, const std::string& project_id, const std::optional<std::string>& name,
                        const std::optional<std::string>& color, const std::optional<std::vector<std::string>>& auto_tags,
                        const std::optional<std::string>& parent_id, const std::optional<std::string>& description) {
    if (name && !text::trim(*name).empty())
        exec_with(db, "UPDATE projects SET name = ?1 WHERE id = ?2", std::string(text::trim(*name)), project_id);
    if (color) exec_with(db, "UPDATE projects SET color = ?1 WHERE id = ?2", std::string(text::trim(*color)), project_id);
    if (auto_tags) {
        std::vector<std::string> tags;
        for (const auto& t : *auto_tags)
            if (!text::trim(t).empty()) tags.emplace_back(text::trim(t));
        exec_with(db, "UPDATE projects SET auto_tags_json = ?1 WHERE id = ?2", codec::compact(tags), project_id);
    }
    if (parent_id) {
        const std::string parent(text::trim(*parent_id));
        if (parent.empty()) {
            exec_with(db, "UPDATE projects SET parent_id = ?1 WHERE id = ?2", std::nullopt, project_id);
        } else {
            const auto subtree = db::collect_project_subtree_ids(db, project_id);
            if (std::find(subtree.begin(), subtree.end(), parent) != subtree.end())
                throw AppError("不能将项目移动到自身或子项目内部");
            exec_with(db, "UPDATE projects SET parent_id = ?1 WHERE id = ?2", parent, project_id);
        }
    }
    if (description) {
        std::optional<std::string> d;
        if (!text::trim(*description).empty()) d = std::string(text::trim(*description));
        exec_with(db, "UPDATE projects SET description = ?1 WHERE id = ?2", d, project_id);
    }
}

}  // namespace

void update_project_meta(const fs::path& vault_root, SQLite::Database& db, const std::string& project_id,
                         const std::optional<std::string>& name, const std::optional<std::string>& color,
                         const std::optional<std::vector<std::string>>& auto_tags,
                         const std::optional<std::string>& parent_id, const std::optional<std::string>& description) {
    // The steps are separate statements and what ran before a failure stays, so the mirror
    // follows the index after a failure too; the failure is what the caller hears.
    try {
        apply_project_meta(db, project_id, name, color, auto_tags, parent_id, description);
    } catch (const AppError&) {
        try {
            sync_vault_manifest_taxonomies(vault_root, db);
        } catch (const std::exception&) {
        }
        throw;
    }
    sync_vault_manifest_taxonomies(vault_root, db);
}

void delete_project_and_sync(const fs::path& vault_root, SQLite::Database& db, const std::string& project_id) {
    delete_and_sync(vault_root, db, "SELECT id FROM assets WHERE project_id = ?1", "DELETE FROM projects WHERE id = ?1",
                    project_id, true);
}

void delete_category_and_sync(const fs::path& vault_root, SQLite::Database& db, const std::string& category_id) {
    delete_and_sync(vault_root, db, "SELECT id FROM assets WHERE category_id = ?1",
                    "DELETE FROM categories WHERE id = ?1", category_id, false);
}

std::uint64_t assign_conversation_to_project(const fs::path& vault_root, SQLite::Database& db,
                                             const std::string& conversation_id, const std::string& project_id) {
    const auto ids =
        select_ids(db, "SELECT id FROM assets WHERE conversation_id = ?1 AND is_archived = 0", conversation_id);
    const std::string trimmed(text::trim(project_id));
    const auto auto_tags = trimmed.empty() ? std::vector<std::string>{} : fetch_project_auto_tags(db, project_id);
    std::uint64_t changed = 0;
    try {
        commit_catalogue_change(
            vault_root, db,
            [&](SidecarWrites& sidecars) {
                for (const auto& id : ids) {
                    std::optional<std::string> current;
                    try {
                        current = db::sqlite_errors_as_app_errors([&] {
                            SQLite::Statement st(db, "SELECT project_id FROM assets WHERE id = ?1");
                            st.bind(1, id);
                            if (!st.executeStep()) throw AppError("gone");
                            return db::row::opt_text(st, 0);
                        });
                    } catch (const AppError&) {
                        continue;
                    }
                    const auto memberships = db::fetch_project_ids_for_asset(db, id, current);
                    const auto tags = db::fetch_tags_for_asset(db, id);
                    std::vector<std::string> new_tags = tags;
                    for (const auto& t : auto_tags)
                        if (std::find(new_tags.begin(), new_tags.end(), t) == new_tags.end()) new_tags.push_back(t);

                    const std::vector<std::string> wanted =
                        trimmed.empty() ? std::vector<std::string>{} : std::vector{trimmed};
                    const bool project_same = current.value_or("") == project_id && memberships == wanted;
                    if (project_same && new_tags == tags) continue;
                    UpdateAssetMetaPatch patch{.asset_id = id, .project_id = project_id};
                    if (new_tags != tags) patch.tags = new_tags;
                    const std::size_t queued = sidecars.size();
                    try {
                        IndexSavepoint savepoint(db);
                        update_asset_organization_in(db, patch, sidecars);
                        savepoint.release();
                        ++changed;
                    } catch (const std::exception&) {
                        // skipped, as a batch edit skips an asset it cannot change
                        sidecars.truncate(queued);
                    }
                }
                return changed;
            },
            [](std::uint64_t) { return std::optional<UndoEntry>(); });
    } catch (const SidecarWriteError&) {
        // the index holds the change; its intent record completes the sidecars later
    }
    return changed;
}

std::uint64_t rename_or_merge_tag(const fs::path& vault_root, SQLite::Database& db, const std::string& old_in,
                                  const std::string& new_in) {
    const std::string from(text::trim(old_in));
    const std::string to(text::trim(new_in));
    if (from.empty() || to.empty() || from == to) return 0;

    const auto assets = select_ids(
        db, "SELECT at.asset_id FROM asset_tags at JOIN tags t ON t.id = at.tag_id WHERE t.name = ?1", from);
    // The same few writes for every asset: prepared once (each compiles the tables' triggers).
    db::StatementCache statements(db);
    const db::StatementCacheScope prepared(&statements);
    // Every asset and the old tag's row in one change: a cut leaves the tag renamed on all
    // of them or on none. An asset that fails ends the list; the ones before it stay renamed.
    std::exception_ptr failure;
    bool projects_changed = false;
    const std::uint64_t count = commit_catalogue_change(
        vault_root, db,
        [&](SidecarWrites& sidecars) {
            std::uint64_t n = 0;
            if (auto together = rename_tag_links_together(db, sidecars, assets.size(), from, to)) {
                n = *together;
            } else {
                n = rename_tag_asset_by_asset(db, sidecars, assets, from, to, failure);
                if (failure) return n;
            }
            try {
                IndexSavepoint savepoint(db);
                SQLite::Statement st(db, "DELETE FROM tags WHERE name = ?1");
                st.bind(1, from);
                st.exec();
                savepoint.release();
            } catch (const SQLite::Exception&) {
                // a tag row without links is harmless; the rename itself is done
            }
            projects_changed = rename_in_project_auto_tags(db, from, to);
            return n;
        },
        [](std::uint64_t) { return std::optional<UndoEntry>(); });
    if (failure) std::rethrow_exception(failure);
    try {
        models::ManifestLock lock(vault_root);
        if (auto manifest = models::try_read_vault_manifest(vault_root)) {
            bool changed = rename_tag_in_manifest(*manifest, from, to);
            // The project mirror carries the renamed automatic tags too.
            if (projects_changed) {
                manifest->projects = db::list_projects(db);
                changed = true;
            }
            if (changed) models::write_vault_manifest(vault_root, *manifest);
        }
    } catch (const std::exception&) {
        // the groups, rules and folders keep the old name; the assets are renamed either way
    }
    return count;
}

}  // namespace brevonix::vault
