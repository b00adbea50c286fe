/*
 * Reads the projects, categories and tags with their counts, the library's totals and the subtree
 * below a project, and rewrites an asset's project links. The list functions first read the names
 * in display order, then look up each count by id in the kept totals. The lists turn SQLite errors
 * into AppError, while the total and count functions answer zero or an empty map instead. Link
 * writing and template filling go item by item, so one bad item does not stop the others.
 */
#include "db/catalogue.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "db/statement_cache.h"
#include "common/text.h"
#include "db/kept_totals.h"
#include "db/media_urls.h"
#include "db/open.h"
#include "db/sql_row.h"

namespace brevonix::db {

namespace {

// The counts come from the kept totals (db/kept_totals.h), which triggers keep equal to the rows:
// no list or total reads the asset rows. A project counts the assets of its whole subtree, each
// once however many of its projects hold it.

bool optional_blank(const std::optional<std::string>& s) { return !s || text::trim(*s).empty(); }

// A column that does not decode gives an empty list, so one damaged row does not make the whole
// project list fail.
std::vector<std::string> text_list_from_json(const std::optional<std::string>& json) {
    if (!json) return {};
    try {
        return codec::parse<std::vector<std::string>>(*json);
    } catch (const codec::DecodeError&) {
        return {};
    }
}


// Works in two stages that fail differently: an error while reading the projects is thrown as
// AppError, but one while reading the totals only leaves the counts unset, so the names can still
// be shown.
std::vector<models::ProjectRecord> projects_counted(SQLite::Database& db, bool counted) {
    std::vector<models::ProjectRecord> projects = sqlite_errors_as_app_errors([&] {
        std::vector<models::ProjectRecord> out;
        SQLite::Statement st(db,
                             "SELECT id, name, color, sort_order, created_at, auto_tags_json, parent_id, description "
                             "FROM projects ORDER BY sort_order ASC, created_at ASC");
        while (st.executeStep()) {
            models::ProjectRecord p;
            p.id = row::text(st, 0);
            p.name = row::text(st, 1);
            p.color = row::opt_text(st, 2);
            p.sort_order = row::i32(st, 3);
            p.created_at = row::i64(st, 4);
            p.auto_tags = text_list_from_json(row::opt_text(st, 5));
            // A blank parent counts as no parent, which puts the project at the top level.
            // Blankness is tested on the trimmed text, but the value is stored untrimmed.
            if (auto parent = row::opt_text(st, 6); !optional_blank(parent)) p.parent_id = std::move(parent);
            if (auto description = row::opt_text(st, 7); !optional_blank(description)) p.description = std::move(description);
            out.push_back(std::move(p));
        }
        return out;
    });
    if (projects.empty() || !counted) return projects;

    std::map<std::string, std::int64_t> kept;
    try {
        kept = kept_totals_by_key(db, "project_tree");
    } catch (const SQLite::Exception&) {
        return projects;  // uncounted, as when the assets cannot be read
    }
    for (auto& project : projects) {
        const auto it = kept.find(project.id);
        // The totals may hold no row for a project, which means zero.
        project.asset_count = it == kept.end() ? 0 : it->second;
    }
    return projects;
}

// Ordered by sort order and name; each counts its own live assets.
std::vector<models::CategoryRecord> categories_counted(SQLite::Database& db) {
    std::vector<models::CategoryRecord> out;
    SQLite::Statement st(db, "SELECT id, parent_id, name, sort_order FROM categories ORDER BY sort_order ASC, name ASC");
    while (st.executeStep()) {
        models::CategoryRecord c;
        c.id = row::text(st, 0);
        c.parent_id = row::opt_text(st, 1);
        c.name = row::text(st, 2);
        c.sort_order = row::i32(st, 3);
        out.push_back(std::move(c));
    }
    if (out.empty()) return out;
    // Unlike the project counts, a failure here is not caught, so it reaches the caller's wrapper
    // and fails the whole list.
    const std::map<std::string, std::int64_t> counts = kept_totals_by_key(db, "category");
    for (auto& c : out) {
        const auto it = counts.find(c.id);
        c.asset_count = it == counts.end() ? 0 : it->second;
    }
    return out;
}

// Tags carried by a live asset.
std::vector<TagRecord> tags_counted(SQLite::Database& db) {
    std::vector<TagRecord> out;
    SQLite::Statement tags(db,
                           "SELECT t.id, t.name, k.n FROM kept_totals k JOIN tags t ON t.id = k.key "
                           "WHERE k.kind = 'tag' AND k.n > 0 AND typeof(k.key) = 'text'");
    while (tags.executeStep()) out.push_back({row::text(tags, 0), row::text(tags, 1), row::i64(tags, 2)});
    // Most used first, then by name as SQLite compares text (bytes).
    std::sort(out.begin(), out.end(), [](const TagRecord& a, const TagRecord& b) {
        // Comparing the id last fixes the order of tags with equal count and name, which std::sort
        // would otherwise leave open.
        if (a.asset_count != b.asset_count) return a.asset_count > b.asset_count;
        if (a.name != b.name) return a.name < b.name;
        return a.id < b.id;
    });
    return out;
}

// Catches every standard exception, not only SQLite's, because the callers are noexcept and
// anything escaping would end the process.
std::map<std::string, std::int64_t> keyed_or_empty(SQLite::Database& db, std::string_view kind) noexcept {
    try {
        return kept_totals_by_key(db, kind);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::vector<models::ProjectRecord> list_projects(SQLite::Database& db) { return projects_counted(db, true); }

std::vector<models::ProjectRecord> list_projects_uncounted(SQLite::Database& db) { return projects_counted(db, false); }

std::vector<models::CategoryRecord> list_categories(SQLite::Database& db) {
    return sqlite_errors_as_app_errors([&] { return categories_counted(db); });
}

std::vector<TagRecord> list_tags(SQLite::Database& db) {
    return sqlite_errors_as_app_errors([&] { return tags_counted(db); });
}

std::future<CatalogueLists> list_catalogue_apart(const std::filesystem::path& vault_root) {
    // The path is captured by value because the thread may still run after the caller's argument
    // is gone. The future of std::async waits for the thread when destroyed, so dropping it unread
    // still blocks until the lists are done.
    return std::async(std::launch::async, [vault_root] {
        // The lease is a local of the thread, so the connection stays held until the lists are
        // built and is released on an exception too.
        PooledDb own = lease_vault_db(vault_root);
        return list_catalogue(*own);
    });
}

CatalogueLists list_catalogue(SQLite::Database& db) {
    CatalogueLists lists;
    // Stays outside the wrapper below because it already turns its own errors into AppError.
    lists.projects = projects_counted(db, true);
    sqlite_errors_as_app_errors([&] {
        lists.categories = categories_counted(db);
        lists.tags = tags_counted(db);
    });
    return lists;
}

AssetTotals count_assets(SQLite::Database& db) noexcept {
    try {
        AssetTotals t;
        SQLite::Statement st(db,
                             "SELECT kind, n FROM kept_totals WHERE key = '' AND kind IN ('live', 'favorite', "
                             "'archived', 'conversations', 'bytes')");
        while (st.executeStep()) {
            const std::string kind = st.getColumn(0).getString();
            const std::int64_t n = st.getColumn(1).getInt64();
            // The query's IN list lets five kinds through, so the last else can only be 'bytes'; a
            // kind added to the query needs a branch here. A kind without a row keeps its zero.
            if (kind == "live") t.live = n;
            else if (kind == "favorite") t.favorites = n;
            else if (kind == "archived") t.archived = n;
            else if (kind == "conversations") t.conversations = n;
            else t.total_bytes = std::max<std::int64_t>(n, 0);
        }
        return t;
    } catch (const std::exception&) {
        // Returns fresh zeros rather than the totals filled so far, so a failed read does not mix
        // real and missing numbers.
        return {};
    }
}

std::int64_t count_unassigned_assets(SQLite::Database& db) noexcept {
    return kept_total(db, "unassigned").value_or(0);
}

std::map<std::string, std::int64_t> count_assets_by_provider(SQLite::Database& db) noexcept {
    return keyed_or_empty(db, "provider");
}

std::map<std::string, std::int64_t> count_assets_by_media_type(SQLite::Database& db) noexcept {
    return keyed_or_empty(db, "media");
}

std::int64_t count_lineage_chains(SQLite::Database& db) noexcept {
    // Families with at least two live members, as the lineage summary holds them.
    return kept_total(db, "families").value_or(0);
}

std::vector<std::string> collect_project_subtree_ids(SQLite::Database& db, const std::string& project_id) noexcept {
    // One query loads all parent links and the walk then runs in memory, so its depth costs no
    // further queries.
    std::unordered_map<std::string, std::vector<std::string>> children;
    try {
        SQLite::Statement st(db, "SELECT id, parent_id FROM projects");
        while (st.executeStep()) {
            const SQLite::Column id = st.getColumn(0);
            const SQLite::Column parent = st.getColumn(1);
            // Rows whose id or parent is not text, NULL included, are skipped; a project without a
            // parent is thus nobody's child.
            if (!id.isText() || !parent.isText()) continue;
            std::string parent_id = parent.getString();
            if (text::trim(parent_id).empty()) continue;
            children[std::move(parent_id)].push_back(id.getString());
        }
    } catch (const std::exception&) {
        // A half-read map would give an arbitrary part of the subtree, so it is dropped and the
        // result is the project alone.
        children.clear();
    }
    std::vector<std::string> result;
    try {
        // Ids are marked as seen when queued, not when taken out, so none is queued twice. With a
        // having children b and c, and b having a and d, the walk gives a, b, c, d: the link back
        // to a is ignored.
        std::unordered_set<std::string> seen{project_id};
        std::deque<std::string> queue{project_id};
        while (!queue.empty()) {
            std::string current = std::move(queue.front());
            queue.pop_front();
            if (auto it = children.find(current); it != children.end())
                for (const auto& child : it->second)
                    if (seen.insert(child).second) queue.push_back(child);
            result.push_back(std::move(current));
        }
    } catch (const std::exception&) {
        // Only allocation can fail here; what was walked is still the subtree's top.
    }
    return result;
}

// The old links go first and the new ones are inserted one by one. A caller that needs both or
// neither must hold a transaction around the call.
std::vector<std::string> replace_asset_projects(SQLite::Database& db, const std::string& asset_id,
                                                const std::optional<std::string>& primary_project_id,
                                                const std::vector<std::string>& project_ids) {
    sqlite_errors_as_app_errors([&] {
        ReusableStatement del(db, "DELETE FROM asset_projects WHERE asset_id = ?1");
        del->bind(1, asset_id);
        del->exec();
    });

    std::vector<std::string> candidates;
    std::unordered_set<std::string> seen;
    // Trims before testing for repeats, so " p2 " and "p2" are one project. A primary " p2 " with
    // the list p1, p2 gives p2, p1.
    auto add = [&](std::string_view id) {
        std::string trimmed(text::trim(id));
        if (trimmed.empty() || !seen.insert(trimmed).second) return;
        candidates.push_back(std::move(trimmed));
    };
    if (primary_project_id) add(*primary_project_id);
    for (const auto& id : project_ids) add(id);

    std::vector<std::string> linked;
    if (candidates.empty()) return linked;
    // Both statements are prepared once and reset for each candidate. They are optionals so that a
    // failure to prepare can be caught here while they stay alive for the loop.
    std::optional<ReusableStatement> exists, link;
    try {
        exists.emplace(db, "SELECT 1 FROM projects WHERE id = ?1 LIMIT 1");
        link.emplace(db, "INSERT OR IGNORE INTO asset_projects (asset_id, project_id) VALUES (?1, ?2)");
    } catch (const SQLite::Exception&) {
        return linked;  // lookups that cannot run drop every candidate, as unknown projects are
    }
    for (const auto& project : candidates) {
        try {
            (*exists)->reset();
            (*exists)->bind(1, project);
            // The result of the insert is not looked at, so this lookup is what keeps unknown
            // projects out of the returned list.
            if (!(*exists)->executeStep()) continue;
            (*link)->reset();
            (*link)->bind(1, asset_id);
            (*link)->bind(2, project);
            (*link)->exec();
        } catch (const SQLite::Exception&) {
            // Not linked, so not reported as linked.
            continue;
        }
        linked.push_back(project);
    }
    return linked;
}

std::vector<models::PromptTemplateRecord> hydrate_prompt_templates(SQLite::Database& db,
                                                                   std::vector<models::PromptTemplateRecord> templates,
                                                                   std::uint16_t port, const std::string& media_key) {
    // One prepared statement serves every template. If it cannot be prepared it stays empty, and
    // the callback below then answers nothing for each asset instead of throwing.
    std::optional<SQLite::Statement> lookup;
    try {
        lookup.emplace(db, "SELECT thumb_rel_path FROM assets WHERE id = ?1");
    } catch (const SQLite::Exception&) {
        lookup.reset();
    }
    models::prepare_templates_for_display(templates, [&](const std::string& asset_id) -> std::optional<std::string> {
        if (!lookup) return std::nullopt;
        try {
            lookup->reset();
            lookup->bind(1, asset_id);
            if (!lookup->executeStep()) return std::nullopt;
            // Only whether a thumbnail path is stored matters here; the link itself is built from
            // the asset id, not from that path.
            const bool has_thumb = !lookup->getColumn(0).isNull();
            return media_urls_versioned(port, media_key, asset_id, has_thumb, std::nullopt).thumb;
        } catch (const SQLite::Exception&) {
            return std::nullopt;
        }
    });
    return templates;
}

}  // namespace brevonix::db
