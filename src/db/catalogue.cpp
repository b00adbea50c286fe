#include "db/catalogue.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "db/media_urls.h"
#include "db/open.h"
#include "db/sql_row.h"

namespace brevonix::db {

namespace {

// Without statistics SQLite takes `is_archived = 0` for a selective term and walks an index
// on it with a table lookup per row, and every lookup reads a wide asset row. The totals and
// the lists read the covering index made for them (INDEXED BY) and the narrow link tables and
// indexes instead.

bool optional_blank(const std::optional<std::string>& s) { return !s || text::trim(*s).empty(); }

std::vector<std::string> text_list_from_json(const std::optional<std::string>& json) {
    if (!json) return {};
    try {
        return codec::parse<std::vector<std::string>>(*json);
    } catch (const codec::DecodeError&) {
        return {};
    }
}

// A set of texts for the hundred thousand ids of a large vault: the bytes in one buffer and an
// open-addressed table of (hash, place), so neither filling nor probing allocates per id.
class TextSet {
public:
    void reserve(std::size_t n) {
        std::size_t size = 16;
        while (size < n * 2) size <<= 1;
        slots_.assign(size, Slot{});
        bytes_.reserve(n * 32);
    }
    void insert(std::string_view text) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        const std::uint64_t h = hash(text);
        std::size_t at = h & (slots_.size() - 1);
        for (; slots_[at].length != kEmpty; at = (at + 1) & (slots_.size() - 1))
            if (slots_[at].hash == h && view(slots_[at]) == text) return;
        slots_[at] = Slot{h, bytes_.size(), text.size()};
        bytes_.append(text);
        ++count_;
    }
    bool contains(std::string_view text) const {
        if (slots_.empty()) return false;
        const std::uint64_t h = hash(text);
        for (std::size_t at = h & (slots_.size() - 1); slots_[at].length != kEmpty;
             at = (at + 1) & (slots_.size() - 1))
            if (slots_[at].hash == h && view(slots_[at]) == text) return true;
        return false;
    }

private:
    static constexpr std::size_t kEmpty = ~std::size_t{0};
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t offset = 0;
        std::size_t length = kEmpty;
    };
    static std::uint64_t hash(std::string_view text) { return std::hash<std::string_view>{}(text); }
    std::string_view view(const Slot& s) const { return std::string_view(bytes_).substr(s.offset, s.length); }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
        for (const Slot& s : old) {
            if (s.length == kEmpty) continue;
            std::size_t at = s.hash & (slots_.size() - 1);
            while (slots_[at].length != kEmpty) at = (at + 1) & (slots_.size() - 1);
            slots_[at] = s;
        }
    }
    std::vector<Slot> slots_;
    std::string bytes_;
    std::size_t count_ = 0;
};

// The live assets (not archived, not annotation references), read in one pass over the
// covering totals index: their ids, their rowids (sorted) for the lists that reach assets
// through a plain index, and their direct project links. The lists count from these instead of
// looking every linked asset up in the wide table.
struct LiveAssets {
    TextSet ids;
    std::vector<std::int64_t> rowids;
    std::vector<std::pair<std::string, std::string>> direct_projects;  // (project, asset)
    bool has_rowid(std::int64_t rowid) const { return std::binary_search(rowids.begin(), rowids.end(), rowid); }
};

LiveAssets read_live_assets(SQLite::Database& db) {
    LiveAssets live;
    live.ids.reserve(static_cast<std::size_t>(
        std::max<std::int64_t>(0, db.execAndGet("SELECT MAX(rowid) FROM assets").getInt64())));
    RawRows st(db,
               "SELECT rowid, id, project_id FROM assets INDEXED BY idx_assets_live_totals "
               "WHERE is_archived = 0 AND COALESCE(asset_kind, 'primary') != 'annotation_ref'");
    while (st.step()) {
        const std::optional<std::string_view> id = st.text(1);
        if (!id) continue;
        live.ids.insert(*id);
        live.rowids.push_back(st.i64(0));
        if (const auto project = st.text(2); project && !project->empty())
            live.direct_projects.emplace_back(*project, *id);
    }
    std::sort(live.rowids.begin(), live.rowids.end());
    return live;
}

