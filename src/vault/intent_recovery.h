#pragma once
// Finishing the intent records that changes cut off by a crash left behind (see
// catalogue/intent_journal.h for the record and the two directions).
#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <filesystem>

namespace brevonix::vault {

struct IntentRecovery {
    std::size_t forward = 0;  // records finished by completing their file writes from the index
    std::size_t back = 0;     // records finished by reading the index rows back from the sidecars
    std::size_t deletions = 0;  // permanent deletions finished (see finish_deletion_intent)
    std::size_t kept = 0;     // records that could not be finished now (a file or the index failed)
};

// Finishes every record no change of this process is working on, oldest first, and removes
// it. Sidecar changes: forward when the record is committed and allows it, back otherwise.
// Deletions: see finish_deletion_intent. A record that does not parse is removed; one that
// fails stays for the next start and is noted in the vault's log. Called when a vault is opened and before a health check;
// never throws.
IntentRecovery finish_left_intents(const std::filesystem::path& vault_root, SQLite::Database& db) noexcept;

}  // namespace brevonix::vault
