#include "vault/rebuild.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/organization.h"
#include "common/file_io.h"
#include "common/text.h"
#include "db/cache_dir.h"
#include "db/catalogue.h"
#include "db/colour_columns.h"
#include "db/sql_row.h"
#include "ingest/conversation_row.h"
#include "ingest/ingest_core.h"
#include "vault/ids.h"
#include "media/atomic_write.h"
#include "media/format_detection.h"
#include "media/media_types.h"
#include "models/asset_meta.h"
#include "vault/paths.h"
#include "vault/sidecar_walk.h"
#include "vault/thumbnails.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sidecars are read twice (once to order them, once to write them) rather than all held in
// memory: a vault of many assets with long extracted texts would otherwise need memory in
// proportion to its size. This many are parsed ahead of their rows.
constexpr std::size_t kWriteChunk = 512;

constexpr const char* kEmptyTables =
    "DELETE FROM asset_edges;"
    "DELETE FROM asset_tags;"
    "DELETE FROM asset_projects;"
    "DELETE FROM assets;"
    "DELETE FROM conversations;"
    "INSERT INTO assets_fts(assets_fts) VALUES('rebuild');";

constexpr const char* kInsertRow =
    "INSERT OR REPLACE INTO assets (id, root_asset_id, project_id, category_id, conversation_id, origin_type, "
    "asset_kind, media_type, provider, model, external_msg_id, external_file_id, source_url, user_prompt, "
    "revised_prompt, thread_context, notes, file_rel_path, file_name, thumb_rel_path, mime_type, sha256, file_size, "
    "width, height, duration_ms, page_count, word_count, code_language, extracted_text, preview_meta_json, "
    "dominant_hex, palette_json, color_family, ok_l, ok_a, ok_b, rating, is_favorite, is_archived, title, is_cover, "
    "source_project_rel_path, annotations_json, batch_id, workflow_status, publish_records_json, visual_phash, "
    "ocr_text, ai_caption, source_created_at, ingested_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
    "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, "
    "?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, ?40, ?41, ?42, ?43, ?44, ?45, ?46, ?47, ?48, ?49, ?50, ?51, ?52, ?53)";

// Where a sidecar's stored file is, when it may be indexed.
struct StoredFile {
    fs::path path;
    std::string rel_path;
    std::string media_type;
};

// Whether a stored file lies inside the vault once links are resolved. Resolving every
// path component of every file costs a dozen system calls per asset; the month folders
// ("assets/2025/01") are resolved once each, and below them only links need resolving.
class InsideVault {
public:
    InsideVault(fs::path canonical_root) : root_(std::move(canonical_root)) {}