// Project id -> ids of the live assets that belong to it, directly or through asset_projects.
std::unordered_map<std::string, std::vector<std::string>> live_memberships(SQLite::Database& db,
                                                                           const LiveAssets& live) {
    std::unordered_map<std::string, std::vector<std::string>> members;
    for (const auto& [project, asset] : live.direct_projects) members[project].push_back(asset);
    try {
        RawRows linked(db, "SELECT asset_id, project_id FROM asset_projects");
        while (linked.step()) {
            const auto asset = linked.text(0);
            const auto project = linked.text(1);
            if (!asset || !project || !live.ids.contains(*asset)) continue;
            members[std::string(*project)].emplace_back(*asset);
        }
    } catch (const SQLite::Exception&) {
        // The counts then lack these memberships; the list itself is still answered.
    }
    return members;
}

std::vector<models::ProjectRecord> projects_counted(SQLite::Database& db, const LiveAssets* live) {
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
            if (auto parent = row::opt_text(st, 6); !optional_blank(parent)) p.parent_id = std::move(parent);
            if (auto description = row::opt_text(st, 7); !optional_blank(description)) p.description = std::move(description);
            out.push_back(std::move(p));
        }
        return out;
    });
    if (projects.empty() || !live) return projects;

    std::unordered_map<std::string, std::vector<std::string>> children;
    for (const auto& p : projects)
        if (p.parent_id) children[*p.parent_id].push_back(p.id);
    const auto members = live_memberships(db, *live);

    for (auto& project : projects) {
        std::unordered_set<std::string> visited{project.id};
        std::unordered_set<std::string> assets;
        std::vector<std::string> stack{project.id};
        while (!stack.empty()) {
            const std::string current = std::move(stack.back());
            stack.pop_back();
            if (auto it = members.find(current); it != members.end()) assets.insert(it->second.begin(), it->second.end());
            if (auto it = children.find(current); it != children.end())
                for (const auto& child : it->second)
                    if (visited.insert(child).second) stack.push_back(child);
        }
        project.asset_count = static_cast<std::int64_t>(assets.size());
    }
    return projects;
}

// Ordered by sort order and name; each counts its own live assets, read through the category
// index (category and rowid only).
std::vector<models::CategoryRecord> categories_counted(SQLite::Database& db, const LiveAssets& live) {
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
    std::unordered_map<std::string_view, std::int64_t> counts;
    for (const auto& c : out) counts.emplace(c.id, 0);
    RawRows linked(db,
                   "SELECT category_id, rowid FROM assets INDEXED BY idx_assets_category "
                   "WHERE category_id IS NOT NULL");
    while (linked.step()) {
        const auto id = linked.text(0);
        if (!id) continue;
        const auto it = counts.find(*id);
        if (it != counts.end() && live.has_rowid(linked.i64(1))) ++it->second;
    }
    for (auto& c : out) c.asset_count = counts[c.id];
    return out;
}

// Tags carried by a live asset: the link table's own key (asset, tag) read against the live set.
std::vector<TagRecord> tags_counted(SQLite::Database& db, const LiveAssets& live) {
    std::unordered_map<std::string, std::int64_t> counts;
    std::string tag_id;
    RawRows links(db, "SELECT asset_id, tag_id FROM asset_tags");
    while (links.step()) {
        const auto asset = links.text(0);
        const auto tag = links.text(1);
        if (!asset || !tag || !live.ids.contains(*asset)) continue;
        tag_id.assign(*tag);
        ++counts[tag_id];
    }
    std::vector<TagRecord> out;
    if (counts.empty()) return out;
    SQLite::Statement tags(db, "SELECT id, name FROM tags");
    while (tags.executeStep()) {
        const SQLite::Column id = tags.getColumn(0);
        if (id.getType() != SQLITE_TEXT) continue;
        tag_id = id.getString();
        const auto it = counts.find(tag_id);
        if (it == counts.end()) continue;
        out.push_back({tag_id, row::text(tags, 1), it->second});
    }
    // Most used first, then by name as SQLite compares text (bytes).
    std::sort(out.begin(), out.end(), [](const TagRecord& a, const TagRecord& b) {
        if (a.asset_count != b.asset_count) return a.asset_count > b.asset_count;
        if (a.name != b.name) return a.name < b.name;
        return a.id < b.id;
    });
    return out;
}

std::optional<LiveAssets> try_read_live_assets(SQLite::Database& db) {
    try {
        return read_live_assets(db);
    } catch (const SQLite::Exception&) {
        return std::nullopt;
    }
}

