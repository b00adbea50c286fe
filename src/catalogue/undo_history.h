#pragma once
// The in-memory journal of reversible changes. Producers return an `UndoEntry` and their
// command pushes it under the shared state's write lock; a vault switch empties both stacks.
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::vault {

inline constexpr std::size_t kMaxUndoEntries = 60;

// Makes `cover_asset_id` the only cover of the chain rooted at `root_asset_id` (none: the
// chain ends without a cover). Carried out by `vault::restore_lineage_cover`.
struct LineageCoverAction {
    std::string root_asset_id;
    std::optional<std::string> cover_asset_id;
    bool operator==(const LineageCoverAction&) const = default;
};

// The other action kinds (organisation patches, lineage snapshots, file snapshots) arrive
// with the catalogue edits that produce them.
using UndoAction = std::variant<LineageCoverAction>;

struct UndoEntry {
    std::string label;
    std::vector<UndoAction> undo;
    std::vector<UndoAction> redo;
};

struct UndoStateView {
    static constexpr std::string_view kRecordName = "UndoStateView";
    bool can_undo = false;
    std::optional<std::string> undo_label;
    bool can_redo = false;
    std::optional<std::string> redo_label;

    template <class F>
    void fields(F& f) {
        f.req("can_undo", can_undo);
        f.opt("undo_label", undo_label);
        f.req("can_redo", can_redo);
        f.opt("redo_label", redo_label);
    }
    bool operator==(const UndoStateView&) const = default;
};

class UndoHistory {
public:
    // An entry without actions is dropped and leaves the history as it was; otherwise it
    // goes on top (the oldest falls off beyond 60) and the redo stack is emptied.
    void push(UndoEntry entry);
    // The newest entry, moved onto the other stack first; nothing when the stack is empty.
    std::optional<UndoEntry> pop_undo();
    std::optional<UndoEntry> pop_redo();
    void clear();
    UndoStateView view() const;

private:
    std::deque<UndoEntry> undo_;
    std::vector<UndoEntry> redo_;
};

}  // namespace brevonix::vault
