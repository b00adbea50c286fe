#include "rpc/media_lookup.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "db/cache_dir.h"
#include "db/connection_keeper.h"
#include "db/open.h"
#include "rpc/file_change_signal.h"

namespace brevonix::rpc {

namespace fs = std::filesystem;

namespace {

// Idle connections kept over all indexes: one for each request thread of the server at
// least, so that a busy gallery never opens new ones.
constexpr std::size_t kMaxIdleReaders = 24;
// Rows remembered by one connection; past that it starts afresh.
constexpr std::size_t kRowsPerReader = 1024;

std::string stat_stamp(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "-";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

const char* env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

constexpr const char* kPathEnv[] = {"BREVONIX_HOME", "XDG_CACHE_HOME", "HOME"};

// What the index's path was worked out from at a thread's last full check.
struct PathInputs {
    std::string vault;
    std::string env[std::size(kPathEnv)];

    bool same(const fs::path& vault_root) const {
        if (vault != vault_root.native()) return false;
        for (std::size_t i = 0; i < std::size(kPathEnv); ++i)
            if (env[i] != env_or_empty(kPathEnv[i])) return false;
        return true;
    }
    void take(const fs::path& vault_root) {
        vault = vault_root.native();
        for (std::size_t i = 0; i < std::size(kPathEnv); ++i) env[i] = env_or_empty(kPathEnv[i]);
    }
};

// The index file's path follows the vault's manifest and the environment; working it out
// reads the manifest, so each thread keeps its answer while neither changed.
std::string index_path(const fs::path& vault_root) {
    thread_local std::string kept_key, kept_path;
    std::string key = vault_root.native();
    for (const char* name : kPathEnv) {
        key += '\0';
        key += env_or_empty(name);
    }
    key += '\0';
    key += stat_stamp(vault_root / "vault.json");
    if (key == kept_key) return kept_path;
    std::string path = db::db_file_path(vault_root).native();
    kept_key = std::move(key);
    kept_path = path;
    return path;
}

struct Reader {
    std::string db_path;
    std::string file_id;
    std::unique_ptr<SQLite::Database> db;
    std::unique_ptr<SQLite::Statement> version;
    std::unique_ptr<SQLite::Statement> select;
    long long data_version = -1;
    std::unordered_map<std::string, MediaRow> rows;
    // The count of file changes before this reader's last full check, on the signal of the
    // thread that made it (only that thread's own reader is ever compared with it), and what
    // its index's path came from: while both hold, nothing was written to the index or the
    // manifest since, and the remembered rows and the path are still right.
    std::optional<std::uint64_t> checked_at;
    PathInputs inputs;
};

struct ReaderPool {
    std::mutex mu;
    std::vector<std::unique_ptr<Reader>> idle;  // least recently returned first
    // Raised by close_media_readers: a thread's own reader from before is closed at its next use.
    std::atomic<std::uint64_t> generation{0};
};

// The reader a request thread used last stays with it, so it takes no lock to find one.
struct OwnReader {
    std::unique_ptr<Reader> reader;
    std::uint64_t generation = 0;
};
thread_local OwnReader own_reader;

ReaderPool& pool() {
    // Never destroyed: a request thread may still give a reader back while the process exits.
    static auto* p = new ReaderPool;
    return *p;
}

std::unique_ptr<Reader> take_idle(const std::string& db_path, const std::string& file_id) {
    std::vector<std::unique_ptr<Reader>> stale;
    std::unique_ptr<Reader> found;
    {
        std::lock_guard lock(pool().mu);
        auto& idle = pool().idle;
        for (auto it = idle.end(); it != idle.begin();) {
            --it;
            if ((*it)->db_path != db_path) continue;
            if ((*it)->file_id != file_id) {
                // The path names another file now (an index made afresh): this one is done.
                stale.push_back(std::move(*it));
                it = idle.erase(it);
                continue;
            }
            found = std::move(*it);
            idle.erase(it);
            break;
        }
    }
    return found;  // `stale` closes outside the lock
}

void give_back(std::unique_ptr<Reader> reader) {
    std::unique_ptr<Reader> oldest;
    std::lock_guard lock(pool().mu);
    auto& idle = pool().idle;
    if (idle.size() >= kMaxIdleReaders) {
        oldest = std::move(idle.front());
        idle.erase(idle.begin());
    }
    idle.push_back(std::move(reader));
}

std::unique_ptr<Reader> open_reader(const fs::path& vault_root, const std::string& db_path) {
    auto r = std::make_unique<Reader>();
    r->db_path = db_path;
    // The ordinary opener: folders, an older layout moved, the schema set up at the first open.
    r->db = std::make_unique<SQLite::Database>(db::open_vault_db(vault_root));
    // A busy index is read by the route's ordinary path, which waits for it.
    r->db->setBusyTimeout(0);
    r->file_id = db::file_identity(db_path);
    r->version = std::make_unique<SQLite::Statement>(*r->db, "PRAGMA data_version");
    r->select = std::make_unique<SQLite::Statement>(
        *r->db, "SELECT file_rel_path, mime_type, COALESCE(sha256, '') FROM assets WHERE id = ?1");
    return r;
}

// The row, remembered or read; with `check_version`, the remembered rows are dropped first when
// the index changed since they were read.
std::optional<MediaRow> read_row(Reader& r, const std::string& asset_id, bool check_version) {
    if (check_version) {
        r.version->reset();
        if (!r.version->executeStep()) return std::nullopt;
        const long long version = r.version->getColumn(0).getInt64();
        r.version->reset();
        if (version != r.data_version) {
            r.rows.clear();
            r.data_version = version;
        }
    }
    if (auto it = r.rows.find(asset_id); it != r.rows.end()) return it->second;

    r.select->reset();
    r.select->clearBindings();
    r.select->bind(1, asset_id);
    if (!r.select->executeStep()) {
        r.select->reset();
        return std::nullopt;
    }
    MediaRow row{r.select->getColumn(0).getString(), r.select->getColumn(1).getString(),
                 r.select->getColumn(2).getString()};
    r.select->reset();
    if (r.rows.size() >= kRowsPerReader) r.rows.clear();
    r.rows.emplace(asset_id, row);
    return row;
}

// The thread's own reader, when no file it depends on changed since its last full check: the
// index's path, the file behind it and its rows are then as they were, without a look at any.
Reader* unchanged_own_reader(const fs::path& vault_root, std::optional<std::uint64_t> changes) {
    Reader* r = own_reader.reader.get();
    if (!r || !changes || r->checked_at != changes) return nullptr;
    if (own_reader.generation != pool().generation.load(std::memory_order_acquire)) return nullptr;
    return r->inputs.same(vault_root) ? r : nullptr;
}

}  // namespace

std::optional<MediaRow> find_media_row(const fs::path& vault_root, const std::string& asset_id, bool may_open) {
    try {
        // Only request threads (which may not open) take the quick way, so only they watch:
        // a pool thread's queue would fill with events nobody reads.
        FileChangeSignal* signal = may_open ? nullptr : &FileChangeSignal::of_this_thread();
        if (signal) {
            if (Reader* r = unchanged_own_reader(vault_root, signal->count())) {
                try {
                    return read_row(*r, asset_id, false);
                } catch (const std::exception&) {
                    own_reader.reader.reset();
                    return std::nullopt;
                }
            }
        }
        // The full check. The folders are watched before the count is taken and the files
        // are looked at after, so a change at any point raises the count past `changes`.
        const bool watching = signal && signal->watch(vault_root, "vault.json");
        const std::string db_path = index_path(vault_root);
        const bool watching_index = watching && signal->watch(fs::path(db_path).parent_path(), "index.db");
        const auto changes = watching_index ? signal->count() : std::nullopt;
        const std::string file_id = db::file_identity(db_path);
        if (file_id.empty()) return std::nullopt;  // no index yet: the ordinary path sets one up
        std::unique_ptr<Reader> reader;
        const std::uint64_t generation = pool().generation.load(std::memory_order_acquire);
        if (own_reader.reader && own_reader.generation == generation && own_reader.reader->db_path == db_path &&
            own_reader.reader->file_id == file_id) {
            reader = std::move(own_reader.reader);
        } else if (own_reader.reader) {
            // Kept for another index, or from before the readers were closed.
            if (own_reader.generation == generation) give_back(std::move(own_reader.reader));
            own_reader.reader.reset();
        }
        if (!reader) reader = take_idle(db_path, file_id);
        if (!reader) {
            if (!may_open) return std::nullopt;
            reader = open_reader(vault_root, db_path);
            if (reader->file_id != file_id) return std::nullopt;
        }
        std::optional<MediaRow> row;
        try {
            row = read_row(*reader, asset_id, true);
        } catch (const std::exception&) {
            return std::nullopt;  // the reader is dropped with whatever state it was left in
        }
        reader->checked_at = changes;
        reader->inputs.take(vault_root);
        // Threads that may open a connection (the blocking pool) hand theirs on to the pool,
        // where the request threads, which may not, find them.
        if (may_open)
            give_back(std::move(reader));
        else
            own_reader = {std::move(reader), generation};
        return row;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void close_media_readers() noexcept {
    std::vector<std::unique_ptr<Reader>> all;
    {
        std::lock_guard lock(pool().mu);
        all.swap(pool().idle);
        pool().generation.fetch_add(1, std::memory_order_acq_rel);
    }
    own_reader.reader.reset();
}

UniqueFd open_below_vault(const fs::path& vault_root, std::string_view rel_path) {
    if (rel_path.empty() || rel_path.find('\0') != std::string_view::npos) return {};
    const fs::path rel = fs::path(std::string(rel_path)).lexically_normal();
    if (rel.empty() || rel == "." || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return {};
    for (const auto& part : rel)
        if (part == "..") return {};
    UniqueFd root(::open(vault_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) return {};
    open_how how{};
    // Without O_NONBLOCK a named pipe in the vault would hold the opening thread.
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, root.get(), rel.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd < 0 ? -1 : static_cast<int>(fd));
}

}  // namespace brevonix::rpc
