#include "db/open.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "common/atomic_write.h"
#include "common/color.h"
#include "common/color_family.h"
#include "common/errors.h"
#include "common/path_lock.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "db/cache_dir.h"
#include "db/connection_keeper.h"
#include "db/full_text_fill.h"
#include "db/kept_totals.h"
#include "db/schema.h"
#include "media/format_detection.h"

namespace brevonix::db {

namespace fs = std::filesystem;

namespace {

// Read-write, created when missing, one thread per connection. URI file names stay off:
// a path that happened to begin with "file:" must not be read as a URI with options.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

// Recursive triggers: without them INSERT OR REPLACE deletes the old row without firing
// the delete trigger, leaving its full-text entry behind.
constexpr const char* kConnectionPragmas =
    "PRAGMA foreign_keys = ON;"
    "PRAGMA busy_timeout = 5000;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA cache_size = -32000;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA recursive_triggers = ON;";

constexpr int kBackfillBatch = 5000;

// SQLite counts every allocation under one process-wide lock unless told otherwise before its
// first use; parallel readers would then queue on that lock at every allocation. Nothing in this
// program reads SQLite's memory statistics. Set during static initialisation, before any
// connection exists; once SQLite has started the call changes nothing and is harmless.
[[maybe_unused]] const int kMemoryStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

// Index files whose set-up has completed in this process, keyed by the path as computed.
struct InitializedDbSet {
    std::mutex mu;
    std::unordered_set<std::string> paths;
};

InitializedDbSet& initialized_db_set() {
    static InitializedDbSet set;
    return set;
}

bool has_data(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return !ec && size != 0;
}

// The index holds the whole catalogue: only its owner may read it, whatever the umask. SQLite
// gives its -wal, -shm and -journal files the mode of the database file, so the database file is
// made 0600 as soon as SQLite has opened (and so created) it, before any page is written, and
// side files left by an older run are mended too. By path only: under POSIX advisory locks,
// closing any descriptor of a file drops every lock this process holds on it, those of the open
// connections included, and another process would then take the index for unused and delete its
// WAL. Best effort: an open that cannot go on fails in SQLite with its own reason.
void make_index_private(const fs::path& db_path) noexcept {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string file = db_path.native() + suffix;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) == 0600) continue;
        ::chmod(file.c_str(), 0600);
    }
}

