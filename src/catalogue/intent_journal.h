#pragma once
// The intent journal: every change that commits index rows and then rewrites (or removes)
// several files of the vault writes an intent record first, so that a change cut off by a
// crash is finished at the next start and before a health check.
//
// A record lives in the `intents` folder of the vault's cache folder, beside the index it
// speaks of (a vault opened elsewhere has another index, to which the record would not
// apply). Its life:
//   1. written (atomically, synced) inside the index transaction, before the commit;
//   2. rewritten with `committed` once the commit returned;
//   3. removed after the last file was written.
// A record left behind is finished one of two ways, whichever its change allows:
//   - back: the named assets' organisation and lineage (and prompts, where the change
//     rewrote them) are read again from their sidecars into the index. Always sound (the sidecars are the truth a rebuild restores), and the
//     only choice while the commit is not known to have happened: before step 2 the index
//     may hold the old state or the new one, and no sidecar has been touched yet.
//   - forward: the sidecars are rewritten from the index. Sound only once the commit is
//     known (step 2) and the index holds the change's whole new state for the fields
//     concerned (organisation, lineage, prompts); then the user's change is kept whole instead of
//     ending half-applied. A change whose sidecar edits carry state the index lacks (a
//     restored file's hashes) asks to be finished back.
// A permanent deletion is finished forward once its rows are gone (its files are removed);
// see vault/intent_recovery.h.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::vault {

// One asset an intent names, and which parts of its sidecar the change rewrites.
struct IntentAsset {
    static constexpr std::string_view kRecordName = "IntentAsset";
    std::string id;
    std::optional<std::string> file_rel_path;  // as the index held it when the intent was written
    bool organization = false;                 // the organisation block
    bool lineage = false;                      // root, origin, parents, cover, source project
    bool prompts = false;                      // the prompt block (user and revised prompt, thread)
    bool deleted = false;                      // a permanent deletion removes its row and files
    std::optional<std::string> source_project_rel_path;  // of a deleted asset

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.opt("file_rel_path", file_rel_path);
        f.def("organization", organization);
        f.def("lineage", lineage);
        f.def("prompts", prompts);
        f.def("deleted", deleted);
        f.opt("source_project_rel_path", source_project_rel_path);
    }
};

struct IntentRecord {
    static constexpr std::string_view kRecordName = "IntentRecord";
    std::string id;
    std::string kind;        // kIntentSidecars or kIntentDeletion
    bool committed = false;  // the index commit returned
    bool forward = true;     // a committed change may be finished by writing sidecars from the index
    std::int64_t created_at = 0;
    std::vector<IntentAsset> assets;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("kind", kind);
        f.req("committed", committed);
        f.def("forward", forward);
        f.req("created_at", created_at);
        f.req("assets", assets);
    }
};

inline constexpr std::string_view kIntentSidecars = "sidecars";
inline constexpr std::string_view kIntentDeletion = "deletion";

std::filesystem::path intents_dir(const std::filesystem::path& vault_root);

// One change's record, written by the constructor and alive while the change runs. The
// destructor removes the record of a change that never committed (its index transaction
// rolled back, no file was touched) and leaves the record of a committed change that did not
// reach done() for recovery to finish.
class Intent {
public:
    // Writes the record; throws AppError when it cannot be written (the change must not
    // commit without it).
    Intent(const std::filesystem::path& vault_root, std::string_view kind, std::vector<IntentAsset> assets,
           bool forward = true);
    ~Intent();
    Intent(const Intent&) = delete;
    Intent& operator=(const Intent&) = delete;

    // After the commit. A failure to rewrite the record leaves it pending, which recovery
    // finishes back: still sound, so it is not reported.
    void committed() noexcept;
    // After the last file: the record goes.
    void done() noexcept;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
    IntentRecord record_;
    std::string text_;  // the record as written: a change of many assets lists them all
    bool finished_ = false;
};

// A record left behind, read from disk.
struct LeftIntent {
    std::filesystem::path path;
    std::optional<IntentRecord> record;  // none: it does not parse (removed by recovery)
};

// The records in the vault's intent folder that no change of this process is still working
// on, oldest first.
std::vector<LeftIntent> list_left_intents(const std::filesystem::path& vault_root);

void remove_intent_file(const std::filesystem::path& path) noexcept;

}  // namespace brevonix::vault