std::int64_t single_count(SQLite::Database& db, const char* sql) noexcept {
    try {
        SQLite::Statement st(db, sql);
        if (!st.executeStep()) return 0;
        return row::i64(st, 0);
    } catch (const std::exception&) {
        return 0;
    }
}

// Counts the rows of a one-column statement by their text; rows that are not text are left
// out. The same answer as GROUP BY over the column, without sorting every row first.
std::map<std::string, std::int64_t> grouped_count(SQLite::Database& db, const char* sql) noexcept {
    std::map<std::string, std::int64_t> out;
    try {
        SQLite::Statement st(db, sql);
        std::unordered_map<std::string, std::int64_t> counts;
        std::string key;
        while (st.executeStep()) {
            const SQLite::Column value = st.getColumn(0);
            if (value.getType() != SQLITE_TEXT) continue;
            key.assign(value.getText(), static_cast<std::size_t>(value.getBytes()));
            ++counts[key];
        }
        for (auto& [name, count] : counts) out.emplace(name, count);
    } catch (const std::exception&) {
        return {};
    }
    return out;
}

}  // namespace

std::vector<models::ProjectRecord> list_projects(SQLite::Database& db) {
    const std::optional<LiveAssets> live = try_read_live_assets(db);
    return projects_counted(db, live ? &*live : nullptr);
}

std::vector<models::ProjectRecord> list_projects_uncounted(SQLite::Database& db) { return projects_counted(db, nullptr); }

std::vector<models::CategoryRecord> list_categories(SQLite::Database& db) {
    return sqlite_errors_as_app_errors([&] { return categories_counted(db, read_live_assets(db)); });
}

std::vector<TagRecord> list_tags(SQLite::Database& db) {
    return sqlite_errors_as_app_errors([&] { return tags_counted(db, read_live_assets(db)); });
}

std::future<CatalogueLists> list_catalogue_apart(const std::filesystem::path& vault_root) {
    return std::async(std::launch::async, [vault_root] {
        PooledDb own = lease_vault_db(vault_root);
        const std::optional<LiveAssets> live = try_read_live_assets(*own);
        // Without a live set the lists fail (or count) as the one-connection read does.
        if (!live) return list_catalogue(*own);
        // The tags, the longest count, on a second connection beside the projects and categories.
        std::future<std::vector<TagRecord>> tags = std::async(std::launch::async, [&vault_root, &live] {
            PooledDb other = lease_vault_db(vault_root);
            return sqlite_errors_as_app_errors([&] { return tags_counted(*other, *live); });
        });
        CatalogueLists lists;
        lists.projects = projects_counted(*own, &*live);
        lists.categories = sqlite_errors_as_app_errors([&] { return categories_counted(*own, *live); });
        lists.tags = tags.get();
        return lists;
    });
}

CatalogueLists list_catalogue(SQLite::Database& db) {
    CatalogueLists lists;
    const std::optional<LiveAssets> live = try_read_live_assets(db);
    lists.projects = projects_counted(db, live ? &*live : nullptr);
    sqlite_errors_as_app_errors([&] {
        // An unreadable live set fails these two as their own reads would.
        const LiveAssets& counted = live ? *live : read_live_assets(db);
        lists.categories = categories_counted(db, counted);
        lists.tags = tags_counted(db, counted);
    });
    return lists;
}

AssetTotals count_assets(SQLite::Database& db) noexcept {
    try {
        SQLite::Statement st(db,
                             "SELECT "
                             "COALESCE(SUM(CASE WHEN is_archived = 0 THEN 1 ELSE 0 END), 0), "
                             "COALESCE(SUM(CASE WHEN is_archived = 0 AND is_favorite = 1 THEN 1 ELSE 0 END), 0), "
                             "COALESCE(SUM(CASE WHEN is_archived = 1 THEN 1 ELSE 0 END), 0), "
                             "COUNT(DISTINCT CASE WHEN is_archived = 0 THEN conversation_id ELSE NULL END), "
                             "COALESCE(SUM(CASE WHEN is_archived = 0 THEN file_size ELSE 0 END), 0) "
                             "FROM assets INDEXED BY idx_assets_live_totals "
                             "WHERE COALESCE(asset_kind, 'primary') != 'annotation_ref'");
        if (!st.executeStep()) return {};
        AssetTotals t{row::i64(st, 0), row::i64(st, 1), row::i64(st, 2), row::i64(st, 3), row::i64(st, 4)};
        if (t.total_bytes < 0) t.total_bytes = 0;
        return t;
    } catch (const std::exception&) {
        return {};
    }
}

