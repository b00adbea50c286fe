#pragma once
// The in-memory journal of reversible changes. Producers return an `UndoEntry` and their
// command pushes it under the shared state's write lock; a vault switch empties both stacks.
// Lineage edits keep pictures of the lineage rows they change (`undo::LineageSubgraphSnapshot`).
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json_codec.h"
#include "models/org_patch.h"

namespace brevonix::undo {

struct LineageAssetRowState {
    std::string id;
    std::string root_asset_id;
    std::string origin_type;
    bool is_cover = false;
    bool operator==(const LineageAssetRowState&) const = default;
};

struct LineageEdgeRowState {
    std::string parent_asset_id;
    std::string child_asset_id;
    std::string edge_type;
    std::int64_t created_at = 0;
    bool operator==(const LineageEdgeRowState&) const = default;
};

// Asset rows sorted by id, edges by (parent, child, type); each at most once. Every edge
// touches at least one of the asset rows.
struct LineageSubgraphSnapshot {
    std::vector<LineageAssetRowState> asset_rows;
    std::vector<LineageEdgeRowState> edge_rows;
    bool operator==(const LineageSubgraphSnapshot&) const = default;
};

}  // namespace brevonix::undo

namespace brevonix::vault {

inline constexpr std::size_t kMaxUndoEntries = 60;

// Writes the patch's fields: carried out by `vault::update_asset_organization`.
struct OrgPatchAction {
    UpdateAssetMetaPatch patch;
    bool operator==(const OrgPatchAction&) const = default;
};

// Makes `cover_asset_id` the only cover of the chain rooted at `root_asset_id` (none: the
// chain ends without a cover). Carried out by `vault::restore_lineage_cover`.
struct LineageCoverAction {
    std::string root_asset_id;
    std::optional<std::string> cover_asset_id;
    bool operator==(const LineageCoverAction&) const = default;
};

// Writes a lineage picture back: carried out by `vault::restore_lineage_subgraph`.
struct LineageSubgraphAction {
    undo::LineageSubgraphSnapshot snapshot;
    bool operator==(const LineageSubgraphAction&) const = default;
};

// Puts back an asset's stored file from a copy in the cache's "undo-snapshots" folder:
// carried out by `vault_editing::restore_asset_from_snapshot`.
struct AssetFileSnapshotAction {
    std::string asset_id;
    std::filesystem::path snapshot_path;
    bool operator==(const AssetFileSnapshotAction&) const = default;
};

using UndoAction = std::variant<OrgPatchAction, LineageCoverAction, LineageSubgraphAction, AssetFileSnapshotAction>;

struct UndoEntry {
    std::string label;
    std::vector<UndoAction> undo;
    std::vector<UndoAction> redo;
};

// What an undoable operation gives back: how many assets it changed and, when it changed
// anything, the entry its caller pushes.
struct UndoableCount {
    std::uint64_t count = 0;
    std::optional<UndoEntry> entry;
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
