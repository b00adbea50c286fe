#pragma once
// The images a chat export named but did not contain: `pending_backfill.json` in the vault's
// cache folder lists them with enough identity (conversation, message, file id) for the paired
// browser extension to fetch them from the chat service later. The import adds to it, a later
// export that supplies an image removes it, every read with an index connection drops the ones
// the vault has meanwhile received, and a clear empties it.
//
// Every read-modify-write of one vault's store runs under that vault's lock, and the import
// applies what it changed to the file as it then stands: a clear or a prune made while an
// import runs is kept.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::chatgpt_export {

struct PendingBackfillItem {
    static constexpr std::string_view kRecordName = "PendingBackfillItem";
    std::string provider;
    std::string external_conv_id;
    std::optional<std::string> conversation_title;
    std::string external_file_id;
    std::optional<std::string> external_msg_id;
    std::int64_t source_created_at = 0;
    std::optional<std::string> user_prompt;

    template <class F>
    void fields(F& f) {
        f.req("provider", provider);
        f.req("external_conv_id", external_conv_id);
        f.opt("conversation_title", conversation_title);
        f.req("external_file_id", external_file_id);
        f.opt("external_msg_id", external_msg_id);
        f.req("source_created_at", source_created_at);
        f.opt("user_prompt", user_prompt);
    }
    bool operator==(const PendingBackfillItem&) const = default;
};

struct PendingBackfillStore {
    static constexpr std::string_view kRecordName = "PendingBackfillStore";
    std::vector<PendingBackfillItem> items;
    std::int64_t updated_at = 0;

    template <class F>
    void fields(F& f) {
        f.req("items", items);
        f.req("updated_at", updated_at);
    }
    bool operator==(const PendingBackfillStore&) const = default;
};

// `pending_backfill.json` in the vault's cache folder.
std::filesystem::path pending_backfill_path(const std::filesystem::path& vault_root);

// The export file ids the vault's index holds (provider "chatgpt", non-empty); empty when the
// statement cannot be prepared.
std::unordered_set<std::string> load_existing_chatgpt_file_ids(SQLite::Database& db);

// The store; the empty one (no items, `updated_at` 0) when the file is missing, unreadable or
// not a complete store. With a connection, items whose file id the vault already holds are
// dropped, and the file is rewritten when any was (its `updated_at` kept; a failed write is
// ignored). Never fails.
PendingBackfillStore read_pending_backfill(const std::filesystem::path& vault_root, SQLite::Database* db);

// Replaces the file (two-space indented JSON, atomically). Throws IoError with the system's text.
void write_pending_backfill(const std::filesystem::path& vault_root, const PendingBackfillStore& store);

// An empty store stamped now. Throws IoError with the system's text.
void clear_pending_backfill(const std::filesystem::path& vault_root);

// What one import changed in its copy of the store: the items it added and the file ids whose
// images it received.
struct PendingBackfillDelta {
    std::vector<PendingBackfillItem> added;
    std::unordered_set<std::string> removed;
};

// Applies the delta to the store as the file holds it now (items received dropped, items added
// unless already listed), stamps it `now` and writes it; returns the store written. Throws
// IoError when the write fails.
PendingBackfillStore apply_pending_backfill_delta(const std::filesystem::path& vault_root, const PendingBackfillDelta& delta,
                                                  std::int64_t now);

}  // namespace brevonix::chatgpt_export
