#include "db/kept_totals.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <string>

#include "db/sql_row.h"

namespace brevonix::db {

namespace {

// A live asset: not archived and not an annotated reference copy.
std::string live(std::string_view r) {
    return fmt::format("({0}.is_archived = 0 AND COALESCE({0}.asset_kind, 'primary') != 'annotation_ref')", r);
}

constexpr std::string_view kUpsert = " ON CONFLICT (kind, key) DO UPDATE SET n = n + excluded.n;\n";

// Adds (sign 1) or takes away (sign -1) what asset row `r` (new or old) contributes to the
// totals. The asset's tag and project links are read from their tables as they stand.
std::string contribution(std::string_view r, int sign) {
    const std::string is_live = live(r);
    return fmt::format(
        // The scalars. Archived counts every asset that is not an annotated reference copy.
        "INSERT INTO kept_totals (kind, key, n) SELECT k, '', {s} * v FROM (\n"
        " SELECT 'live' AS k, {live} AS v\n"
        " UNION ALL SELECT 'favorite', {live} AND {r}.is_favorite = 1\n"
        " UNION ALL SELECT 'archived', COALESCE({r}.asset_kind, 'primary') != 'annotation_ref' AND {r}.is_archived = 1\n"
        " UNION ALL SELECT 'bytes', CASE WHEN {live} THEN {r}.file_size ELSE 0 END\n"
        " UNION ALL SELECT 'unassigned', {live} AND ({r}.project_id IS NULL OR {r}.project_id = '')\n"
        "  AND NOT EXISTS (SELECT 1 FROM asset_projects ap WHERE ap.asset_id = {r}.id)\n"
        ") WHERE v != 0{upsert}"
        // The keyed totals; catalogue lists count only assets whose id is text.
        "INSERT INTO kept_totals (kind, key, n) SELECT k, v, {s} FROM (\n"
        " SELECT 'provider' AS k, {r}.provider AS v WHERE typeof({r}.provider) = 'text'\n"
        " UNION ALL SELECT 'media', m FROM (SELECT COALESCE(NULLIF({r}.media_type, ''), 'image') AS m) WHERE typeof(m) = "
        "'text'\n"
        " UNION ALL SELECT 'conversation', {r}.conversation_id WHERE {r}.conversation_id IS NOT NULL\n"
        " UNION ALL SELECT 'category', {r}.category_id WHERE typeof({r}.category_id) = 'text' AND typeof({r}.id) = 'text'\n"
        " UNION ALL SELECT 'project', p FROM (\n"
        "  SELECT {r}.project_id AS p WHERE typeof({r}.project_id) = 'text' AND {r}.project_id != ''\n"
        "  UNION SELECT ap.project_id FROM asset_projects ap WHERE ap.asset_id = {r}.id AND typeof(ap.project_id) = 'text'\n"
        " ) WHERE typeof({r}.id) = 'text'\n"
        " UNION ALL SELECT 'tag', at.tag_id FROM asset_tags at WHERE at.asset_id = {r}.id AND typeof(at.tag_id) = 'text'\n"
        "  AND typeof({r}.id) = 'text'\n"
        // Each project whose subtree holds the asset (through any of its projects), once.
        " UNION ALL SELECT 'project_tree', t FROM (SELECT DISTINCT pa.ancestor_id AS t FROM project_ancestors pa\n"
        "  WHERE pa.project_id IN (SELECT {r}.project_id WHERE typeof({r}.project_id) = 'text' AND {r}.project_id != ''\n"
        "   UNION SELECT ap.project_id FROM asset_projects ap WHERE ap.asset_id = {r}.id AND typeof(ap.project_id) = 'text'))\n"
        "  WHERE typeof({r}.id) = 'text'\n"
        ") WHERE {live}{upsert}",
        fmt::arg("r", r), fmt::arg("s", sign), fmt::arg("live", is_live), fmt::arg("upsert", kUpsert));
}

// The member that stands for lineage `root` in collapsed lists: the cover first, then the newest
// (ingest time settling equal creation times), then kind and id, the order of the index that
// picks it.
std::string refresh_pick(std::string_view root, std::string_view only_if = "1") {
    return fmt::format(
        "DELETE FROM lineage_picks WHERE root_asset_id = {0} AND {1};\n"
        "INSERT INTO lineage_picks (root_asset_id, asset_id, source_created_at, ingested_at)\n"
        " SELECT p.root_asset_id, p.id, p.source_created_at, p.ingested_at FROM assets p INDEXED BY idx_assets_chain_pick\n"
        " WHERE p.root_asset_id = {0} AND {1} AND {2}\n"
        " ORDER BY p.is_cover DESC, p.source_created_at DESC, p.ingested_at DESC, p.asset_kind, p.id LIMIT 1;\n",
        root, only_if, live("p"));
}

// A link of asset `asset` to `project` (new or old link values) counted once per asset and
// project: not when the asset's own project is that project already.
std::string link_project(std::string_view link, int sign) {
    return fmt::format(
        "INSERT INTO kept_totals (kind, key, n) SELECT 'project', {l}.project_id, {s} FROM assets a\n"
        " WHERE a.id = {l}.asset_id AND {live} AND typeof(a.id) = 'text' AND typeof({l}.project_id) = 'text'\n"
        " AND NOT (typeof(a.project_id) = 'text' AND a.project_id != '' AND a.project_id = {l}.project_id){upsert}",
        fmt::arg("l", link), fmt::arg("s", sign), fmt::arg("live", live("a")), fmt::arg("upsert", kUpsert));
}

// A link of asset `link`.asset_id to `link`.project_id counts the asset in the subtree of each
// project above (and at) that project where the asset had no other way in: its own project or
// another link lying under that ancestor. The other links are those of the table as it stands,
// without the row (`without`.asset_id, `without`.project_id): for an insertion or an update
// that is the new row, so that an update is worked out as its old row's removal followed by its
// new row's insertion, both against the table without either.
std::string link_project_tree(std::string_view link, int sign, std::string_view without) {
    return fmt::format(
        "INSERT INTO kept_totals (kind, key, n) SELECT 'project_tree', pa.ancestor_id, {s} FROM project_ancestors pa\n"
        " JOIN assets a ON a.id = {l}.asset_id\n"
        " WHERE pa.project_id = {l}.project_id AND {live} AND typeof(a.id) = 'text' AND typeof({l}.project_id) = 'text'\n"
        " AND NOT EXISTS (SELECT 1 FROM project_ancestors other WHERE other.ancestor_id = pa.ancestor_id AND (\n"
        "  (typeof(a.project_id) = 'text' AND a.project_id != '' AND other.project_id = a.project_id)\n"
        "  OR other.project_id IN (SELECT ap.project_id FROM asset_projects ap WHERE ap.asset_id = {l}.asset_id\n"
        "   AND typeof(ap.project_id) = 'text' AND NOT (ap.asset_id IS {w}.asset_id AND ap.project_id IS {w}.project_id)))){upsert}",
        fmt::arg("l", link), fmt::arg("s", sign), fmt::arg("w", without), fmt::arg("live", live("a")),
        fmt::arg("upsert", kUpsert));
}

// The project tree's closure and the subtree totals, worked out again from the rows: after a
// project moves, goes, or arrives with assets already naming it.
constexpr std::string_view kProjectTreeFill = R"sql(
DELETE FROM project_ancestors;
INSERT INTO project_ancestors (project_id, ancestor_id)
 WITH RECURSIVE up(project_id, ancestor_id) AS (
  SELECT id, id FROM projects WHERE typeof(id) = 'text'
  UNION SELECT up.project_id, p.parent_id FROM up JOIN projects p ON p.id = up.ancestor_id
   WHERE typeof(p.parent_id) = 'text' AND p.parent_id != '' AND EXISTS (SELECT 1 FROM projects q WHERE q.id = p.parent_id))
 SELECT project_id, ancestor_id FROM up;
DELETE FROM kept_totals WHERE kind = 'project_tree';
INSERT INTO kept_totals (kind, key, n)
 SELECT 'project_tree', pa.ancestor_id, COUNT(DISTINCT m.asset) FROM (
  SELECT a.project_id AS p, a.id AS asset FROM assets a INDEXED BY idx_assets_live_totals
   WHERE {live} AND typeof(a.id) = 'text' AND typeof(a.project_id) = 'text' AND a.project_id != ''
  UNION SELECT ap.project_id, ap.asset_id FROM asset_projects ap JOIN assets a ON a.id = ap.asset_id
   WHERE {live} AND typeof(a.id) = 'text' AND typeof(ap.project_id) = 'text') m
 JOIN project_ancestors pa ON pa.project_id = m.p
 GROUP BY pa.ancestor_id;
)sql";

const std::string& project_tree_fill() {
    static const std::string sql = fmt::format(fmt::runtime(kProjectTreeFill), fmt::arg("live", live("a")));
    return sql;
}

// A live asset without a project of its own stops being unassigned with its first link
// (sign -1, `links` = 1) and becomes unassigned again when its last goes (sign 1, `links` = 0).
std::string link_unassigned(std::string_view link, int sign, int links, std::string_view only_if = "1") {
    return fmt::format(
        "UPDATE kept_totals SET n = n + {s} WHERE kind = 'unassigned' AND key = '' AND {only_if} AND EXISTS (\n"
        " SELECT 1 FROM assets a WHERE a.id = {l}.asset_id AND {live} AND (a.project_id IS NULL OR a.project_id = '')\n"
        " AND (SELECT COUNT(*) FROM asset_projects ap WHERE ap.asset_id = {l}.asset_id) = {links});\n",
        fmt::arg("l", link), fmt::arg("s", sign), fmt::arg("live", live("a")), fmt::arg("links", links),
        fmt::arg("only_if", only_if));
}

std::string link_tag(std::string_view link, int sign) {
    return fmt::format(
        "INSERT INTO kept_totals (kind, key, n) SELECT 'tag', {l}.tag_id, {s} FROM assets a\n"
        " WHERE a.id = {l}.asset_id AND {live} AND typeof(a.id) = 'text' AND typeof({l}.tag_id) = 'text'{upsert}",
        fmt::arg("l", link), fmt::arg("s", sign), fmt::arg("live", live("a")), fmt::arg("upsert", kUpsert));
}

std::string scalar_step(std::string_view kind, std::string_view delta) {
    return fmt::format("UPDATE kept_totals SET n = n + {} WHERE kind = '{}' AND key = '';\n", delta, kind);
}

const std::string_view kTables = R"sql(
CREATE TABLE IF NOT EXISTS kept_totals (
    kind TEXT NOT NULL,
    key NOT NULL,
    n NOT NULL,
    PRIMARY KEY (kind, key)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS lineage_picks (
    root_asset_id PRIMARY KEY,
    asset_id NOT NULL,
    source_created_at,
    ingested_at
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_lineage_picks_order ON lineage_picks(source_created_at DESC, ingested_at DESC, asset_id DESC);
CREATE TABLE IF NOT EXISTS project_ancestors (
    project_id NOT NULL,
    ancestor_id NOT NULL,
    PRIMARY KEY (project_id, ancestor_id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_project_ancestors_ancestor ON project_ancestors(ancestor_id, project_id);
)sql";

// Every total from the rows, in the order that lets each read what the one before wrote. The
// four totals of all kept rows are summed in one pass over their index. Each lineage's pick is
// the first live member in the order of the index that holds it, found as the triggers find it
// (a window numbering the members would sort all of them again).
const std::string& fill_sql() {
    static const std::string sql = fmt::format(
        R"sql(
DELETE FROM lineage_picks;
INSERT INTO lineage_picks (root_asset_id, asset_id, source_created_at, ingested_at)
 SELECT p.root_asset_id, p.id, p.source_created_at, p.ingested_at
 FROM (SELECT DISTINCT a.root_asset_id AS root FROM assets a INDEXED BY idx_assets_chain_pick WHERE {live}) roots
 JOIN assets p INDEXED BY idx_assets_chain_pick ON p.root_asset_id = roots.root AND p.rowid = (
  SELECT f.rowid FROM assets f INDEXED BY idx_assets_chain_pick WHERE f.root_asset_id = roots.root AND {live_f}
  ORDER BY f.is_cover DESC, f.source_created_at DESC, f.ingested_at DESC, f.asset_kind, f.id LIMIT 1);
DELETE FROM kept_totals;
INSERT INTO kept_totals (kind, key, n)
 WITH kept_sums AS MATERIALIZED (SELECT COALESCE(SUM(is_archived = 0), 0) AS live,
   COALESCE(SUM(is_archived = 0 AND is_favorite = 1), 0) AS favorite, COALESCE(SUM(is_archived = 1), 0) AS archived,
   COALESCE(SUM(CASE WHEN is_archived = 0 THEN file_size ELSE 0 END), 0) AS bytes
  FROM assets a INDEXED BY idx_assets_live_totals WHERE {kept})
 SELECT 'live', '', live FROM kept_sums
 UNION ALL SELECT 'favorite', '', favorite FROM kept_sums
 UNION ALL SELECT 'archived', '', archived FROM kept_sums
 UNION ALL SELECT 'bytes', '', bytes FROM kept_sums
 UNION ALL SELECT 'unassigned', '', COUNT(*) FROM assets a INDEXED BY idx_assets_live_totals
  WHERE {live} AND (a.project_id IS NULL OR a.project_id = '') AND NOT EXISTS (SELECT 1 FROM asset_projects ap WHERE ap.asset_id = a.id)
 UNION ALL SELECT 'families', '', COUNT(*) FROM lineage_families
 UNION ALL SELECT 'picks', '', COUNT(*) FROM lineage_picks;
INSERT INTO kept_totals (kind, key, n)
 SELECT 'provider', provider, COUNT(*) FROM assets a INDEXED BY idx_assets_live_totals
  WHERE {live} AND typeof(provider) = 'text' GROUP BY provider;
INSERT INTO kept_totals (kind, key, n)
 SELECT 'media', m, COUNT(*) FROM (SELECT COALESCE(NULLIF(media_type, ''), 'image') AS m
  FROM assets a INDEXED BY idx_assets_live_totals WHERE {live}) WHERE typeof(m) = 'text' GROUP BY m;
INSERT INTO kept_totals (kind, key, n)
 SELECT 'conversation', conversation_id, COUNT(*) FROM assets a INDEXED BY idx_assets_live_totals
  WHERE {live} AND conversation_id IS NOT NULL GROUP BY conversation_id;
INSERT INTO kept_totals (kind, key, n)
 SELECT 'conversations', '', COUNT(*) FROM kept_totals WHERE kind = 'conversation';
INSERT INTO kept_totals (kind, key, n)
 SELECT 'category', category_id, COUNT(*) FROM assets a INDEXED BY idx_assets_category
  WHERE category_id IS NOT NULL AND typeof(category_id) = 'text' AND typeof(id) = 'text' AND {live} GROUP BY category_id;
INSERT INTO kept_totals (kind, key, n)
 SELECT 'project', p, COUNT(*) FROM (
  SELECT a.project_id AS p, a.id AS asset FROM assets a INDEXED BY idx_assets_live_totals
   WHERE {live} AND typeof(a.id) = 'text' AND typeof(a.project_id) = 'text' AND a.project_id != ''
  UNION SELECT ap.project_id, ap.asset_id FROM asset_projects ap JOIN assets a ON a.id = ap.asset_id
   WHERE {live} AND typeof(a.id) = 'text' AND typeof(ap.project_id) = 'text')
 GROUP BY p;
INSERT INTO kept_totals (kind, key, n)
 SELECT 'tag', at.tag_id, COUNT(*) FROM asset_tags at JOIN assets a ON a.id = at.asset_id
  WHERE {live} AND typeof(a.id) = 'text' AND typeof(at.tag_id) = 'text' GROUP BY at.tag_id;
)sql",
        fmt::arg("live", live("a")), fmt::arg("live_f", live("f")),
        fmt::arg("kept", "COALESCE(a.asset_kind, 'primary') != 'annotation_ref'")) + project_tree_fill();
    return sql;
}

const std::string& trigger_sql() {
    static const std::string sql = [] {
        const std::string new_live = live("new");
        const std::string old_live = live("old");
        std::string out;
        // Deletions are counted before the row goes: its tag and project links are deleted with
        // it (by their foreign keys) before any trigger after the deletion runs.
        out += fmt::format("CREATE TRIGGER trg_kept_assets_ai AFTER INSERT ON assets BEGIN\n{}END;\n",
                           contribution("new", 1));
        out += fmt::format("CREATE TRIGGER trg_kept_assets_bd BEFORE DELETE ON assets BEGIN\n{}END;\n",
                           contribution("old", -1));
        out += fmt::format(
            "CREATE TRIGGER trg_kept_assets_au AFTER UPDATE OF id, is_archived, asset_kind, is_favorite, file_size,\n"
            "project_id, conversation_id, category_id, provider, media_type ON assets BEGIN\n{}{}END;\n",
            contribution("old", -1), contribution("new", 1));
        out += fmt::format("CREATE TRIGGER trg_picks_assets_ai AFTER INSERT ON assets WHEN {} BEGIN\n{}END;\n", new_live,
                           refresh_pick("new.root_asset_id"));
        out += fmt::format("CREATE TRIGGER trg_picks_assets_ad AFTER DELETE ON assets WHEN {} BEGIN\n{}END;\n", old_live,
                           refresh_pick("old.root_asset_id"));
        out += fmt::format(
            "CREATE TRIGGER trg_picks_assets_au AFTER UPDATE OF id, root_asset_id, is_archived, asset_kind, is_cover,\n"
            "source_created_at, ingested_at ON assets WHEN {} OR {} BEGIN\n{}{}END;\n",
            old_live, new_live, refresh_pick("old.root_asset_id"),
            refresh_pick("new.root_asset_id", "new.root_asset_id IS NOT old.root_asset_id"));
        // A link deleted with its asset finds the asset gone and changes nothing.
        out += fmt::format("CREATE TRIGGER trg_kept_tags_ai AFTER INSERT ON asset_tags BEGIN\n{}END;\n",
                           link_tag("new", 1));
        out += fmt::format("CREATE TRIGGER trg_kept_tags_ad AFTER DELETE ON asset_tags BEGIN\n{}END;\n",
                           link_tag("old", -1));
        out += fmt::format("CREATE TRIGGER trg_kept_tags_au AFTER UPDATE ON asset_tags BEGIN\n{}{}END;\n",
                           link_tag("old", -1), link_tag("new", 1));
        out += fmt::format("CREATE TRIGGER trg_kept_links_ai AFTER INSERT ON asset_projects BEGIN\n{}{}{}END;\n",
                           link_project("new", 1), link_project_tree("new", 1, "new"), link_unassigned("new", -1, 1));
        out += fmt::format("CREATE TRIGGER trg_kept_links_ad AFTER DELETE ON asset_projects BEGIN\n{}{}{}END;\n",
                           link_project("old", -1), link_project_tree("old", -1, "old"), link_unassigned("old", 1, 0));
        out += fmt::format("CREATE TRIGGER trg_kept_links_au AFTER UPDATE ON asset_projects BEGIN\n{}{}{}{}{}{}END;\n",
                           link_project("old", -1), link_project_tree("old", -1, "new"), link_project("new", 1),
                           link_project_tree("new", 1, "new"),
                           link_unassigned("old", 1, 0, "old.asset_id IS NOT new.asset_id"),
                           link_unassigned("new", -1, 1, "old.asset_id IS NOT new.asset_id"));
        // The project tree: a new project that no asset and no other project names yet only
        // extends the closure; one that moves or goes, or arrives already named (by an asset or
        // as a parent), has the tree and the subtree totals worked out again (projects are few,
        // their moves rare).
        const std::string named = "EXISTS (SELECT 1 FROM assets WHERE project_id = new.id) OR EXISTS (SELECT 1 FROM "
                                  "asset_projects WHERE project_id = new.id) OR EXISTS (SELECT 1 FROM projects c "
                                  "WHERE c.parent_id = new.id AND c.id IS NOT new.id)";
        out += fmt::format(
            "CREATE TRIGGER trg_kept_projects_ai AFTER INSERT ON projects WHEN typeof(new.id) = 'text' AND NOT ({})\n"
            "BEGIN\nINSERT OR IGNORE INTO project_ancestors (project_id, ancestor_id) SELECT new.id, new.id\n"
            " UNION SELECT new.id, ancestor_id FROM project_ancestors WHERE project_id = new.parent_id;\nEND;\n",
            named);
        out += fmt::format("CREATE TRIGGER trg_kept_projects_ai_named AFTER INSERT ON projects WHEN {} BEGIN\n{}END;\n",
                           named, project_tree_fill());
        out += fmt::format("CREATE TRIGGER trg_kept_projects_ad AFTER DELETE ON projects BEGIN\n{}END;\n",
                           project_tree_fill());
        out += fmt::format(
            "CREATE TRIGGER trg_kept_projects_au AFTER UPDATE OF id, parent_id ON projects\n"
            "WHEN old.id IS NOT new.id OR old.parent_id IS NOT new.parent_id BEGIN\n{}END;\n",
            project_tree_fill());
        out += fmt::format("CREATE TRIGGER trg_kept_families_ai AFTER INSERT ON lineage_families BEGIN\n{}END;\n",
                           scalar_step("families", "1"));
        out += fmt::format("CREATE TRIGGER trg_kept_families_ad AFTER DELETE ON lineage_families BEGIN\n{}END;\n",
                           scalar_step("families", "-1"));
        // The totals' own followers: the lists' row counts and the conversations still in use.
        out += fmt::format("CREATE TRIGGER trg_kept_picks_ai AFTER INSERT ON lineage_picks BEGIN\n{}END;\n",
                           scalar_step("picks", "1"));
        out += fmt::format("CREATE TRIGGER trg_kept_picks_ad AFTER DELETE ON lineage_picks BEGIN\n{}END;\n",
                           scalar_step("picks", "-1"));
        out += fmt::format(
            "CREATE TRIGGER trg_kept_conversations_ai AFTER INSERT ON kept_totals\n"
            "WHEN new.kind = 'conversation' AND new.n > 0 BEGIN\n{}END;\n",
            scalar_step("conversations", "1"));
        out += fmt::format(
            "CREATE TRIGGER trg_kept_conversations_au AFTER UPDATE OF n ON kept_totals\n"
            "WHEN new.kind = 'conversation' AND (old.n > 0) != (new.n > 0) BEGIN\n{}END;\n",
            scalar_step("conversations", "CASE WHEN new.n > 0 THEN 1 ELSE -1 END"));
        return out;
    }();
    return sql;
}

constexpr const char* kFollowerTriggers[] = {"trg_kept_picks_ai", "trg_kept_picks_ad", "trg_kept_conversations_ai",
                                             "trg_kept_conversations_au"};

}  // namespace

const std::array<const char*, 18> kKeptTotalRowTriggers = {
    "trg_kept_assets_ai",   "trg_kept_assets_bd",        "trg_kept_assets_au",   "trg_picks_assets_ai",
    "trg_picks_assets_ad",  "trg_picks_assets_au",       "trg_kept_tags_ai",     "trg_kept_tags_ad",
    "trg_kept_tags_au",     "trg_kept_links_ai",         "trg_kept_links_ad",    "trg_kept_links_au",
    "trg_kept_projects_ai", "trg_kept_projects_ai_named", "trg_kept_projects_ad", "trg_kept_projects_au",
    "trg_kept_families_ai", "trg_kept_families_ad"};

namespace {

void drop_kept_total_triggers(SQLite::Database& db) {
    for (const char* name : kKeptTotalRowTriggers) db.exec(fmt::format("DROP TRIGGER IF EXISTS {}", name));
    for (const char* name : kFollowerTriggers) db.exec(fmt::format("DROP TRIGGER IF EXISTS {}", name));
}

}  // namespace

void refill_kept_totals(SQLite::Database& db) {
    drop_kept_total_triggers(db);
    db.exec(std::string(kTables));
    db.exec(fill_sql());
    db.exec(trigger_sql());
}

void copy_kept_totals(SQLite::Database& db, SQLite::Database& from) {
    drop_kept_total_triggers(db);
    db.exec(std::string(kTables));
    // The picks' index is made again once they are in, in one sort. The rows come in their key's
    // order (the other side would read the picks through its covering index otherwise), so that
    // each lands after the one before.
    db.exec("DROP INDEX IF EXISTS idx_lineage_picks_order; DELETE FROM lineage_picks; DELETE FROM kept_totals");
    copy_rows(from,
              "SELECT root_asset_id, asset_id, source_created_at, ingested_at FROM lineage_picks ORDER BY root_asset_id",
              db,
              "INSERT INTO lineage_picks (root_asset_id, asset_id, source_created_at, ingested_at) VALUES (?1, ?2, ?3, ?4)");
    copy_rows(from, "SELECT kind, key, n FROM kept_totals ORDER BY kind, key", db,
              "INSERT INTO kept_totals (kind, key, n) VALUES (?1, ?2, ?3)");
    db.exec(std::string(kTables));
    // The other side knows the projects by id only: the tree and its totals are this side's.
    db.exec(project_tree_fill());
    db.exec(trigger_sql());
}

void ensure_kept_totals(SQLite::Database& db) {
    SQLite::Statement present(db,
                              "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('kept_totals', 'lineage_picks', "
                              "'idx_lineage_picks_order', 'project_ancestors', 'idx_project_ancestors_ancestor') OR (type = 'trigger' AND (name LIKE 'trg\\_kept\\_%' ESCAPE "
                              "'\\' OR name LIKE 'trg\\_picks\\_%' ESCAPE '\\'))");
    present.executeStep();
    const int expected = 5 + static_cast<int>(kKeptTotalRowTriggers.size() + std::size(kFollowerTriggers));
    if (present.getColumn(0).getInt() == expected) return;
    refill_kept_totals(db);
}

std::optional<std::int64_t> read_kept_total(SQLite::Database& db, std::string_view kind) {
    SQLite::Statement st(db, "SELECT n FROM kept_totals WHERE kind = ?1 AND key = ''");
    st.bind(1, std::string(kind));
    if (!st.executeStep()) return std::nullopt;
    return st.getColumn(0).getInt64();
}

std::optional<std::int64_t> kept_total(SQLite::Database& db, std::string_view kind) noexcept {
    try {
        return read_kept_total(db, kind);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::map<std::string, std::int64_t> kept_totals_by_key(SQLite::Database& db, std::string_view kind) {
    std::map<std::string, std::int64_t> out;
    SQLite::Statement st(db, "SELECT key, n FROM kept_totals WHERE kind = ?1 AND n > 0 AND typeof(key) = 'text'");
    st.bind(1, std::string(kind));
    while (st.executeStep()) {
        const SQLite::Column key = st.getColumn(0);
        out.emplace(std::string(key.getText(), static_cast<std::size_t>(key.getBytes())), st.getColumn(1).getInt64());
    }
    return out;
}

}  // namespace brevonix::db
