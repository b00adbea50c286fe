#pragma once
// The two halves of every catalogue change: the index rows, in one immediate transaction,
// then the `meta.json` sidecars of the assets concerned. The sidecars are the truth a
// rebuild restores, so a sidecar that cannot be written after the index committed is
// retried and then reported, never dropped in silence. Every change that writes sidecars
// after an index commit goes through commit_catalogue_change, which keeps an intent record
// (catalogue/intent_journal.h) while the two halves disagree, so that a change cut off by a
// crash is finished at the next start.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/intent_journal.h"
#include "common/errors.h"
#include "db/sql_row.h"
#include "db/statement_cache.h"
#include "models/asset_meta.h"
#include "models/undo_history.h"

namespace brevonix::vault {

// The index committed but the sidecars of these assets could not be rewritten. The change
// stands, so it carries the change's undo entry (when it has one) for the caller to push.
class SidecarWriteError : public AppError {
public:
    SidecarWriteError(std::vector<std::string> asset_ids, const std::string& first_error);
    const std::vector<std::string>& asset_ids() const noexcept { return asset_ids_; }
    std::optional<UndoEntry> entry;

private:
    std::vector<std::string> asset_ids_;
};

// A write transaction that begins with BEGIN IMMEDIATE on a connection in autocommit mode,
// and joins the caller's transaction otherwise (then the caller commits or rolls back).
class IndexWrite {
public:
    explicit IndexWrite(SQLite::Database& db);
    void commit();
    // False when the write joined the caller's transaction (the caller commits).
    bool owns_transaction() const noexcept { return tx_.has_value(); }

private:
    std::optional<SQLite::Transaction> tx_;
};

// A savepoint around one part of a larger write: a part that fails is undone alone and the
// others go on.
class IndexSavepoint {
public:
    explicit IndexSavepoint(SQLite::Database& db);
    ~IndexSavepoint();
    IndexSavepoint(const IndexSavepoint&) = delete;
    IndexSavepoint& operator=(const IndexSavepoint&) = delete;
    void release();

private:
    SQLite::Database& db_;
    bool done_ = false;
};

// Sidecar rewrites waiting for the commit of one catalogue change, applied in the order
// they were added.
class SidecarWrites {
public:
    using Edit = std::function<void(models::VaultAssetMetaV1&)>;

    explicit SidecarWrites(std::filesystem::path vault_root) : root_(std::move(vault_root)) {}

    // Applies `edit` to the sidecar beside the asset's stored file.
    void edit(const std::string& asset_id, const std::string& file_rel_path, Edit edit);
    // The same for an edit of the prompt block, which the index holds as the edit leaves it:
    // the intent record names the prompts, so a cut change finishes them too.
    void edit_prompts(const std::string& asset_id, const std::string& file_rel_path, Edit edit);
    // Copies the asset's lineage fields as the index holds them when the writes run.
    void lineage(const std::string& asset_id, std::int64_t now);

    // The queued rewrites' sidecars carry state the index does not hold: a change cut off
    // after its commit is finished from the sidecars rather than by completing the writes.
    void finish_back_when_cut() noexcept { forward_ = false; }
    bool forward() const noexcept { return forward_; }
    // The assets the queued rewrites concern, for the change's intent record.
    std::vector<IntentAsset> intent_assets() const;

    std::size_t size() const noexcept { return pending_.size(); }
    // Forgets the rewrites queued after the first `count` (their index part was undone).
    void truncate(std::size_t count) {
        if (count < pending_.size()) pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(count), pending_.end());
    }

    // Runs every pending rewrite (the edits of one sidecar together, different sidecars side
    // by side), each retried a few times on a read or write failure. A
    // sidecar that does not exist or does not parse is left alone (there is nothing sound to
    // write into); any other failure is collected. Throws SidecarWriteError naming the
    // assets whose sidecars stay behind the index.
    void flush(SQLite::Database& db);

private:
    // One sidecar's read-modify-write with its retries; the error text when it failed.
    std::optional<std::string> rewrite(const std::string& file_rel_path, const std::vector<Edit>& edits) const;

    struct Pending {
        std::string asset_id;
        std::optional<std::string> file_rel_path;  // none: a lineage copy
        Edit edit;
        std::int64_t now = 0;
        bool prompts = false;  // the edit changes the prompt block, not the organisation
    };
    std::filesystem::path root_;
    std::vector<Pending> pending_;
    bool forward_ = true;
};

// Runs `change` inside one index write and commits it, then flushes the sidecar rewrites it
// queued. What `change` returns is the result; a SidecarWriteError after the commit carries
// `entry_of(result)` so that the change stays undoable. For connections outside any
// transaction: one that nests in a caller's transaction uses the `_in` forms instead, whose
// sidecars wait for the caller's commit.
template <class Change, class EntryOf>
auto commit_catalogue_change(const std::filesystem::path& vault_root, SQLite::Database& db, Change&& change,
                             EntryOf&& entry_of) {
    SidecarWrites sidecars(vault_root);
    std::optional<Intent> intent;
    auto result = db::sqlite_errors_as_app_errors([&] {
        // A change writes the same few statements for each of its assets (a batch edit's
        // hundreds): each is prepared once, since preparing a write to `assets` compiles every
        // trigger on the table.
        db::StatementCache statements(db);
        const db::StatementCacheScope prepared(&statements);
        IndexWrite tx(db);
        auto r = change(sidecars);
        // Written before the commit, so that no commit can stand without its record. A change
        // inside the caller's transaction is never marked committed: finished back if cut.
        if (sidecars.size() > 0) intent.emplace(vault_root, kIntentSidecars, sidecars.intent_assets(), sidecars.forward());
        tx.commit();
        if (intent && tx.owns_transaction()) intent->committed();
        return r;
    });
    try {
        sidecars.flush(db);
    } catch (SidecarWriteError& e) {
        // The record stays: the next start or health check completes the writes.
        e.entry = entry_of(result);
        throw;
    }
    if (intent) intent->done();
    return result;
}

}  // namespace brevonix::vault