// A new, empty, owner-only file for VACUUM INTO to fill. Only for a path where no index stands:
// a descriptor of a file that connections have open must never be closed (above).
void create_private_empty_file(const fs::path& file) noexcept {
    UniqueFd made(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
}

bool contains_nul(const fs::path& p) { return p.native().find('\0') != std::string::npos; }

// The path SQLite is given: absolute, so that it can never be mistaken for a URI.
std::string sqlite_path_text(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return (ec ? p : abs).native();
}

template <class Fn>
void run_step(std::string_view message, Fn&& fn) {
    try {
        fn();
    } catch (const SQLite::Exception& e) {
        throw AppError(fmt::format(fmt::runtime(message), e.what()));
    }
}

void create_dir(const fs::path& dir, std::string_view message) {
    if (contains_nul(dir)) throw AppError(fmt::format(fmt::runtime(message), "path contains a NUL byte"));
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw AppError(fmt::format(fmt::runtime(message), ec.message()));
}

// An older layout kept the cache inside the vault. Its thumbnails move (or are copied) into
// the cache folder, its index is copied when the cache folder has none, and the folder goes
// once an index stands in the cache folder. Best effort throughout: never fails the open.
void move_legacy_cache(const fs::path& vault_root, const fs::path& cache_dir, const fs::path& db_path) noexcept {
    try {
        const fs::path legacy = legacy_cache_dir(vault_root);
        std::error_code ec;
        if (!fs::exists(legacy, ec) || legacy == cache_dir) return;

        const fs::path legacy_thumbs = legacy / "thumbs";
        if (fs::is_directory(legacy_thumbs, ec)) {
            const fs::path thumbs = cache_dir / "thumbs";
            fs::create_directories(thumbs, ec);
            fs::directory_iterator it(legacy_thumbs, ec);
            if (!ec) {
                for (; it != fs::directory_iterator(); it.increment(ec)) {
                    if (ec) break;
                    const fs::path name = it->path().filename();
                    if (name.empty()) continue;
                    const fs::path target = thumbs / name;
                    // A thumbnail the cache folder already holds stays; asking first and
                    // renaming after would replace one written in between.
                    const int moved = media::try_rename_no_replace(it->path(), target);
                    if (moved == 0 || moved == EEXIST) continue;
                    std::error_code copied;
                    fs::copy(it->path(), target, fs::copy_options::recursive, copied);
                }
            }
        }

        const fs::path legacy_db = legacy / "index.db";
        if (!fs::exists(db_path, ec) && fs::exists(legacy_db, ec)) {
            try {
                SQLite::Database old(sqlite_path_text(legacy_db), kOpenFlags);
                create_private_empty_file(db_path);
                SQLite::Statement vacuum(old, "VACUUM INTO ?1");
                vacuum.bind(1, text::from_utf8_lossy(sqlite_path_text(db_path)));
                vacuum.exec();
            } catch (const SQLite::Exception&) {
                // Nothing copied; the legacy folder stays and the move is tried again next time.
                if (!has_data(db_path)) fs::remove(db_path, ec);
            }
        }

        if (fs::exists(db_path, ec)) fs::remove_all(legacy, ec);
    } catch (const std::exception&) {
        // Best effort: a legacy folder that cannot be moved only costs its thumbnails.
    }
}

bool is_plain_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

bool in_autocommit(SQLite::Database& db) { return sqlite3_get_autocommit(db.getHandle()) != 0; }

// Rows per statement of the steps below that rewrite a whole library. Inside the set-up's
// transaction each statement keeps the old content of the pages it changes until it ends (so
// that it alone can be undone): a slice at a time, that is a few megabytes.
constexpr int kRowsPerStep = 10'000;

// While it lives, pages freed on `db` are not overwritten with zeros unless that costs no
// extra write (the library SQLite is often built to zero them all).
class FreedPagesKept {
public:
    explicit FreedPagesKept(SQLite::Database& db) : db_(db), setting_(db.execAndGet("PRAGMA secure_delete").getInt()) {
        db_.exec("PRAGMA secure_delete = FAST");
    }
    ~FreedPagesKept() {
        try {
            db_.exec("PRAGMA secure_delete = " + std::to_string(setting_));
        } catch (const SQLite::Exception&) {
            // the connection keeps the lighter setting; nothing stored depends on it
        }
    }
    FreedPagesKept(const FreedPagesKept&) = delete;
    FreedPagesKept& operator=(const FreedPagesKept&) = delete;

private:
    SQLite::Database& db_;
    int setting_;
};

// The text an older index kept in the asset rows, moved into `asset_texts` a slice at a time.
void move_texts_beside_the_rows(SQLite::Database& db) {
    SQLite::Statement slice_end(db,
                                "SELECT MAX(rowid) FROM (SELECT rowid FROM assets WHERE rowid > ?1 "
                                "ORDER BY rowid LIMIT ?2)");
    SQLite::Statement copy(db, std::string(schema::kCopyTexts));
    SQLite::Statement clear(db, std::string(schema::kClearCopiedTexts));
    std::int64_t from = std::numeric_limits<std::int64_t>::min();
    for (;;) {
        slice_end.reset();
        slice_end.bind(1, from);
        slice_end.bind(2, kRowsPerStep);
        if (!slice_end.executeStep() || slice_end.getColumn(0).isNull()) return;
        const std::int64_t to = slice_end.getColumn(0).getInt64();
        slice_end.reset();
        for (SQLite::Statement* st : {&copy, &clear}) {
            st->reset();
            st->bind(1, from);
            st->bind(2, to);
            st->exec();
        }
        from = to;
    }
}

// Fills the new, empty full-text table from the assets: on every core for a large library (its
// writes come in many statements), else with FTS5's own refill.
void fill_full_text(SQLite::Database& db) {
    const auto rows = db.execAndGet("SELECT COUNT(*) FROM assets").getInt64();
    if (rows == 0) return;
    const char* file = sqlite3_db_filename(db.getHandle(), "main");
    if (rows >= kRowsPerStep && file && *file) {
        try {
            FullTextFiller filler(db, fs::path(file).parent_path(),
                                  {.workers = std::clamp(std::thread::hardware_concurrency(), 2u, 8u)});
            if (filler.feed()) {
                filler.finish();
                return;
            }
        } catch (const std::exception&) {
            // The table was left empty; unless SQLite ended the transaction itself (a full disk,
            // say), the plain refill below fills it.
            if (in_autocommit(db)) throw;
        }
    }
    db.exec("INSERT INTO assets_fts(assets_fts) VALUES('rebuild')");
}

// Creates the colour table and its triggers where any of them is missing, and then fills the
// table from `assets`: rows written while a trigger was missing would be stale.
void ensure_colour_table(SQLite::Database& db) {
    run_step("Failed creating the colour table: {}", [&] {
        const auto present =
            db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('asset_colours', 'trg_asset_colours_ai', "
                          "'trg_asset_colours_ad', 'trg_asset_colours_au')")
                .getInt();
        if (present == 4) return;
        db.exec(std::string(schema::kColourTableBatch));
        db.exec(std::string(schema::kColourTableFill));
    });
}

// Steps 8 to 11 of the first open, in one write transaction: another process opening the
// same new file waits on the busy timeout instead of racing the column additions, and a
// failure leaves the file as it was for the next open to try again.
void set_up_schema(SQLite::Database& db) {
    run_step("Failed to initialize SQLite schema: {}", [&] {
        db.exec(std::string(schema::kNewFilePageSize));
        db.exec(std::string(schema::kJournalModeWal));
    });
    // An upgrade may rewrite a whole library inside this transaction (the full-text table, the
    // text moved out of the asset rows).
    const TemporaryStorageInFiles temp_in_files(db);
    std::optional<SQLite::Transaction> tx;
    run_step("Failed to initialize SQLite schema: {}", [&] {
        tx.emplace(db, SQLite::TransactionBehavior::IMMEDIATE);
        db.exec(std::string(schema::kTableBatch));
    });
    for (const auto& col : schema::kAddedColumns) ensure_column_exists(db, col.table, col.column, col.declaration);
    run_step("Failed creating composite indexes: {}", [&] { db.exec(std::string(schema::kCompositeIndexBatch)); });
    ensure_fts_with_title(db);
    ensure_colour_table(db);
    ensure_catalogue_summaries(db);
    run_step("Failed creating the kept totals: {}", [&] { ensure_kept_totals(db); });
    run_step("Failed to initialize SQLite schema: {}", [&] { tx->commit(); });
}

}  // namespace

