/*
 * Holds the SQL that builds the index and keeps its derived tables current, as constants and as
 * functions that assemble longer statements; nothing is executed here. Order matters to whoever
 * runs it: the base tables come first, then the added columns, then the indexes that name those
 * columns. The text table batch drops the full-text objects that the full-text batch then creates
 * without IF NOT EXISTS. Conditions used in several places are built from one source, so that the
 * family fill agrees with its triggers, and the backfill queries with their partial indexes.
 */
#include "db/schema.h"

#include <fmt/format.h>

#include <vector>

namespace brevonix::db::schema {

// IF NOT EXISTS lets the batch run again on an existing index, but a table that is already there
// keeps its old shape: a column added to a definition here would reach new files only, so later
// columns go into kAddedColumns. Deleting an asset cascades to its edges, tags, project links and
// intents, while deleting a project, category or conversation only clears the asset's reference.
// ai_jobs and workbench_sessions hold asset ids without a foreign key, so their rows outlive the
// assets. The last index is unique only where external_file_id is set, so one provider may have
// many assets without one.
const std::string_view kTableBatch = R"sql(
CREATE TABLE IF NOT EXISTS projects (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    color TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS categories (
    id TEXT PRIMARY KEY,
    parent_id TEXT REFERENCES categories(id) ON DELETE SET NULL,
    name TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS conversations (
    id TEXT PRIMARY KEY,
    provider TEXT NOT NULL,
    external_conv_id TEXT NOT NULL,
    title TEXT,
    canonical_url TEXT NOT NULL,
    last_captured_at INTEGER NOT NULL,
    UNIQUE(provider, external_conv_id)
);
CREATE TABLE IF NOT EXISTS assets (
    id TEXT PRIMARY KEY,
    root_asset_id TEXT NOT NULL,
    project_id TEXT REFERENCES projects(id) ON DELETE SET NULL,
    category_id TEXT REFERENCES categories(id) ON DELETE SET NULL,
    conversation_id TEXT REFERENCES conversations(id) ON DELETE SET NULL,
    origin_type TEXT NOT NULL,
    provider TEXT NOT NULL,
    model TEXT,
    external_msg_id TEXT,
    external_file_id TEXT,
    user_prompt TEXT,
    revised_prompt TEXT,
    thread_context TEXT,
    notes TEXT,
    file_rel_path TEXT NOT NULL,
    thumb_rel_path TEXT,
    mime_type TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    file_size INTEGER NOT NULL,
    width INTEGER,
    height INTEGER,
    dominant_hex TEXT,
    palette_json TEXT NOT NULL DEFAULT '[]',
    rating INTEGER NOT NULL DEFAULT 0,
    is_favorite INTEGER NOT NULL DEFAULT 0,
    is_archived INTEGER NOT NULL DEFAULT 0,
    source_created_at INTEGER NOT NULL,
    ingested_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS asset_edges (
    parent_asset_id TEXT NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
    child_asset_id TEXT NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
    edge_type TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (parent_asset_id, child_asset_id, edge_type)
);
CREATE TABLE IF NOT EXISTS tags (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS asset_tags (
    asset_id TEXT NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
    tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
    PRIMARY KEY (asset_id, tag_id)
);
CREATE TABLE IF NOT EXISTS asset_projects (
    asset_id TEXT NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    PRIMARY KEY (asset_id, project_id)
);
CREATE TABLE IF NOT EXISTS remix_intents (
    id TEXT PRIMARY KEY,
    target_provider TEXT NOT NULL,
    primary_asset_id TEXT REFERENCES assets(id) ON DELETE CASCADE,
    ref_asset_ids_json TEXT NOT NULL DEFAULT '[]',
    draft_prompt TEXT,
    status TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS workbench_sessions (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    primary_asset_id TEXT NOT NULL,
    compare_asset_id TEXT,
    ref_asset_ids_json TEXT NOT NULL DEFAULT '[]',
    draft_prompt TEXT,
    negative_prompt TEXT,
    style_kit_id TEXT,
    recipe_id TEXT,
    active_tool TEXT,
    compute_channel TEXT,
    model_id TEXT,
    aspect_ratio TEXT,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS ai_jobs (
    id TEXT PRIMARY KEY,
    idempotency_key TEXT NOT NULL UNIQUE,
    channel TEXT NOT NULL,
    remote_task_id TEXT,
    capability TEXT NOT NULL,
    model_id TEXT NOT NULL,
    prompt TEXT NOT NULL,
    negative_prompt TEXT,
    aspect_ratio TEXT,
    primary_asset_id TEXT,
    ref_asset_ids_json TEXT NOT NULL DEFAULT '[]',
    style_kit_id TEXT,
    recipe_id TEXT,
    workbench_session_id TEXT,
    quoted_credits INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL,
    error_message TEXT,
    result_asset_ids_json TEXT NOT NULL DEFAULT '[]',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_assets_root ON assets(root_asset_id);
CREATE INDEX IF NOT EXISTS idx_assets_project ON assets(project_id);
CREATE INDEX IF NOT EXISTS idx_assets_category ON assets(category_id);
CREATE INDEX IF NOT EXISTS idx_assets_conv ON assets(conversation_id);
CREATE INDEX IF NOT EXISTS idx_assets_sha256 ON assets(sha256);
CREATE INDEX IF NOT EXISTS idx_assets_created ON assets(source_created_at DESC);
CREATE UNIQUE INDEX IF NOT EXISTS idx_assets_provider_extfile ON assets(provider, external_file_id)
    WHERE external_file_id IS NOT NULL;
)sql";

// Each entry is a table, a column and its declaration for ALTER TABLE. SQLite adds a NOT NULL
// column only with a default that is not NULL, so each NOT NULL entry carries one, and rows that
// exist already read that default: an older asset becomes kind 'primary' and media type 'image'.
// workflow_status and publish_records_json have a default but may still be set to NULL.
// projects.parent_id declares no reference, so the schema does not clear it when the parent
// project goes. The array size must be raised together with the list.
const std::array<AddedColumn, 28> kAddedColumns = {{
    {"assets", "title", "TEXT"},
    {"assets", "is_cover", "INTEGER NOT NULL DEFAULT 0"},
    {"assets", "source_project_rel_path", "TEXT"},
    {"assets", "annotations_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"assets", "asset_kind", "TEXT NOT NULL DEFAULT 'primary'"},
    {"assets", "color_family", "TEXT"},
    {"assets", "ok_l", "REAL"},
    {"assets", "ok_a", "REAL"},
    {"assets", "ok_b", "REAL"},
    {"assets", "batch_id", "TEXT"},
    {"assets", "media_type", "TEXT NOT NULL DEFAULT 'image'"},
    {"assets", "file_name", "TEXT"},
    {"assets", "duration_ms", "INTEGER"},
    {"assets", "page_count", "INTEGER"},
    {"assets", "word_count", "INTEGER"},
    {"assets", "code_language", "TEXT"},
    {"assets", "extracted_text", "TEXT"},
    {"assets", "preview_meta_json", "TEXT"},
    {"assets", "workflow_status", "TEXT DEFAULT 'draft'"},
    {"assets", "publish_records_json", "TEXT DEFAULT '[]'"},
    {"projects", "auto_tags_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"projects", "parent_id", "TEXT"},
    {"projects", "description", "TEXT"},
    {"assets", "source_url", "TEXT"},
    {"assets", "visual_phash", "TEXT"},
    {"assets", "ocr_text", "TEXT"},
    {"assets", "ai_caption", "TEXT"},
    {"remix_intents", "workbench_session_id", "TEXT"},
}};

// Must run after kAddedColumns, which supplies asset_kind, is_cover, batch_id and others named
// here. A changed definition under an existing name never reaches an index file that already has
// it, so a new shape needs a new name and a DROP of the old one, as idx_assets_live_order shows.
// The resolution and title orders index expressions, which SQLite matches only when a query sorts
// by the same expression. In the title order an empty title counts as missing: title '' with file
// name 'Cat.PNG' sorts as 'cat.png', and an asset with neither sorts by its id.
const std::string_view kCompositeIndexBatch = R"sql(
CREATE INDEX IF NOT EXISTS idx_assets_gallery_main
    ON assets(is_archived, asset_kind, source_created_at DESC, ingested_at DESC);
CREATE INDEX IF NOT EXISTS idx_assets_root_cover
    ON assets(root_asset_id, is_archived, is_cover DESC, source_created_at DESC);
CREATE INDEX IF NOT EXISTS idx_assets_fav_rating ON assets(is_archived, is_favorite, rating DESC);
CREATE INDEX IF NOT EXISTS idx_assets_provider ON assets(is_archived, provider);
CREATE INDEX IF NOT EXISTS idx_assets_media_type ON assets(is_archived, media_type);
CREATE INDEX IF NOT EXISTS idx_assets_workflow_status ON assets(is_archived, workflow_status);
CREATE INDEX IF NOT EXISTS idx_assets_batch ON assets(batch_id) WHERE batch_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_assets_color_family ON assets(is_archived, color_family);
CREATE INDEX IF NOT EXISTS idx_assets_visual_phash ON assets(is_archived, visual_phash)
    WHERE visual_phash IS NOT NULL;
-- The gallery's default order over live assets, with the kind its conditions test and the
-- chain each row belongs to: first pages, deep offsets and their counts, flat or one row per
-- chain, read only this index. It replaces a narrower one without the chain.
DROP INDEX IF EXISTS idx_assets_live_order;
CREATE INDEX IF NOT EXISTS idx_assets_live_chain_order
    ON assets(is_archived, source_created_at DESC, ingested_at DESC, id DESC, asset_kind, root_asset_id);
-- A chain's members in the order its representative is chosen, with every column the choice
-- tests: picking the representative of each chain reads this index alone.
CREATE INDEX IF NOT EXISTS idx_assets_chain_pick
    ON assets(root_asset_id, is_archived, is_cover DESC, source_created_at DESC, ingested_at DESC, asset_kind, id);
-- The gallery's other orders, each over live or archived assets exactly as the lists sort
-- them: a page is read from the front of its index instead of sorting every asset.
CREATE INDEX IF NOT EXISTS idx_assets_largest_order ON assets(is_archived, file_size DESC, source_created_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_assets_modified_order
    ON assets(is_archived, updated_at DESC, source_created_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_assets_rating_order
    ON assets(is_archived, rating DESC, is_favorite DESC, source_created_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_assets_resolution_order
    ON assets(is_archived, (COALESCE(width, 0) * COALESCE(height, 0)) DESC, file_size DESC, source_created_at DESC);
CREATE INDEX IF NOT EXISTS idx_assets_title_order
    ON assets(is_archived, LOWER(COALESCE(NULLIF(title, ''), NULLIF(file_name, ''), id)), source_created_at DESC);
-- Favourite assets by chain, in the order a chain's best favourite is chosen, with every
-- column the gallery's orders sort by: the favourites listed one per chain read this index alone.
-- The favourite flag, the same in every row, comes last: as a key between the others it would
-- stop the index from giving the choice's order.
CREATE INDEX IF NOT EXISTS idx_assets_favorite_picks
    ON assets(is_archived, root_asset_id, is_cover DESC, rating DESC, source_created_at DESC, ingested_at DESC,
              asset_kind, id, title, file_name, origin_type, file_size, width, height, updated_at, is_favorite)
    WHERE is_favorite = 1;
CREATE INDEX IF NOT EXISTS idx_asset_tags_tag_asset ON asset_tags(tag_id, asset_id);
CREATE INDEX IF NOT EXISTS idx_asset_projects_project ON asset_projects(project_id, asset_id);
CREATE INDEX IF NOT EXISTS idx_projects_parent ON projects(parent_id);
CREATE INDEX IF NOT EXISTS idx_edges_child ON asset_edges(child_asset_id);
)sql";

// Each asset's extracted text (up to 64 KB, some 2 KB typically) in a table of its own, keyed
// by the asset's rowid as the full-text and colour tables are: the asset rows stay narrow, so
// the scans that make the indexes, the kept totals and the family summary read a fifth of the
// pages. An asset without text has no row. Text an older index kept in the asset rows is moved
// here (db/open.cpp); `assets.extracted_text` stays in the table for such files, and is NULL.
const std::string_view kTextTableBatch = R"sql(
DROP TRIGGER IF EXISTS trg_assets_ai;
DROP TRIGGER IF EXISTS trg_assets_ad;
DROP TRIGGER IF EXISTS trg_assets_au;
DROP TRIGGER IF EXISTS trg_asset_texts_ai;
DROP TRIGGER IF EXISTS trg_asset_texts_ad;
DROP TRIGGER IF EXISTS trg_asset_texts_au;
DROP TABLE IF EXISTS assets_fts;
CREATE TABLE IF NOT EXISTS asset_texts (
    asset_rowid INTEGER PRIMARY KEY,
    extracted_text TEXT NOT NULL
);
)sql";

// Copies one window of rowids, open below and closed above, so that windows such as 0 to 1000 and
// 1000 to 2000 meet without a gap or an overlap. OR REPLACE lets a window be copied again. Run
// after kTextTableBatch, which has dropped the triggers on asset_texts, the copy does not index
// each row as it goes.
const std::string_view kCopyTexts =
    "INSERT OR REPLACE INTO asset_texts (asset_rowid, extracted_text) "
    "SELECT rowid, extracted_text FROM assets WHERE rowid > ?1 AND rowid <= ?2 AND extracted_text IS NOT NULL";
// Takes the same bounds as kCopyTexts and must follow it: run first, it would leave the copy only
// NULLs to read and the text would be lost. Assigning extracted_text fires none of the update
// triggers defined here on assets, as none of them lists that column.
const std::string_view kClearCopiedTexts =
    "UPDATE assets SET extracted_text = NULL WHERE rowid > ?1 AND rowid <= ?2 AND extracted_text IS NOT NULL";

// The full-text table reads its content through a view of both tables. NULL columns index as
// empty text; the 'delete' rows repeat exactly the values that were inserted, which
// external-content FTS5 tables require. The asset update trigger fires only when an indexed
// column is assigned: organisation edits (rating, flags, projects) would otherwise
// re-tokenise the extracted text, for an identical index. A text row written for an asset that
// does not exist yet (or any more) leaves the full-text table alone: the asset's own triggers
// read the text as it stands.
const std::string_view kFullTextBatch = R"sql(
DROP VIEW IF EXISTS asset_search_source;
CREATE VIEW asset_search_source AS
SELECT a.rowid AS asset_rowid, a.title, a.user_prompt, a.revised_prompt, a.thread_context, a.notes, t.extracted_text
FROM assets a LEFT JOIN asset_texts t ON t.asset_rowid = a.rowid;
CREATE VIRTUAL TABLE assets_fts USING fts5(
    title, user_prompt, revised_prompt, thread_context, notes, extracted_text,
    content='asset_search_source', content_rowid='asset_rowid', tokenize='trigram'
);
CREATE TRIGGER trg_assets_ai AFTER INSERT ON assets BEGIN
    INSERT INTO assets_fts(rowid, title, user_prompt, revised_prompt, thread_context, notes, extracted_text)
    VALUES (new.rowid, COALESCE(new.title, ''), COALESCE(new.user_prompt, ''), COALESCE(new.revised_prompt, ''),
            COALESCE(new.thread_context, ''), COALESCE(new.notes, ''),
            COALESCE((SELECT extracted_text FROM asset_texts WHERE asset_rowid = new.rowid), ''));
END;
CREATE TRIGGER trg_assets_ad AFTER DELETE ON assets BEGIN
    INSERT INTO assets_fts(assets_fts, rowid, title, user_prompt, revised_prompt, thread_context, notes, extracted_text)
    VALUES ('delete', old.rowid, COALESCE(old.title, ''), COALESCE(old.user_prompt, ''), COALESCE(old.revised_prompt, ''),
            COALESCE(old.thread_context, ''), COALESCE(old.notes, ''),
            COALESCE((SELECT extracted_text FROM asset_texts WHERE asset_rowid = old.rowid), ''));
    DELETE FROM asset_texts WHERE asset_rowid = old.rowid;
END;
CREATE TRIGGER trg_assets_au
AFTER UPDATE OF title, user_prompt, revised_prompt, thread_context, notes ON assets BEGIN
    INSERT INTO assets_fts(assets_fts, rowid, title, user_prompt, revised_prompt, thread_context, notes, extracted_text)
    VALUES ('delete', old.rowid, COALESCE(old.title, ''), COALESCE(old.user_prompt, ''), COALESCE(old.revised_prompt, ''),
            COALESCE(old.thread_context, ''), COALESCE(old.notes, ''),
            COALESCE((SELECT extracted_text FROM asset_texts WHERE asset_rowid = old.rowid), ''));
    INSERT INTO assets_fts(rowid, title, user_prompt, revised_prompt, thread_context, notes, extracted_text)
    VALUES (new.rowid, COALESCE(new.title, ''), COALESCE(new.user_prompt, ''), COALESCE(new.revised_prompt, ''),
            COALESCE(new.thread_context, ''), COALESCE(new.notes, ''),
            COALESCE((SELECT extracted_text FROM asset_texts WHERE asset_rowid = new.rowid), ''));
END;
CREATE TRIGGER trg_asset_texts_ai AFTER INSERT ON asset_texts
WHEN EXISTS (SELECT 1 FROM assets WHERE rowid = new.asset_rowid) BEGIN
    INSERT INTO assets_fts(assets_fts, rowid, title, user_prompt, revised_prompt, thread_context, notes, extracted_text)
    SELECT 'delete', rowid, COALESCE(title, ''), COALESCE(user_prompt, ''), COALESCE(revised_prompt, ''),
           COALESCE(thread_context, ''), COALESCE(notes, ''), '' FROM assets WHERE rowid = new.asset_rowid;
    INSERT INTO assets_fts(rowid, title, user_prompt, revised_prompt, thread_context, notes, extracted_text)
    SELECT rowid, COALESCE(title, ''), COALESCE(user_prompt, ''), COALESCE(revised_prompt, ''),
           COALESCE(thread_context, ''), COALESCE(notes, ''), new.extracted_text FROM assets WHERE rowid = new.asset_rowid;
END;
CREATE TRIGGER trg_asset_texts_ad AFTER DELETE ON asset_texts
WHEN EXISTS (SELECT 1 FROM assets WHERE rowid = old.asset_rowid) BEGIN
    INSERT INTO assets_fts(assets_fts, rowid, title, user_prompt, revised_prompt, thread_context, notes, extracted_text)
    SELECT 'delete', rowid, COALESCE(title, ''), COALESCE(user_prompt, ''), COALESCE(revised_prompt, ''),
           COALESCE(thread_context, ''), COALESCE(notes, ''), old.extracted_text FROM assets WHERE rowid = old.asset_rowid;
    INSERT INTO assets_fts(rowid, title, user_prompt, revised_prompt, thread_context, notes, extracted_text)
    SELECT rowid, COALESCE(title, ''), COALESCE(user_prompt, ''), COALESCE(revised_prompt, ''),
           COALESCE(thread_context, ''), COALESCE(notes, ''), '' FROM assets WHERE rowid = old.asset_rowid;
END;
CREATE TRIGGER trg_asset_texts_au AFTER UPDATE OF extracted_text ON asset_texts
WHEN EXISTS (SELECT 1 FROM assets WHERE rowid = new.asset_rowid) BEGIN
    INSERT INTO assets_fts(assets_fts, rowid, title, user_prompt, revised_prompt, thread_context, notes, extracted_text)
    SELECT 'delete', rowid, COALESCE(title, ''), COALESCE(user_prompt, ''), COALESCE(revised_prompt, ''),
           COALESCE(thread_context, ''), COALESCE(notes, ''), old.extracted_text FROM assets WHERE rowid = old.asset_rowid;
    INSERT INTO assets_fts(rowid, title, user_prompt, revised_prompt, thread_context, notes, extracted_text)
    SELECT rowid, COALESCE(title, ''), COALESCE(user_prompt, ''), COALESCE(revised_prompt, ''),
           COALESCE(thread_context, ''), COALESCE(notes, ''), new.extracted_text FROM assets WHERE rowid = new.asset_rowid;
END;
)sql";

// The colours of every asset in a narrow table of their own, so that ranking a whole library
// by colour reads a few bytes per asset instead of its wide row. Keyed by the asset's rowid,
// as the full-text table is; the triggers keep it equal to `assets` on every write path. The
// columns carry no type, so every value is stored exactly as the asset row holds it.
const std::string_view kColourTableBatch = R"sql(
CREATE TABLE IF NOT EXISTS asset_colours (
    asset_rowid INTEGER PRIMARY KEY,
    root_asset_id,
    dominant_hex,
    palette_json
);
CREATE TRIGGER IF NOT EXISTS trg_asset_colours_ai AFTER INSERT ON assets BEGIN
    INSERT OR REPLACE INTO asset_colours (asset_rowid, root_asset_id, dominant_hex, palette_json)
    VALUES (new.rowid, new.root_asset_id, new.dominant_hex, new.palette_json);
END;
CREATE TRIGGER IF NOT EXISTS trg_asset_colours_ad AFTER DELETE ON assets BEGIN
    DELETE FROM asset_colours WHERE asset_rowid = old.rowid;
END;
CREATE TRIGGER IF NOT EXISTS trg_asset_colours_au
AFTER UPDATE OF root_asset_id, dominant_hex, palette_json ON assets BEGIN
    UPDATE asset_colours SET root_asset_id = new.root_asset_id, dominant_hex = new.dominant_hex,
        palette_json = new.palette_json
    WHERE asset_rowid = new.rowid;
END;
)sql";

// Emptying the table first removes the rows of assets that no longer exist and lets the plain
// INSERT run without key conflicts. The key is the implicit rowid of assets, whose declared
// primary key is text; VACUUM may renumber such rowids, and the table has to be filled again after
// that.
const std::string_view kColourTableFill = R"sql(
DELETE FROM asset_colours;
INSERT INTO asset_colours (asset_rowid, root_asset_id, dominant_hex, palette_json)
    SELECT rowid, root_asset_id, dominant_hex, palette_json FROM assets;
)sql";

}  // namespace brevonix::db::schema

namespace brevonix::db::schema {

namespace {

// A live asset is neither archived nor an annotation reference. Without the COALESCE a NULL kind
// would make the comparison NULL, and the row would count as not live instead of as primary. The
// placeholder takes a table alias as well as a trigger's new or old.
constexpr std::string_view kLive = "{0}.is_archived = 0 AND COALESCE({0}.asset_kind, 'primary') != 'annotation_ref'";

// The result is an AND chain without brackets of its own, so a caller that negates it or combines
// it with other conditions has to add them.
std::string live(std::string_view alias) { return fmt::format(fmt::runtime(kLive), alias); }

// One row per family `m.root_asset_id` with at least two live members. Lists are written as
// "<byte length>:<text>" pieces one after another, so any text survives the round trip.
std::string family_select(std::string_view where) {
    // The live test on m runs before grouping, so COUNT and HAVING see live members only. Both
    // "first" values come from the same member: with (created, ingested) pairs (100, 50), (100,
    // 40) and (200, 10) they are 100 and 40, where a separate minimum would give 10. Lengths are
    // taken of the BLOB cast because length() of text counts characters, not bytes; the types
    // image and document give "5:image8:document". UNION lists a project once even if it is both
    // the asset's own and a link. INDEXED BY makes the statement fail if idx_assets_root is
    // missing.
    return fmt::format(
        "SELECT m.root_asset_id, COUNT(*), MAX(MAX(m.updated_at, m.source_created_at)),\n"
        "(SELECT f.source_created_at FROM assets f INDEXED BY idx_assets_root WHERE f.root_asset_id = m.root_asset_id AND {live_f}\n"
        " ORDER BY f.source_created_at, f.ingested_at LIMIT 1),\n"
        "(SELECT f.ingested_at FROM assets f INDEXED BY idx_assets_root WHERE f.root_asset_id = m.root_asset_id AND {live_f}\n"
        " ORDER BY f.source_created_at, f.ingested_at LIMIT 1),\n"
        "(SELECT group_concat(length(CAST(t AS BLOB)) || ':' || t, '') FROM (\n"
        " SELECT DISTINCT COALESCE(NULLIF(f.media_type, ''), 'image') AS t FROM assets f INDEXED BY idx_assets_root\n"
        " WHERE f.root_asset_id = m.root_asset_id AND {live_f})),\n"
        "(SELECT group_concat(length(CAST(p AS BLOB)) || ':' || p, '') FROM (\n"
        " SELECT f.project_id AS p FROM assets f INDEXED BY idx_assets_root\n"
        " WHERE f.root_asset_id = m.root_asset_id AND {live_f} AND typeof(f.project_id) = 'text'\n"
        " UNION\n"
        " SELECT ap.project_id FROM assets f INDEXED BY idx_assets_root CROSS JOIN asset_projects ap ON ap.asset_id = f.id\n"
        " WHERE f.root_asset_id = m.root_asset_id AND {live_f} AND typeof(ap.project_id) = 'text')),\n"
        "MIN(typeof(m.id) = 'text' AND typeof(m.root_asset_id) = 'text' AND typeof(m.provider) = 'text'\n"
        " AND typeof(m.source_created_at) = 'integer' AND typeof(m.updated_at) = 'integer'\n"
        " AND typeof(m.is_cover) = 'integer' AND m.is_cover BETWEEN -2147483648 AND 2147483647\n"
        " AND typeof(m.project_id) IN ('text', 'null') AND typeof(m.title) IN ('text', 'null')\n"
        " AND typeof(m.thumb_rel_path) IN ('text', 'null') AND typeof(m.media_type) IN ('text', 'null')\n"
        " AND typeof(m.user_prompt) != 'blob')\n"
        "FROM assets m INDEXED BY idx_assets_root WHERE {where} AND {live_m}\n"
        "GROUP BY m.root_asset_id HAVING COUNT(*) >= 2",
        fmt::arg("live_f", live("f")), fmt::arg("live_m", live("m")), fmt::arg("where", where));
}

// Same order as the columns of family_select, since the INSERTs pair them by position. project_ids
// is NULL for a family without projects, because group_concat over no rows gives NULL. readable is
// 1 only if every live member passes the type tests: SQLite may store any kind of value in these
// columns, and the MIN turns a single blob title, or a cover flag beyond 32 bits, into 0 for the
// whole family.
constexpr std::string_view kFamilyColumns =
    "root_asset_id, node_count, latest_at, first_created_at, first_ingested_at, media_types, project_ids, readable";

// Recomputes the family of `root` (an expression of the trigger) from its members.
std::string refresh_family(std::string_view root) {
    // Deleting first covers both outcomes. A family that still has two live members gets a fresh
    // row; one that has dropped to a single member yields nothing from the SELECT because of its
    // HAVING, so its row stays gone. The root expression is pasted into both statements and must
    // give the same value in each.
    return fmt::format("DELETE FROM lineage_families WHERE root_asset_id = {0};\n"
                       "INSERT INTO lineage_families ({1})\n{2};\n",
                       root, kFamilyColumns, family_select(fmt::format("m.root_asset_id = {}", root)));
}

// The link triggers know only the asset id, so the root is looked up. If the asset row is already
// gone, the subquery is NULL, no root equals NULL, and both statements of the refresh do nothing;
// the asset's own delete trigger takes care of the family then.
std::string asset_root(std::string_view asset_id) {
    return fmt::format("(SELECT root_asset_id FROM assets WHERE id = {})", asset_id);
}

}  // namespace

// Created without IF NOT EXISTS, so running it on an index that has the table is an error: the
// caller checks first, and thereby knows when the new table needs filling. WITHOUT ROWID stores
// the rows by root_asset_id itself, which is how the triggers find a family to delete.
const std::string_view kLineageFamilyTable = R"sql(
CREATE TABLE lineage_families (
    root_asset_id TEXT PRIMARY KEY,
    node_count INTEGER NOT NULL,
    latest_at INTEGER,
    first_created_at INTEGER,
    first_ingested_at INTEGER,
    media_types TEXT,
    project_ids TEXT,
    readable INTEGER NOT NULL
) WITHOUT ROWID;
)sql";

// Families with the latest change come first; among equals the one that began earlier leads.
// root_asset_id is the primary key, so as the last sort key it settles every remaining tie and the
// order is the same on each run.
const std::string_view kLineageFamilySummarySelect =
    "SELECT root_asset_id, media_types, project_ids, readable FROM lineage_families "
    "ORDER BY latest_at DESC, first_created_at ASC, first_ingested_at ASC, root_asset_id ASC";

// The leading four columns repeat the sort keys and directions of kLineageFamilySummarySelect, so
// that rows can be read in order without sorting; the other three only spare a visit to the table.
// Changing the query's order or columns means changing this index as well, and node_count is not
// in it.
const std::string_view kLineageFamilyOrderIndex =
    "CREATE INDEX IF NOT EXISTS idx_lineage_families_order ON lineage_families(latest_at DESC, first_created_at, "
    "first_ingested_at, root_asset_id, media_types, project_ids, readable);";

// Rebuilds the whole summary; the DELETE keeps the INSERT from meeting existing keys. A root with
// one row is dropped by the inner query. A root with two rows, one of them archived, passes it but
// fails the outer HAVING, which counts live members, and gets no family.
std::string lineage_family_fill() {
    // Only roots with two rows or more can make a family: the members of the others (most assets
    // stand alone) are never read from the table. The family's own test, on live members, stays.
    return fmt::format("DELETE FROM lineage_families;\nINSERT INTO lineage_families ({})\n{};\n", kFamilyColumns,
                       family_select("m.root_asset_id IN (SELECT r.root_asset_id FROM assets r INDEXED BY "
                                     "idx_assets_root GROUP BY r.root_asset_id HAVING COUNT(*) >= 2)"));
}

// Keeps the summary equal to what lineage_family_fill would produce, by recomputing the families a
// write touches. The column list of the asset update trigger names every asset column that
// family_select reads; a column that is read there but not listed here would leave stale rows
// after an update. INSERT OR REPLACE fires the delete triggers for the rows it displaces only
// while recursive triggers are on, as the connections set them (db/open.h).
std::string lineage_family_triggers() {
    // A row that is not live on either side of a write changes no family.
    const std::string new_live = live("new");
    // Both sides are needed for updates: archiving a member is live only before the write,
    // restoring it only after, and either one changes the count.
    const std::string old_live = live("old");
    // An update refreshes the old root and then the new one, because moving an asset from family A
    // to B shrinks A and grows B; when the root stays the same, the second refresh repeats the
    // first with the same result. The link triggers have no WHEN, since a link row does not tell
    // whether its asset is live; the refresh tests that itself. IF NOT EXISTS leaves the triggers
    // of an existing index as they are, so a changed body needs the old trigger dropped first.
    return fmt::format(
        "CREATE TRIGGER IF NOT EXISTS trg_lineage_assets_ai AFTER INSERT ON assets WHEN {new_live} BEGIN\n"
        "{refresh_new}END;\n"
        "CREATE TRIGGER IF NOT EXISTS trg_lineage_assets_ad AFTER DELETE ON assets WHEN {old_live} BEGIN\n"
        "{refresh_old}END;\n"
        "CREATE TRIGGER IF NOT EXISTS trg_lineage_assets_au AFTER UPDATE OF id, root_asset_id, project_id, provider,\n"
        "user_prompt, thumb_rel_path, is_archived, source_created_at, ingested_at, updated_at, title, is_cover,\n"
        "asset_kind, media_type ON assets WHEN ({old_live}) OR ({new_live}) BEGIN\n"
        "{refresh_old}{refresh_new}END;\n"
        "CREATE TRIGGER IF NOT EXISTS trg_lineage_links_ai AFTER INSERT ON asset_projects BEGIN\n"
        "{refresh_link_new}END;\n"
        "CREATE TRIGGER IF NOT EXISTS trg_lineage_links_ad AFTER DELETE ON asset_projects BEGIN\n"
        "{refresh_link_old}END;\n"
        "CREATE TRIGGER IF NOT EXISTS trg_lineage_links_au AFTER UPDATE ON asset_projects BEGIN\n"
        "{refresh_link_old}{refresh_link_new}END;\n",
        fmt::arg("new_live", new_live), fmt::arg("old_live", old_live),
        fmt::arg("refresh_new", refresh_family("new.root_asset_id")),
        fmt::arg("refresh_old", refresh_family("old.root_asset_id")),
        fmt::arg("refresh_link_new", refresh_family(asset_root("new.asset_id"))),
        fmt::arg("refresh_link_old", refresh_family(asset_root("old.asset_id"))));
}

// The catalogue totals read this index alone instead of every asset row, whose long prompt
// and text columns sit in front of the counted ones. It leads with `asset_kind`, which no
// query constrains, so that it never takes the place of the indexes other lookups use.
const std::string_view kCatalogueIndexBatch = R"sql(
CREATE INDEX IF NOT EXISTS idx_assets_live_totals ON assets(asset_kind, is_archived, is_favorite, conversation_id,
    file_size, provider, media_type, project_id, id);
-- The insights report's totals and groups, read from this index alone for the same reason.
CREATE INDEX IF NOT EXISTS idx_assets_insights ON assets(asset_kind, is_archived, media_type, provider, project_id,
    workflow_status, is_cover, rating, is_favorite, file_size, source_created_at, word_count, duration_ms, page_count,
    root_asset_id);
-- Both ends of a lineage edge looked up by id with what the report compares of them.
CREATE INDEX IF NOT EXISTS idx_assets_edge_ends ON assets(id, is_archived, media_type);
)sql";

namespace {

// Types and extensions are tested separately, not in pairs: an image/png row named photo.jpg still
// counts as a settled image, because each value appears in its own list of the same kind.
constexpr std::string_view kImageMimes[] = {"image/png",  "image/jpeg", "image/webp", "image/gif", "image/avif",
                                            "image/bmp",  "image/tiff", "image/heic", "image/heif"};
constexpr std::string_view kImageExts[] = {"png", "jpg", "jpeg", "webp", "gif", "avif",
                                           "bmp", "tif", "tiff", "heic", "heif"};
constexpr std::string_view kDocumentMimes[] = {
    "application/pdf",      "text/plain", "text/markdown", "application/msword",
    "application/rtf",      "application/epub+zip",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document"};
// Extensions are written without the dot, which ends_with_one_of adds, and in lower case, because
// the file name is lowered before the comparison. An entry in upper case would never match.
constexpr std::string_view kDocumentExts[] = {"pdf", "txt", "md", "markdown", "doc", "docx", "rtf", "epub"};
constexpr std::string_view kCodeMimes[] = {"application/json", "text/javascript", "text/typescript", "text/x-python",
                                           "text/css",         "text/x-rust",     "text/x-go",       "text/x-swift",
                                           "application/sql",  "application/toml", "application/x-yaml",
                                           "application/xml",  "text/x-shellscript"};
constexpr std::string_view kCodeExts[] = {"json", "js",  "mjs", "jsx",  "ts",   "tsx", "py",  "css", "rs",
                                          "go",   "swift", "sql", "toml", "yaml", "yml", "xml", "sh"};

// The spans refer to the static arrays above, which live as long as the program. The order of the
// kinds does not matter, since their conditions are joined by OR. A word added to a list changes
// the text of the media backfill index, and an index file that already has that index keeps the
// old condition until it is dropped.
constexpr SettledMediaKind kSettledKinds[] = {
    {"image", kImageMimes, kImageExts},
    {"document", kDocumentMimes, kDocumentExts},
    {"code", kCodeMimes, kCodeExts},
};

// The lists above hold only fixed lower-case words without quotes; they are written into the
// condition as SQL text literals. A list is tested as equalities joined by OR, not as IN: in
// an index's WHERE clause SQLite builds an IN list's lookup table again for every row it
// writes, which made this index cost more than any other to keep (some 5 µs a row, against a
// fraction of that for the equalities). The truth value is the same, NULL included.
std::string equals_one_of(std::string_view expr, std::span<const std::string_view> words, std::string_view prefix) {
    // For mime_type with the words a and b and no prefix this gives (mime_type = 'a' OR mime_type
    // = 'b'). A length above 1 means that something already follows the opening bracket. The list
    // must not be empty, as a bare pair of brackets is not a valid SQL condition.
    std::string out = "(";
    for (const std::string_view w : words) {
        if (out.size() > 1) out += " OR ";
        out += fmt::format("{} = '{}{}'", expr, prefix, w);
    }
    return out + ")";
}

// The file name ends in "." and one of the extensions, compared without case: one test per
// extension length, so the whole check stays a few string comparisons.
std::string ends_with_one_of(std::span<const std::string_view> exts) {
    // For images the first test compares the last four characters with '.png', '.jpg', '.gif',
    // '.bmp' and '.tif', the second the last five with '.jpeg', '.webp' and the rest. "Scan.TIFF"
    // is cut to ".TIFF", lowered and matched. The result has no outer brackets; the caller adds
    // them.
    std::string out;
    // Twelve is the longest extension this handles, and a longer one would be left out of the
    // condition without notice; the longest in the lists is markdown, with eight letters.
    for (std::size_t len = 1; len <= 12; ++len) {
        std::vector<std::string_view> same;
        for (const std::string_view e : exts)
            if (e.size() == len) same.push_back(e);
        // Lengths without an extension are passed over, because equals_one_of cannot take an empty
        // list.
        if (same.empty()) continue;
        if (!out.empty()) out += " OR ";
        out += equals_one_of(fmt::format("lower(substr(file_name, -{}))", len + 1), same, ".");
    }
    return out;
}

}  // namespace

// A row matches while it has a dominant colour but lacks its family or ok_l. Of the three Oklab
// columns only ok_l is tested, so it stands for the others. Once both tested values are stored,
// the row drops out of the partial index built on this condition.
const std::string_view kColourBackfillCondition =
    "dominant_hex IS NOT NULL AND (color_family IS NULL OR ok_l IS NULL)";

// The view refers to static data and stays valid for the whole run, so callers may keep it.
std::span<const SettledMediaKind> settled_media_kinds() { return kSettledKinds; }

// Built once, at the first call, and returned by reference, so the index and the query take
// exactly the same text. A C++ static local is initialised by one thread while others wait.
const std::string& media_backfill_condition() {
    static const std::string condition = [] {
        std::string settled;
        for (const SettledMediaKind& kind : kSettledKinds) {
            if (!settled.empty()) settled += " OR ";
            // One alternative per kind: the stored media type, the MIME type and the extension
            // must all agree before a row counts as settled.
            settled += fmt::format("(media_type = '{}' AND {} AND ({}))", kind.media_type,
                                   equals_one_of("mime_type", kind.mimes, ""), ends_with_one_of(kind.exts));
        }
        // The first half picks candidates, the second removes those with nothing left to find out.
        // An image stored as image/png and named cat.png is a candidate but settled, so it is out.
        // A document stored as text/plain and named main.py is not settled, so it is in. A row of
        // any other media type, such as video, is out as soon as it has a file name, and a row
        // without a file name is in.
        return fmt::format(
            "(file_name IS NULL OR media_type IS NULL OR media_type = '' OR media_type = 'document' OR "
            "media_type = 'code' OR media_type = 'image') AND NOT (file_name IS NOT NULL AND ({}))",
            settled);
    }();
    return condition;
}

// SQLite uses a partial index only when the query's condition implies the index's own, which holds
// here because both come from the same strings. Only rows that still match are kept in these
// indexes, so finding what remains to be filled does not read the whole table. As the names stay
// the same, a changed condition needs the old index dropped first, or the query can no longer rely
// on it.
const std::string& backfill_index_batch() {
    static const std::string batch = fmt::format(
        "CREATE INDEX IF NOT EXISTS idx_assets_colour_backfill ON assets(dominant_hex) WHERE {};\n"
        "CREATE INDEX IF NOT EXISTS idx_assets_media_backfill ON assets(media_type) WHERE {};\n",
        kColourBackfillCondition, media_backfill_condition());
    return batch;
}

// Reads the matching rows in pages: ?1 is the last rowid handled and ?2 the page size. With
// matches 3, 8 and 12 and a size of 2, starting from 0 gives 3 and 8, then 8 gives 12, then 12
// gives nothing. The unary plus keeps SQLite from walking the table by rowid, which leaves the
// partial index as the way in. The sort is required: without it a page could skip a lower rowid,
// and the next bound would pass over it for good.
const std::string& colour_backfill_select() {
    static const std::string select = fmt::format(
        "SELECT rowid, id, dominant_hex FROM assets WHERE +rowid > ?1 AND ({}) ORDER BY +rowid LIMIT ?2",
        kColourBackfillCondition);
    return select;
}

// Pages in the same way as colour_backfill_select. Because the bound moves on, a row that still
// matches after it was handled, for instance one whose type is in none of the lists, is read once
// per walk and does not hold the loop up. Callers read the columns by position, so new ones belong
// at the end.
const std::string& media_backfill_select() {
    static const std::string select = fmt::format(
        "SELECT rowid, id, file_rel_path, mime_type, file_name, media_type FROM assets WHERE +rowid > ?1 AND ({}) "
        "ORDER BY +rowid LIMIT ?2",
        media_backfill_condition());
    return select;
}

}  // namespace brevonix::db::schema
