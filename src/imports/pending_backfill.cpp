/*
 * Keeps the list of awaited chat images in one JSON file and lets an import, a clear and a pruning
 * read share it. The public functions that open the file take its lock first and then go through
 * two private helpers that do no locking themselves. A read can shrink the file, since items
 * already in the index are dropped and the rest is written back. An import hands over only its
 * changes, which are merged into whatever the file holds at that moment.
 */
#include "imports/pending_backfill.h"

#include <SQLiteCpp/Statement.h>

#include <map>
#include <memory>
#include <mutex>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/io_error.h"
#include "db/cache_dir.h"

namespace brevonix::chatgpt_export {

namespace fs = std::filesystem;

namespace {

// Far beyond any real queue; a larger file is no store of ours.
constexpr std::uint64_t kMaxPendingBackfillBytes = std::uint64_t{64} << 20;

// One lock per store file, for the life of the process: the import's final write, a clear and
// a pruning read of one vault never interleave.
std::mutex& pending_backfill_lock(const fs::path& file) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard guard(registry_mutex);
    // The key is the normalised path text, so "v/./x" and "v/x" share one lock. Entries are never
    // erased, so the returned reference stays valid after the registry guard is released.
    auto& slot = locks[file.lexically_normal().string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

enum class PendingStoreFile { missing, unreadable, read };

// The caller must hold the file's lock and pass an empty store, because a failed read leaves `out`
// as it was.
PendingStoreFile read_pending_store_file(const fs::path& file, PendingBackfillStore& out) {
    std::string bytes;
    try {
        bytes = read_file_bytes(file, kMaxPendingBackfillBytes);
    } catch (const IoError& e) {
        // Only ENOENT counts as missing; another error, such as a refused permission, means
        // something may be there that must not be taken for an empty list.
        return e.error_number() == ENOENT ? PendingStoreFile::missing : PendingStoreFile::unreadable;
    }
    try {
        out = codec::parse<PendingBackfillStore>(bytes);
        return PendingStoreFile::read;
    } catch (const codec::DecodeError&) {
        out = PendingBackfillStore{};
        return PendingStoreFile::unreadable;
    }
}

void write_pending_store_file(const fs::path& file, const PendingBackfillStore& store) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);  // the write below reports what fails
    media::write_atomic_impl(file, codec::pretty(store), false);
}

}  // namespace

fs::path pending_backfill_path(const fs::path& vault_root) { return db::local_cache_dir(vault_root) / "pending_backfill.json"; }

std::unordered_set<std::string> load_existing_chatgpt_file_ids(SQLite::Database& db) {
    std::unordered_set<std::string> ids;
    try {
        SQLite::Statement st(db, "SELECT external_file_id FROM assets WHERE provider = 'chatgpt' AND external_file_id IS NOT NULL");
        while (st.executeStep()) {
            // A row whose value cannot be read is skipped alone. An error while stepping ends the
            // scan with the ids found so far, which makes a prune drop fewer items, never wrong
            // ones.
            try {
                std::string id = st.getColumn(0).getString();
                if (!id.empty()) ids.insert(std::move(id));
            } catch (const SQLite::Exception&) {
            }
        }
    } catch (const SQLite::Exception&) {
    }
    return ids;
}

PendingBackfillStore read_pending_backfill(const fs::path& vault_root, SQLite::Database* db) {
    const fs::path file = pending_backfill_path(vault_root);
    std::lock_guard guard(pending_backfill_lock(file));
    PendingBackfillStore store;
    // An unreadable file yields the empty store here and is not rewritten, so its content stays in
    // place for the next import to set aside.
    if (read_pending_store_file(file, store) != PendingStoreFile::read || !db) return store;
    const auto known = load_existing_chatgpt_file_ids(*db);
    if (known.empty()) return store;
    const std::size_t before = store.items.size();
    std::erase_if(store.items, [&](const PendingBackfillItem& item) { return known.contains(item.external_file_id); });
    if (store.items.size() != before) {
        try {
            write_pending_store_file(file, store);
        } catch (const std::exception&) {
            // The answer still leaves them out; the next read tries the write again.
        }
    }
    return store;
}

void write_pending_backfill(const fs::path& vault_root, const PendingBackfillStore& store) {
    const fs::path file = pending_backfill_path(vault_root);
    std::lock_guard guard(pending_backfill_lock(file));
    write_pending_store_file(file, store);
}

void clear_pending_backfill(const fs::path& vault_root) {
    // Takes no lock here: the call below locks the same non-recursive mutex, and holding it
    // already would deadlock.
    write_pending_backfill(vault_root, PendingBackfillStore{{}, vault::now_ms()});
}

PendingBackfillStore apply_pending_backfill_delta(const fs::path& vault_root, const PendingBackfillDelta& delta,
                                                  std::int64_t now) {
    const fs::path file = pending_backfill_path(vault_root);
    // Held from the read to the write, so no other change to the store can fall between them and
    // be lost.
    std::lock_guard guard(pending_backfill_lock(file));
    PendingBackfillStore store;
    // A file that is there but is no store is kept aside rather than replaced unseen.
    if (read_pending_store_file(file, store) == PendingStoreFile::unreadable) (void)media::set_aside_rejected(file);
    std::erase_if(store.items, [&](const PendingBackfillItem& item) { return delta.removed.contains(item.external_file_id); });
    std::unordered_set<std::string> listed;
    for (const auto& item : store.items) listed.insert(item.external_file_id);
    // With A and B stored, B, C and D added, and A and D removed, the result is B and C: A was
    // erased above, B is already listed and D was received. The insert into `listed` also stops an
    // id that occurs twice in `added`.
    for (const auto& item : delta.added)
        if (!delta.removed.contains(item.external_file_id) && listed.insert(item.external_file_id).second)
            store.items.push_back(item);
    store.updated_at = now;
    write_pending_store_file(file, store);
    return store;
}

}  // namespace brevonix::chatgpt_export