    bool contains(const fs::path& stored) {
        const fs::path asset_folder = stored.parent_path();
        struct stat st {};
        if (::lstat(stored.c_str(), &st) != 0 || S_ISLNK(st.st_mode) ||
            ::lstat(asset_folder.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
            return resolves_inside(root_, stored);
        const fs::path group = asset_folder.parent_path();
        auto it = groups_.find(group.native());
        if (it == groups_.end()) {
            std::error_code ec;
            fs::path real = fs::canonical(group, ec);
            it = groups_.emplace(group.native(), ec ? std::nullopt : std::optional(std::move(real))).first;
        }
        return it->second && is_lexically_below(root_, *it->second / asset_folder.filename() / stored.filename());
    }

private:
    fs::path root_;
    std::unordered_map<std::string, std::optional<fs::path>> groups_;
};

// The stored file must be named by one plain path component, exist, and lie inside the
// vault once links are resolved: a crafted `file_name` ("../../x", an absolute path) or a
// link to a file elsewhere is not indexed, so the program never serves or deletes it.
std::optional<StoredFile> locate_stored_file(const fs::path& vault_root, InsideVault& inside, const fs::path& sidecar,
                                             const models::VaultAssetMetaV1& meta) {
    const fs::path folder = sidecar.parent_path();
    if (folder.empty() || !is_plain_file_name(meta.file_name)) return std::nullopt;
    fs::path stored = folder / meta.file_name;
    struct stat st {};
    if (::stat(stored.c_str(), &st) != 0) return std::nullopt;
    auto rel = vault_relative_text(vault_root, stored);
    if (!rel || !inside.contains(stored)) return std::nullopt;

    std::string media_type;
    if (meta.media_type) {
        if (auto known = media_multimodal::normalize_media_type(*meta.media_type)) media_type = *known;
    }
    if (media_type.empty())
        media_type = media_multimodal::infer_media_type_from_hints(std::string_view(meta.mime_type),
                                                                    std::string_view(meta.file_name));
    return StoredFile{std::move(stored), std::move(*rel), std::move(media_type)};
}

// What the rebuild keeps of each parsed sidecar between its two reads.
struct Entry {
    std::int64_t source_created_at = 0;
    std::int64_t ingested_at = 0;
    fs::path sidecar;
    std::string id;
    std::vector<models::LineageParentRef> parents;
    std::optional<StoredFile> stored;  // set when the sidecar may be indexed
    std::string file_name;
    bool has_thumb = false;
};

std::optional<models::VaultAssetMetaV1> read_meta(const fs::path& sidecar) {
    try {
        return models::read_sidecar(sidecar);
    } catch (const std::exception&) {
        return std::nullopt;  // unreadable or not a sidecar: not part of the library
    }
}

bool file_exists(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

std::optional<std::string> non_blank_trimmed(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    std::string_view t = text::trim(*v);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::optional<std::string> extra_text(const models::VaultAssetMetaV1& meta, const char* key) {
    if (!meta.extra_meta || !meta.extra_meta->is_object()) return std::nullopt;
    auto it = meta.extra_meta->find(key);
    if (it == meta.extra_meta->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// One sidecar ready to be written.
struct Pending {
    models::VaultAssetMetaV1 meta;
    StoredFile stored;
    bool has_thumb = false;
};

// Conversations met during the rebuild. The tables were emptied in this transaction, so the
// first sidecar of a conversation inserts its row; later ones only fill a missing title and
// move the capture time, which is written once per conversation at the end. The result is
// the row `vault::ensure_conversation_row` would leave after the same calls.
class RebuildConversations {
public:
    explicit RebuildConversations(SQLite::Database& db)
        : insert_(db,
                  "INSERT INTO conversations (id, provider, external_conv_id, title, canonical_url, last_captured_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
          update_(db, "UPDATE conversations SET title = COALESCE(title, ?1), last_captured_at = ?2 WHERE id = ?3") {}

    std::optional<std::string> ensure(const std::string& provider, const std::optional<std::string>& external_conv_id,
                                      const std::optional<std::string>& title,
                                      const std::optional<std::string>& canonical_url, std::int64_t captured_at) {
        if (!external_conv_id || text::trim(*external_conv_id).empty()) return std::nullopt;
        std::string key = provider;
        key.push_back('\0');
        key += *external_conv_id;
        if (auto it = seen_.find(key); it != seen_.end()) {
            Seen& c = it->second;
            if (!c.title && title) c.title = title;
            c.last_captured_at = captured_at;
            c.changed = true;
            return c.id;
        }
        std::string id = new_prefixed_id("cnv");
        db::sqlite_errors_as_app_errors([&] {
            insert_.reset();
            insert_.bind(1, id);
            insert_.bind(2, provider);
            insert_.bind(3, *external_conv_id);
            if (title)
                insert_.bind(4, *title);
            else
                insert_.bind(4);
            insert_.bind(5, canonical_url ? *canonical_url : "https://chatgpt.com/c/" + *external_conv_id);
            insert_.bind(6, captured_at);
            insert_.exec();
        });
        seen_.emplace(std::move(key), Seen{id, title, captured_at, false});
        return id;
    }

    void flush() {
        for (const auto& [key, c] : seen_) {
            if (!c.changed) continue;
            try {
                update_.reset();
                if (c.title)
                    update_.bind(1, *c.title);
                else
                    update_.bind(1);
                update_.bind(2, c.last_captured_at);
                update_.bind(3, c.id);
                update_.exec();
            } catch (const SQLite::Exception&) {
                // as a refresh that fails: the row stands with its first values
            }
        }
    }

private:
    struct Seen {
        std::string id;
        std::optional<std::string> title;
        std::int64_t last_captured_at = 0;
        bool changed = false;
    };
    SQLite::Statement insert_;
    SQLite::Statement update_;
    std::unordered_map<std::string, Seen> seen_;
};

// Whether an asset whose folder still holds the ingest's pending marker was committed: the
// process may have died between writing its files and committing its rows, or between the
// commit and removing the marker. The index as it stands before the rebuild decides.
bool committed_in_index(SQLite::Database& db, const std::string& id) {
    try {
        SQLite::Statement st(db, "SELECT 1 FROM assets WHERE id = ?1");
        st.bind(1, id);
        return st.executeStep();
    } catch (const SQLite::Exception&) {
        return false;
    }
}

std::unordered_set<std::string> all_ids(SQLite::Database& db, const char* sql) {
    std::unordered_set<std::string> ids;
    try {
        SQLite::Statement st(db, sql);
        while (st.executeStep()) ids.insert(st.getColumn(0).getString());
    } catch (const SQLite::Exception&) {
        // unreadable: nothing is filed in them
    }
    return ids;
}

class RowWriter {
public:
    explicit RowWriter(SQLite::Database& db)
        : db_(db),
          insert_(db, kInsertRow),
          link_project_(db, "INSERT OR IGNORE INTO asset_projects (asset_id, project_id) VALUES (?1, ?2)"),
          projects_(all_ids(db, "SELECT id FROM projects")),
          categories_(all_ids(db, "SELECT id FROM categories")),
          conversations_(db),
          tags_(db) {}

    void write(const Pending& p) {
        const auto& m = p.meta;
        const auto conversation = conversations_.ensure(m.provider, m.source.external_conv_id,
                                                        m.source.conversation_title, m.source.canonical_url,
                                                        m.ingested_at);
        const auto project = known(projects_, m.organization.project_id);
        const auto category = known(categories_, m.organization.category_id);
        std::optional<std::string> source_url = non_blank_trimmed(m.source.source_url);
        if (!source_url && !non_blank_trimmed(m.source.external_conv_id))
            source_url = non_blank_trimmed(m.source.canonical_url);

        const db::ColourColumns colour = db::colour_columns_of(m.dominant_hex);

        db::sqlite_errors_as_app_errors([&] {
            auto& st = insert_;
            st.reset();
            st.clearBindings();
            st.bind(1, m.id);
            st.bind(2, m.root_asset_id);
            db::bind_optional(st, 3, project);
            db::bind_optional(st, 4, category);
            db::bind_optional(st, 5, conversation);
            st.bind(6, m.origin_type);
            st.bind(7, m.asset_kind && !m.asset_kind->empty() ? *m.asset_kind : std::string("primary"));
            st.bind(8, p.stored.media_type);
            st.bind(9, m.provider);
            db::bind_optional(st, 10, m.model);
            db::bind_optional(st, 11, m.source.external_msg_id);
            db::bind_optional(st, 12, m.source.external_file_id);
            db::bind_optional(st, 13, source_url);
            db::bind_optional(st, 14, m.prompts.user_prompt);
            db::bind_optional(st, 15, m.prompts.revised_prompt);
            db::bind_optional(st, 16, m.prompts.thread_context);
            db::bind_optional(st, 17, m.organization.notes);
            st.bind(18, p.stored.rel_path);
            st.bind(19, m.file_name);
            if (p.has_thumb)
                st.bind(20, thumb_rel_path_for(m.id));
            else
                st.bind(20);
            st.bind(21, m.mime_type);
            st.bind(22, m.sha256);
            st.bind(23, static_cast<std::int64_t>(m.file_size));
            db::bind_optional(st, 24, m.width);
            db::bind_optional(st, 25, m.height);
            db::bind_optional(st, 26, m.duration_ms);
            db::bind_optional(st, 27, m.page_count);
            db::bind_optional(st, 28, m.word_count);
            db::bind_optional(st, 29, m.code_language);
            db::bind_optional(st, 30, m.extracted_text);
            if (m.preview_meta)
                st.bind(31, codec::compact(*m.preview_meta));
            else
                st.bind(31);
            db::bind_optional(st, 32, m.dominant_hex);
            st.bind(33, codec::compact(m.palette));
            db::bind_colour_columns(st, 34, colour);
            st.bind(38, m.organization.rating);
            st.bind(39, static_cast<int>(m.organization.is_favorite));
            st.bind(40, static_cast<int>(m.organization.is_archived));
            db::bind_optional(st, 41, m.organization.title);
            st.bind(42, static_cast<int>(m.organization.is_cover));
            db::bind_optional(st, 43, m.organization.source_project_rel_path);
            st.bind(44, codec::compact(m.organization.annotations));
            db::bind_optional(st, 45, m.batch_id);
            st.bind(46, m.organization.workflow_status ? normalize_workflow_status(*m.organization.workflow_status)
                                                       : std::string("draft"));
            st.bind(47, codec::compact(m.organization.publish_records));
            db::bind_optional(st, 48, extra_text(m, "visual_phash"));
            db::bind_optional(st, 49, extra_text(m, "ocr_text"));
            db::bind_optional(st, 50, extra_text(m, "ai_caption"));
            st.bind(51, m.source_created_at);
            st.bind(52, m.ingested_at);
            st.bind(53, m.updated_at);
            st.exec();
        });

        // A fresh id has no links yet (the tables were emptied); only a repeated id (a later
        // sidecar replacing an earlier one) needs its old links cleared first.
        const bool repeated = !written_.insert(m.id).second;
        tags_.replace(m.id, m.organization.tags, repeated);
        if (repeated) {
            db::replace_asset_projects(db_, m.id, project, m.organization.project_ids);
        } else {
            link_projects(m.id, project, m.organization.project_ids);
        }
    }

    void finish() { conversations_.flush(); }

private:
    static std::optional<std::string> known(const std::unordered_set<std::string>& ids,
                                            const std::optional<std::string>& id) {
        if (id && ids.contains(*id)) return id;
        return std::nullopt;
    }

    // The links `db::replace_asset_projects` makes for an asset without links: the primary
    // project, then the listed ones, trimmed, each once, existing projects only.
    void link_projects(const std::string& asset_id, const std::optional<std::string>& primary,
                       const std::vector<std::string>& listed) {
        std::vector<std::string> done;
        auto link = [&](std::string_view raw) {
            const std::string id(text::trim(raw));
            if (id.empty() || !projects_.contains(id) || std::find(done.begin(), done.end(), id) != done.end()) return;
            done.push_back(id);
            try {
                link_project_.reset();
                link_project_.bind(1, asset_id);
                link_project_.bind(2, id);
                link_project_.exec();
            } catch (const SQLite::Exception&) {
                // not linked, as the catalogue's own linking skips a link it cannot make
            }
        };
        if (primary) link(*primary);
        for (const auto& id : listed) link(id);
    }

    SQLite::Database& db_;
    SQLite::Statement insert_;
    SQLite::Statement link_project_;
    std::unordered_set<std::string> projects_;
    std::unordered_set<std::string> categories_;
    RebuildConversations conversations_;
    AssetTagLinker tags_;
    std::unordered_set<std::string> written_;
};

}  // namespace

std::uint64_t rebuild_index_from_disk(const fs::path& vault_root, SQLite::Database& db, RebuildTimings* timings) {
    RebuildTimings local;
    RebuildTimings& t = timings ? *timings : local;

    // 1. Collect and order, outside any transaction.
    auto start = Clock::now();
    InsideVault inside(canonical_vault_root(vault_root));
    const fs::path thumbs = db::thumbs_dir(vault_root);
    std::vector<Entry> entries;
    std::vector<fs::path> settled_markers;
    for (auto& sidecar : collect_all_meta_sidecars(vault_root / "assets")) {
        auto meta = read_meta(sidecar);
        if (!meta) continue;
        // An ingest that never committed is not part of the library.
        const fs::path marker = sidecar.parent_path() / kIngestPendingMarker;
        if (file_exists(marker)) {
            if (!committed_in_index(db, meta->id)) continue;
            settled_markers.push_back(marker);
        }
        Entry e;
        e.source_created_at = meta->source_created_at;
        e.ingested_at = meta->ingested_at;
        e.id = meta->id;
        e.parents = std::move(meta->lineage_parents);
        e.file_name = meta->file_name;
        if (auto stored = locate_stored_file(vault_root, inside, sidecar, *meta)) {
            // The id names the thumbnail file; one that is no plain name gets none rather than
            // a file somewhere outside the cache folder.
            const bool plain_id = is_plain_file_name(e.id + ".webp");
            const fs::path thumb = thumbs / (e.id + ".webp");
            e.has_thumb = plain_id && file_exists(thumb);
            // Thumbnails are made before the write transaction opens, so that the index is
            // locked only for the rows themselves.
            if (plain_id && !e.has_thumb) {
                const auto thumb_start = Clock::now();
                if (stored->media_type == "image") {
                    e.has_thumb = write_image_thumbnail(stored->path, thumb);
                } else if (stored->media_type == "presentation" &&
                           text::to_lower(meta->file_name).ends_with(".pptx")) {
                    if (auto webp = presentation_thumbnail_webp(stored->path)) {
                        try {
                            media::write_atomic_impl(thumb, *webp, false);
                            e.has_thumb = true;
                        } catch (const std::exception&) {
                        }
                    }
                }
                t.thumbnail_seconds += seconds_since(thumb_start);
            }
            e.stored = std::move(stored);
        }
        e.sidecar = std::move(sidecar);
        entries.push_back(std::move(e));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.source_created_at < b.source_created_at; });
    t.collect_seconds = seconds_since(start) - t.thumbnail_seconds;

    // 2. Replace the index's content in one transaction: readers keep seeing the old library
    // until the commit, and a failure rolls everything back.
    std::uint64_t count = 0;
    auto db_start = Clock::now();
    std::optional<SQLite::Transaction> tx;
    std::optional<RowWriter> writer;
    db::sqlite_errors_as_app_errors([&] {
        tx.emplace(db, SQLite::TransactionBehavior::IMMEDIATE);
        db.exec(kEmptyTables);
        writer.emplace(db);
    });
    t.database_seconds += seconds_since(db_start);

    std::vector<Pending> chunk;
    chunk.reserve(kWriteChunk);
    for (std::size_t i = 0; i < entries.size();) {
        const auto read_start = Clock::now();
        chunk.clear();
        for (; i < entries.size() && chunk.size() < kWriteChunk; ++i) {
            const Entry& e = entries[i];
            if (!e.stored) continue;
            auto meta = read_meta(e.sidecar);
            // A sidecar changed or removed since the first read is left to the next rebuild.
            if (!meta || meta->id != e.id || meta->file_name != e.file_name) continue;
            chunk.push_back(Pending{std::move(*meta), *e.stored, e.has_thumb});
        }
        t.read_seconds += seconds_since(read_start);

        const auto write_start = Clock::now();
        for (const auto& p : chunk) {
            writer->write(p);
            ++count;
        }
        t.database_seconds += seconds_since(write_start);
    }

    db_start = Clock::now();
    {
        SQLite::Statement edge(db,
                               "INSERT OR IGNORE INTO asset_edges (parent_asset_id, child_asset_id, edge_type, "
                               "created_at) VALUES (?1, ?2, ?3, ?4)");
        for (const auto& e : entries) {
            for (const auto& parent : e.parents) {
                try {
                    // tryReset: after a refused edge, reset() would report that failure again
                    // and drop every later edge too.
                    edge.tryReset();
                    edge.bind(1, parent.parent_asset_id);
                    edge.bind(2, e.id);
                    edge.bind(3, parent.edge_type);
                    edge.bind(4, e.ingested_at);
                    edge.exec();
                } catch (const SQLite::Exception&) {
                    // An edge to an asset without a row fails its foreign key and is dropped.
                }
            }
        }
    }
    writer->finish();
    writer.reset();
    db::sqlite_errors_as_app_errors([&] { tx->commit(); });
    t.database_seconds += seconds_since(db_start);
    for (const auto& marker : settled_markers) {
        std::error_code ec;
        fs::remove(marker, ec);
    }
    return count;
}

}  // namespace brevonix::vault