std::int64_t count_unassigned_assets(SQLite::Database& db) noexcept {
    return single_count(db,
                        "SELECT COUNT(*) FROM assets a INDEXED BY idx_assets_live_totals "
                        "WHERE a.is_archived = 0 AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref' "
                        "AND (a.project_id IS NULL OR a.project_id = '') "
                        "AND NOT EXISTS (SELECT 1 FROM asset_projects ap WHERE ap.asset_id = a.id)");
}

std::map<std::string, std::int64_t> count_assets_by_provider(SQLite::Database& db) noexcept {
    return grouped_count(db,
                         "SELECT provider FROM assets INDEXED BY idx_assets_live_totals "
                         "WHERE is_archived = 0 AND COALESCE(asset_kind, 'primary') != 'annotation_ref'");
}

std::map<std::string, std::int64_t> count_assets_by_media_type(SQLite::Database& db) noexcept {
    return grouped_count(db,
                         "SELECT COALESCE(NULLIF(media_type, ''), 'image') "
                         "FROM assets INDEXED BY idx_assets_live_totals "
                         "WHERE is_archived = 0 AND COALESCE(asset_kind, 'primary') != 'annotation_ref'");
}

std::int64_t count_lineage_chains(SQLite::Database& db) noexcept {
    // The summary holds exactly the families with at least two live members.
    return single_count(db, "SELECT COUNT(*) FROM lineage_families");
}

std::vector<std::string> collect_project_subtree_ids(SQLite::Database& db, const std::string& project_id) noexcept {
    std::unordered_map<std::string, std::vector<std::string>> children;
    try {
        SQLite::Statement st(db, "SELECT id, parent_id FROM projects");
        while (st.executeStep()) {
            const SQLite::Column id = st.getColumn(0);
            const SQLite::Column parent = st.getColumn(1);
            if (!id.isText() || !parent.isText()) continue;
            std::string parent_id = parent.getString();
            if (text::trim(parent_id).empty()) continue;
            children[std::move(parent_id)].push_back(id.getString());
        }
    } catch (const std::exception&) {
        children.clear();
    }
    std::vector<std::string> result;
    try {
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

std::vector<std::string> replace_asset_projects(SQLite::Database& db, const std::string& asset_id,
                                                const std::optional<std::string>& primary_project_id,
                                                const std::vector<std::string>& project_ids) {
    sqlite_errors_as_app_errors([&] {
        SQLite::Statement del(db, "DELETE FROM asset_projects WHERE asset_id = ?1");
        del.bind(1, asset_id);
        del.exec();
    });

    std::vector<std::string> candidates;
    std::unordered_set<std::string> seen;
    auto add = [&](std::string_view id) {
        std::string trimmed(text::trim(id));
        if (trimmed.empty() || !seen.insert(trimmed).second) return;
        candidates.push_back(std::move(trimmed));
    };
    if (primary_project_id) add(*primary_project_id);
    for (const auto& id : project_ids) add(id);

    std::vector<std::string> linked;
    if (candidates.empty()) return linked;
    std::optional<SQLite::Statement> exists, link;
    try {
        exists.emplace(db, "SELECT 1 FROM projects WHERE id = ?1 LIMIT 1");
        link.emplace(db, "INSERT OR IGNORE INTO asset_projects (asset_id, project_id) VALUES (?1, ?2)");
    } catch (const SQLite::Exception&) {
        return linked;  // lookups that cannot run drop every candidate, as unknown projects are
    }
    for (const auto& project : candidates) {
        try {
            exists->reset();
            exists->bind(1, project);
            if (!exists->executeStep()) continue;
            link->reset();
            link->bind(1, asset_id);
            link->bind(2, project);
            link->exec();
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
            const bool has_thumb = !lookup->getColumn(0).isNull();
            return media_urls_versioned(port, media_key, asset_id, has_thumb, std::nullopt).thumb;
        } catch (const SQLite::Exception&) {
            return std::nullopt;
        }
    });
    return templates;
}

}  // namespace brevonix::db