void ensure_column_exists(SQLite::Database& db, std::string_view table, std::string_view column,
                          std::string_view declaration) {
    bool present = false;
    try {
        SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?1)");
        info.bind(1, std::string(table));
        while (!present && info.executeStep()) {
            const SQLite::Column name = info.getColumn(0);
            present = name.isText() && name.getString() == column;
        }
    } catch (const SQLite::Exception& e) {
        throw AppError(e.what());
    }
    if (present) return;
    // Identifiers cannot be bound; these come from the schema's own list, and anything else
    // is refused rather than spliced into the statement.
    if (!is_plain_identifier(table) || !is_plain_identifier(column))
        throw AppError(fmt::format("Failed migrating {}.{}: not a plain identifier", table, column));
    try {
        db.exec(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column, declaration));
    } catch (const SQLite::Exception& e) {
        throw AppError(fmt::format("Failed migrating {}.{}: {}", table, column, e.what()));
    }
}

void ensure_fts_with_title(SQLite::Database& db) {
    std::optional<std::string> stored;
    try {
        SQLite::Statement lookup(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'assets_fts'");
        if (lookup.executeStep()) stored = lookup.getColumn(0).getString();
    } catch (const SQLite::Exception& e) {
        throw AppError(e.what());
    }
    // The current table reads its content through the view of the asset rows and their texts.
    if (stored && stored->find("'asset_search_source'") != std::string::npos) return;
    run_step("Failed upgrading assets_fts schema: {}", [&] {
        // Dropping the table and refilling it must not be seen half done.
        std::optional<SQLite::Transaction> tx;
        if (in_autocommit(db)) tx.emplace(db, SQLite::TransactionBehavior::IMMEDIATE);
        {
            // The old table's pages are freed without being overwritten first: the same terms go
            // straight back into them. Zeroing gigabytes of pages would write them twice, and
            // inside this transaction keep their old content in memory until the drop ends.
            const FreedPagesKept kept(db);
            db.exec(std::string(schema::kTextTableBatch));
        }
        move_texts_beside_the_rows(db);
        db.exec(std::string(schema::kFullTextBatch));
        fill_full_text(db);
        if (tx) tx->commit();
    });
}

namespace {

// The media backfill's index of an older index file was made with an earlier wording of its
// condition, which the backfill's walk no longer names: made again with the current one.
void drop_outdated_media_backfill_index(SQLite::Database& db) {
    std::optional<std::string> stored;
    {
        SQLite::Statement lookup(
            db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'idx_assets_media_backfill'");
        if (lookup.executeStep()) stored = lookup.getColumn(0).getString();
    }
    if (stored && !stored->ends_with("WHERE " + schema::media_backfill_condition()))
        db.exec("DROP INDEX idx_assets_media_backfill");
}

}  // namespace

void ensure_catalogue_summaries(SQLite::Database& db) {
    run_step("Failed creating catalogue summaries: {}", [&] {
        std::optional<SQLite::Transaction> tx;
        if (in_autocommit(db)) tx.emplace(db, SQLite::TransactionBehavior::IMMEDIATE);
        db.exec(std::string(schema::kCatalogueIndexBatch));
        drop_outdated_media_backfill_index(db);
        db.exec(schema::backfill_index_batch());
        const bool present =
            db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'lineage_families'")
                .getInt() != 0;
        if (!present) {
            db.exec(std::string(schema::kLineageFamilyTable));
            db.exec(schema::lineage_family_fill());
        }
        db.exec(std::string(schema::kLineageFamilyOrderIndex));
        db.exec(schema::lineage_family_triggers());
        if (tx) tx->commit();
    });
}

void backfill_precomputed_colors(SQLite::Database& db) noexcept {
    struct Row {
        std::string id;
        std::string hex;
    };
    try {
        // A rowid cursor visits every matching row once per set-up; rows whose colour never
        // parses still match afterwards and must not hide the ones behind them.
        SQLite::Statement select(db, schema::colour_backfill_select());
        SQLite::Statement set_all(db, "UPDATE assets SET color_family = ?1, ok_l = ?2, ok_a = ?3, ok_b = ?4 WHERE id = ?5");
        SQLite::Statement set_family(db, "UPDATE assets SET color_family = ?1 WHERE id = ?2");
        std::int64_t cursor = std::numeric_limits<std::int64_t>::min();
        for (;;) {
            std::vector<Row> rows;
            int seen = 0;
            select.reset();
            select.bind(1, cursor);
            select.bind(2, kBackfillBatch);
            while (select.executeStep()) {
                ++seen;
                cursor = select.getColumn(0).getInt64();
                const SQLite::Column id = select.getColumn(1);
                const SQLite::Column hex = select.getColumn(2);
                if (id.isText() && hex.isText()) rows.push_back({id.getString(), hex.getString()});
            }
            select.reset();
            if (!rows.empty()) {
                SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
                for (const Row& row : rows) {
                    const std::string family(automation::classify_hex_color_family(row.hex));
                    try {
                        if (auto rgb = query_dsl::parse_hex_rgb(row.hex)) {
                            const auto lab = query_dsl::srgb_to_oklab(rgb->r, rgb->g, rgb->b);
                            set_all.reset();
                            set_all.bind(1, family);
                            set_all.bind(2, static_cast<double>(lab.l));
                            set_all.bind(3, static_cast<double>(lab.a));
                            set_all.bind(4, static_cast<double>(lab.b));
                            set_all.bind(5, row.id);
                            set_all.exec();
                        } else {
                            set_family.reset();
                            set_family.bind(1, family);
                            set_family.bind(2, row.id);
                            set_family.exec();
                        }
                    } catch (const SQLite::Exception&) {
                        // One row that cannot be written does not stop the others.
                    }
                }
                tx.commit();
            }
            if (seen < kBackfillBatch) break;
        }
    } catch (const std::exception&) {
        // Best effort: the columns are filled again at the next set-up.
    }
}

void backfill_legacy_multimodal_columns(SQLite::Database& db) noexcept {
    struct Row {
        std::string id;
        std::string name;
        std::string chosen;
    };
    try {
        // Rows whose kind may still change stay selected after the update, so the walk covers
        // them once per set-up. Rows of a settled kind with a file name are left out: the
        // inference gives them their stored kind again.
        SQLite::Statement select(db, schema::media_backfill_select());
        SQLite::Statement update(db, "UPDATE assets SET file_name = ?1, media_type = ?2 WHERE id = ?3");
        std::int64_t cursor = std::numeric_limits<std::int64_t>::min();
        for (;;) {
            std::vector<Row> changes;
            int seen = 0;
            select.reset();
            select.bind(1, cursor);
            select.bind(2, kBackfillBatch);
            while (select.executeStep()) {
                ++seen;
                cursor = select.getColumn(0).getInt64();
                const SQLite::Column id = select.getColumn(1);
                const SQLite::Column path = select.getColumn(2);
                const SQLite::Column mime = select.getColumn(3);
                const SQLite::Column file_name = select.getColumn(4);
                const SQLite::Column media_type = select.getColumn(5);
                if (!id.isText() || !path.isText() || !mime.isText()) continue;
                if (!(file_name.isNull() || file_name.isText()) || !(media_type.isNull() || media_type.isText()))
                    continue;

                std::string name;
                if (file_name.isText()) {
                    name = file_name.getString();
                } else {
                    const std::string stored = path.getString();
                    const auto slash = stored.find_last_of("/\\");
                    name = slash == std::string::npos ? stored : stored.substr(slash + 1);
                }
                const std::string mime_type = mime.getString();
                const std::string_view inferred =
                    media_multimodal::infer_media_type_from_hints(std::string_view(mime_type), std::string_view(name));
                const std::string current = media_type.isText() ? std::string(text::trim(media_type.getString())) : "";
                const bool specific = inferred == "diagram" || inferred == "archive" || inferred == "model3d" ||
                                      inferred == "subtitle" || inferred == "spreadsheet";
                const std::string chosen = specific || current.empty() || current == "image" ? std::string(inferred)
                                                                                             : current;
                if (file_name.isNull() || chosen != current) changes.push_back({id.getString(), name, chosen});
            }
            select.reset();
            if (!changes.empty()) {
                SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
                for (const Row& row : changes) {
                    try {
                        update.reset();
                        update.bind(1, row.name);
                        update.bind(2, row.chosen);
                        update.bind(3, row.id);
                        update.exec();
                    } catch (const SQLite::Exception&) {
                        // One row that cannot be written does not stop the others.
                    }
                }
                tx.commit();
            }
            if (seen < kBackfillBatch) break;
        }
    } catch (const std::exception&) {
        // Best effort: the rows are looked at again at the next set-up.
    }
}

namespace {

// The folders of the cache and the legacy move: what every open does before it connects.
fs::path prepare_index_path(const fs::path& vault_root) {
    const fs::path cache_dir = local_cache_dir(vault_root);
    create_dir(cache_dir, "Failed to create local cache dir: {}");
    create_dir(cache_dir / "thumbs", "Failed to create thumbs dir: {}");
    const fs::path db_path = cache_dir / "index.db";
    move_legacy_cache(vault_root, cache_dir, db_path);
    return db_path;
}

SQLite::Database connect(const fs::path& db_path);

}  // namespace

SQLite::Database open_vault_db(const fs::path& vault_root) { return connect(prepare_index_path(vault_root)); }

TemporaryStorageInFiles::TemporaryStorageInFiles(SQLite::Database& db) : db_(db) {
    run_step("Failed setting SQLite pragmas: {}", [&] {
        // Changing the setting discards the connection's temporary tables and triggers; with
        // any of them it stays as it is.
        if (db_.execAndGet("SELECT COUNT(*) FROM temp.sqlite_master").getInt() != 0) return;
        db_.exec("PRAGMA temp_store = FILE");
        switched_ = true;
    });
}

TemporaryStorageInFiles::~TemporaryStorageInFiles() {
    if (!switched_) return;
    try {
        db_.exec("PRAGMA temp_store = MEMORY");
    } catch (const SQLite::Exception&) {
        // temporary tables of later queries go to files then; nothing stored depends on it
    }
}

namespace {

SQLite::Database connect(const fs::path& db_path) {
    const bool had_data = has_data(db_path);
    std::optional<SQLite::Database> db;
    if (contains_nul(db_path)) throw AppError("Failed to open SQLite index.db: path contains a NUL byte");
    run_step("Failed to open SQLite index.db: {}", [&] { db.emplace(sqlite_path_text(db_path), kOpenFlags); });
    make_index_private(db_path);
    run_step("Failed setting SQLite pragmas: {}", [&] { db->exec(kConnectionPragmas); });

    const std::string key = db_path.native();
    InitializedDbSet& set = initialized_db_set();
    {
        std::lock_guard lock(set.mu);
        if (had_data && set.paths.contains(key)) return std::move(*db);
        // A file deleted or emptied while the process runs is set up again.
        if (!had_data) set.paths.erase(key);
    }

    // Only one thread of the process sets up a given file; the others wait here and then
    // find it done.
    PathLock first_open(db_path);
    if (has_data(db_path)) {
        std::lock_guard lock(set.mu);
        if (set.paths.contains(key)) return std::move(*db);
    }
    set_up_schema(*db);
    backfill_precomputed_colors(*db);
    backfill_legacy_multimodal_columns(*db);
    {
        std::lock_guard lock(set.mu);
        set.paths.insert(key);
    }
    return std::move(*db);
}

// Enough for the calls a screen makes at once (the overview, a page, the media route's lookups);
// each idle connection keeps up to its page cache (32,000 KiB) resident. Never destroyed: a
// lease may end on a thread still running while the process exits.
ConnectionKeeper& index_connections() {
    static auto* keeper = new ConnectionKeeper(
        4, [](const std::string& path) { return std::make_unique<SQLite::Database>(connect(fs::path(path))); });
    return *keeper;
}

}  // namespace

PooledDb lease_vault_db(const fs::path& vault_root) {
    return index_connections().lend(prepare_index_path(vault_root).native());
}

void close_idle_connections() noexcept { index_connections().clear(); }

}  // namespace brevonix::db
