#include "vault/intent_recovery.h"

#include <SQLiteCpp/Transaction.h>

#include "catalogue/intent_journal.h"
#include "catalogue/sidecar_sync.h"
#include "db/vault_log.h"
#include "vault/deletion.h"

namespace brevonix::vault {

namespace {

// Forward: the commit is known and the index holds the change's whole new state for the
// parts named, so every named sidecar is written from its row (a row or sidecar that is gone
// has nothing to finish).
bool finish_forward(const std::filesystem::path& vault_root, SQLite::Database& db, const IntentRecord& record) {
    bool all = true;
    for (const auto& a : record.assets) {
        if (!a.organization && !a.lineage && !a.prompts) continue;
        try {
            (void)write_sidecar_from_row(vault_root, db, a.id,
                                         {.organization = a.organization, .lineage = a.lineage, .prompts = a.prompts});
        } catch (const std::exception&) {
            all = false;
        }
    }
    return all;
}

// Back: the named rows read their sidecars again, in one transaction (their prompts too where
// the change rewrote them).
void finish_back(const std::filesystem::path& vault_root, SQLite::Database& db, const IntentRecord& record) {
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    for (const auto& a : record.assets) (void)read_row_back_from_sidecar(vault_root, db, a.id, a.prompts);
    tx.commit();
}

}  // namespace

IntentRecovery finish_left_intents(const std::filesystem::path& vault_root, SQLite::Database& db) noexcept {
    IntentRecovery out;
    std::vector<LeftIntent> left;
    try {
        left = list_left_intents(vault_root);
    } catch (const std::exception&) {
        return out;
    }
    for (const auto& l : left) {
        if (!l.record) {
            remove_intent_file(l.path);  // written atomically, so never torn: not one of ours
            continue;
        }
        const IntentRecord& r = *l.record;
        bool finished = false;
        bool forward = false;
        std::string failure = "a file could not be written";
        try {
            if (r.kind == kIntentDeletion) {
                finished = finish_deletion_intent(vault_root, db, r);
            } else if (r.kind == kIntentSidecars && r.committed && r.forward) {
                forward = true;
                finished = finish_forward(vault_root, db, r);
            } else if (r.kind == kIntentSidecars) {
                finish_back(vault_root, db, r);
                finished = true;
            }
        } catch (const std::exception& e) {
            finished = false;
            failure = e.what();
        }
        if (!finished) {
            ++out.kept;
            append_to_vault_log(vault_root, "intents",
                                {l.path.filename().string() + " kept for the next start: " + failure});
            continue;
        }
        remove_intent_file(l.path);
        ++(r.kind == kIntentDeletion ? out.deletions : forward ? out.forward : out.back);
    }
    return out;
}

}  // namespace brevonix::vault
