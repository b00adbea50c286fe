/*
 * Rearranges lineage chains by merging assets under a target, moving a node to a new parent, or
 * detaching assets into chains of their own. Lineage is held twice in the index, as edges between
 * assets and as the `root_asset_id` on each row, and each edit has to change both together. The
 * `_in` functions do so, collect the ids they touched, pass these to `SidecarWrites` and return
 * their number. Each public function runs one of them through `commit_catalogue_change`; the
 * `_with_undo` forms also take snapshots before and after the edit.
 */
#include "catalogue/lineage_edits.h"

#include <deque>
#include <optional>
#include <set>
#include <unordered_set>

#include "catalogue/lineage_snapshot.h"
#include "catalogue/sidecar_writes.h"
#include "common/errors.h"
#include "common/ids.h"
#include "db/sql_row.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCycleRefusal = "禁止环形依赖：目标父节点已是当前节点的子孙版本";

// Returns nothing when the asset has no row, which callers use as the existence test. A root
// column that cannot be read as text throws instead.
std::optional<std::string> root_of(SQLite::Database& db, const std::string& id) {
    SQLite::Statement st(db, "SELECT root_asset_id FROM assets WHERE id = ?1");
    st.bind(1, id);
    if (!st.executeStep()) return std::nullopt;
    return db::row::text(st, 0);
}

// Drains the statement and copies the first column of each row, leaving out rows whose value
// cannot be read. Having the whole list lets callers change the same tables, or reuse the
// statement, without an open cursor.
std::vector<std::string> column_texts(SQLite::Statement& st) {
    std::vector<std::string> out;
    while (st.executeStep()) {
        try {
            out.push_back(db::row::text(st, 0));
        } catch (const db::ColumnError&) {
        }
    }
    return out;
}

// The start and everything reachable from it along edges of every type, breadth first,
// each once (a graph that already holds a cycle still ends). Throws the cycle refusal when
// `forbidden` is reached.
std::vector<std::string> descendants_refusing(SQLite::Database& db, const std::string& start,
                                              const std::string& forbidden) {
    std::vector<std::string> order{start};
    // The start counts as seen, so a loop leading back to it does not queue it again.
    std::unordered_set<std::string> seen{start};
    std::deque<std::string> queue{start};
    SQLite::Statement children(db, "SELECT child_asset_id FROM asset_edges WHERE parent_asset_id = ?1");
    while (!queue.empty()) {
        const std::string id = std::move(queue.front());
        queue.pop_front();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        children.reset();
        children.bind(1, id);
        for (auto& child : column_texts(children)) {
            // Only children are compared, never the start itself, so callers must rule out `start
            // == forbidden` beforehand. With edges A→B→C, a move of A under C starts at A, reaches
            // B, then meets C and throws.
            if (child == forbidden) throw AppError(kCycleRefusal);
            if (!seen.insert(child).second) continue;
            // Copied here first, because the next line moves the string away.
            order.push_back(child);
            queue.push_back(std::move(child));
        }
    }
    return order;
}

// Ids in the order they were first added.
class IdSet {
public:
    void add(const std::string& id) {
        // The set decides whether an id is new and the vector keeps its place, so both always hold
        // the same ids and `size()` counts distinct assets.
        if (seen_.insert(id).second) order_.push_back(id);
    }
    bool contains(const std::string& id) const { return seen_.contains(id); }
    const std::vector<std::string>& ids() const { return order_; }
    std::size_t size() const { return order_.size(); }

private:
    std::unordered_set<std::string> seen_;
    std::vector<std::string> order_;
};

void add_edge(SQLite::Database& db, const std::string& parent, const std::string& child, const std::string& type,
              std::int64_t now) {
    // If the insert would break a uniqueness constraint, the existing edge stays with its old
    // creation time and no error is raised.
    SQLite::Statement st(db,
                         "INSERT OR IGNORE INTO asset_edges (parent_asset_id, child_asset_id, edge_type, created_at) "
                         "VALUES (?1, ?2, ?3, ?4)");
    st.bind(1, parent);
    st.bind(2, child);
    st.bind(3, type);
    st.bind(4, now);
    st.exec();
}

// Links each source under the target and gives it the target's root. Unknown sources are skipped,
// but an unknown target or a cycle throws; sources handled before the throw are undone by the
// surrounding transaction. Returns the number of distinct assets moved. Example: the target has
// root R and source S is the root of S, a, b. The edge target→S is added, all three rows get root
// R, and the result is 3.
std::uint64_t merge_in(SQLite::Database& db, const std::vector<std::string>& sources, const std::string& target,
                       SidecarWrites& sidecars) {
    const auto target_root = root_of(db, target);
    if (!target_root) throw AppError("Target asset not found");
    const std::int64_t now = now_ms();
    IdSet touched;
    for (const auto& source : sources) {
        // The target cannot be its own parent, and its root already heads the chain the sources
        // are joining.
        if (source == target || source == *target_root) continue;
        const auto source_root = root_of(db, source);
        if (!source_root) continue;
        // Linking an ancestor of the target under it would close a loop in the chain.
        (void)descendants_refusing(db, source, target);
        add_edge(db, target, source, "ai_iterate", now);
        // A source that is its own root brings its whole chain along. If it is listed twice, it
        // has the target's root by the second pass and takes the other branch; `touched` still
        // counts it once.
        if (*source_root == source) {
            // The members must be listed before the update, since afterwards no row carries the
            // old root any more.
            SQLite::Statement members(db, "SELECT id FROM assets WHERE root_asset_id = ?1");
            members.bind(1, source);
            for (const auto& id : column_texts(members)) touched.add(id);
            // The cover flag is dropped so that incoming assets do not add a second cover to the
            // target's chain.
            SQLite::Statement move(db,
                                   "UPDATE assets SET root_asset_id = ?1, is_cover = 0, updated_at = ?2 "
                                   "WHERE root_asset_id = ?3");
            move.bind(1, *target_root);
            move.bind(2, now);
            move.bind(3, source);
            move.exec();
        } else {
            // A source from inside a chain moves alone; the other rows of that chain keep their
            // root.
            SQLite::Statement move(db, "UPDATE assets SET root_asset_id = ?1, is_cover = 0, updated_at = ?2 WHERE id = ?3");
            move.bind(1, *target_root);
            move.bind(2, now);
            move.bind(3, source);
            move.exec();
            touched.add(source);
        }
        try {
            SQLite::Statement origin(db, "UPDATE assets SET origin_type = 'ai_iterate' WHERE id = ?1 AND origin_type = 'ai_gen'");
            origin.bind(1, source);
            origin.exec();
        } catch (const SQLite::Exception&) {
            // the origin word is cosmetic; the link and the move stand
        }
    }
    // Sidecars are queued only after all sources are linked, once for each asset however many
    // sources led to it.
    for (const auto& id : touched.ids()) sidecars.lineage(id, now);
    return touched.size();
}

// Puts `child` and all its descendants under `new_parent`. All checks, including the cycle check,
// come before the first write. Example: C has the descendant D, and P has root R. The walk gives C
// and D, C's old parent edges are replaced by P→C, both rows get root R, and the result is 2. As
// the walk includes `child` itself, a successful call returns at least 1.
std::uint64_t reparent_in(SQLite::Database& db, const std::string& child, const std::string& new_parent,
                          SidecarWrites& sidecars) {
    if (child == new_parent) throw AppError("不能将节点拖拽连接到自身");
    const auto parent_root = root_of(db, new_parent);
    if (!parent_root) throw AppError("目标父节点不存在");
    if (!root_of(db, child)) throw AppError("待移动的子节点不存在");
    const auto moved = descendants_refusing(db, child, new_parent);

    const std::int64_t now = now_ms();
    // Deleting has to come before the new edge is added, or it would remove that edge as well.
    // Reference edges survive because they do not place the child in the version tree. Edges from
    // the child to its own children are untouched, so the subtree keeps its shape.
    SQLite::Statement unlink(db, "DELETE FROM asset_edges WHERE child_asset_id = ?1 AND edge_type != 'ai_reference'");
    unlink.bind(1, child);
    unlink.exec();
    add_edge(db, new_parent, child, "ai_iterate", now);
    SQLite::Statement move(db, "UPDATE assets SET root_asset_id = ?1, updated_at = ?2 WHERE id = ?3");
    // Descendants need the new root too, or they would still be listed under the chain the child
    // has left.
    for (const auto& id : moved) {
        move.reset();
        move.bind(1, *parent_root);
        move.bind(2, now);
        move.bind(3, id);
        move.exec();
    }
    // Now that it has a parent, a generated asset becomes an iteration; other origins stay as they
    // are.
    SQLite::Statement origin(db,
                             "UPDATE assets SET origin_type = CASE WHEN origin_type = 'ai_gen' THEN 'ai_iterate' "
                             "ELSE origin_type END, updated_at = ?1 WHERE id = ?2");
    origin.bind(1, now);
    origin.bind(2, child);
    origin.exec();
    for (const auto& id : moved) sidecars.lineage(id, now);
    return moved.size();
}

// Turns each given asset into a chain of its own and closes the gap it leaves. Neighbours are
// relinked around it, its edges are removed, and a chain that lost its root gets a new one. Ids
// without a row are skipped. The result counts the detached assets together with every remaining
// asset whose parents or root were affected, so it can exceed the number of ids.
std::uint64_t detach_in(SQLite::Database& db, const std::vector<std::string>& ids, SidecarWrites& sidecars) {
    // The set answers whether a neighbour is leaving as well; the loop itself follows the caller's
    // order.
    const std::set<std::string> detach(ids.begin(), ids.end());
    if (detach.empty()) return 0;
    const std::int64_t now = now_ms();
    IdSet former_roots;
    IdSet touched;
    for (const auto& id : ids) {
        SQLite::Statement row(db, "SELECT root_asset_id, origin_type FROM assets WHERE id = ?1");
        row.bind(1, id);
        if (!row.executeStep()) continue;
        // The old root must be noted now, because the update further down overwrites it with the
        // asset's own id.
        former_roots.add(db::row::text(row, 0));
        const std::string origin = db::row::text(row, 1);

        SQLite::Statement parents_q(db, "SELECT parent_asset_id FROM asset_edges WHERE child_asset_id = ?1");
        parents_q.bind(1, id);
        // Parents and children are both read in full before any edge is added or deleted for this
        // asset.
        const auto parents = column_texts(parents_q);
        std::vector<std::pair<std::string, std::string>> children;
        SQLite::Statement children_q(db, "SELECT child_asset_id, edge_type FROM asset_edges WHERE parent_asset_id = ?1");
        children_q.bind(1, id);
        while (children_q.executeStep()) {
            try {
                children.emplace_back(db::row::text(children_q, 0), db::row::text(children_q, 1));
            } catch (const db::ColumnError&) {
            }
        }
        // Bridges the gap: for P→X→C with X detached, the edge P→C is added with the type that X→C
        // had. With two parents and two children, up to four edges are added.
        for (const auto& [child, edge_type] : children) {
            // A child that is being detached too must end up without parents, so it gets no
            // bridge.
            if (detach.contains(child)) continue;
            // Recorded even if no bridge is made, because the child loses its edge from this asset
            // in any case.
            touched.add(child);
            for (const auto& parent : parents) {
                // Skipping a parent equal to the child prevents an asset from becoming its own
                // parent where the graph holds a loop.
                if (detach.contains(parent) || parent == child) continue;
                try {
                    add_edge(db, parent, child, edge_type, now);
                } catch (const SQLite::Exception&) {
                    // a relink that cannot be made leaves that child linked to its other parents
                }
            }
        }
        // Runs after the bridging. Edges of all types go, in both directions, reference edges
        // included.
        SQLite::Statement unlink(db, "DELETE FROM asset_edges WHERE parent_asset_id = ?1 OR child_asset_id = ?1");
        unlink.bind(1, id);
        unlink.exec();
        SQLite::Statement alone(db,
                                "UPDATE assets SET root_asset_id = ?1, origin_type = ?2, is_cover = 0, updated_at = ?3 "
                                "WHERE id = ?1");
        alone.bind(1, id);
        // Without a parent it is no longer an iteration, so that origin goes back to generated;
        // other origins are kept.
        alone.bind(2, origin == "ai_iterate" ? std::string("ai_gen") : origin);
        alone.bind(3, now);
        alone.exec();
        touched.add(id);
    }
    // Done once all detached rows have their own root, so the member query below finds only the
    // assets staying behind.
    for (const auto& former : former_roots.ids()) {
        // If the root was not detached, the rest of its chain still has a valid root and needs no
        // change.
        if (!detach.contains(former)) continue;
        // The oldest remaining member becomes the root, with the ingest time and then the id
        // settling ties, so the choice is repeatable. Example: R is detached from R, A, B, and A
        // is older than B. A and B both get root A, and with R the result is 3.
        SQLite::Statement rest(db,
                               "SELECT id FROM assets WHERE root_asset_id = ?1 AND id != ?1 "
                               "ORDER BY source_created_at ASC, ingested_at ASC, id ASC");
        rest.bind(1, former);
        const auto members = column_texts(rest);
        // The detached root was alone in its chain, so there is nobody to promote.
        if (members.empty()) continue;
        const std::string& new_root = members.front();
        SQLite::Statement reroot(db, "UPDATE assets SET root_asset_id = ?1, updated_at = ?2 WHERE id = ?3");
        // The new root is in this list as well and so comes to point at itself, which is how a
        // root is recognised.
        for (const auto& m : members) {
            reroot.reset();
            reroot.bind(1, new_root);
            reroot.bind(2, now);
            reroot.bind(3, m);
            reroot.exec();
            touched.add(m);
        }
        try {
            // The promoted asset now heads its chain, so its origin word changes in the same way
            // as for a detached asset.
            SQLite::Statement origin(db, "UPDATE assets SET origin_type = 'ai_gen' WHERE id = ?1 AND origin_type = 'ai_iterate'");
            origin.bind(1, new_root);
            origin.exec();
        } catch (const SQLite::Exception&) {
        }
    }
    // Queued at the very end because an asset can be touched several times, for example bridged
    // first and rerooted later.
    for (const auto& id : touched.ids()) sidecars.lineage(id, now);
    return touched.size();
}

template <class Edit>
std::uint64_t run_edit(const fs::path& vault_root, SQLite::Database& db, Edit&& edit) {
    // The empty entry tells the commit that this edit adds no undo step.
    return commit_catalogue_change(vault_root, db, std::forward<Edit>(edit),
                                   [](std::uint64_t) { return std::optional<UndoEntry>(); });
}

// The edit between two pictures of the rows it can touch: the whole chains of `involved`
// before, the same assets exactly after, all inside the edit's transaction.
template <class Edit>
UndoableCount run_edit_with_undo(const fs::path& vault_root, SQLite::Database& db, const char* label,
                                 const std::vector<std::string>& involved, Edit&& edit) {
    return commit_catalogue_change(
        vault_root, db,
        [&](SidecarWrites& sidecars) {
            // Must be taken before the edit, which overwrites the roots, flags and edges that
            // undoing needs.
            auto before = snapshot_lineage_for_assets(db, involved);
            std::vector<std::string> kept;
            // The ids are fixed here so that both snapshots cover the same assets. After a detach,
            // selecting by chain again would miss those that have left.
            for (const auto& r : before.asset_rows) kept.push_back(r.id);
            UndoableCount r{db::sqlite_errors_as_app_errors([&] { return edit(sidecars); }), std::nullopt};
            // An edit that touched nothing returns without an entry, so no empty undo step
            // appears.
            if (r.count == 0) return r;
            auto after = snapshot_lineage_exact_nodes(db, kept);
            // Undo applies the picture from before and redo the one from after; neither runs the
            // edit again.
            r.entry = UndoEntry{label, {LineageSubgraphAction{std::move(before)}}, {LineageSubgraphAction{std::move(after)}}};
            return r;
        },
        [](const UndoableCount& r) { return r.entry; });
}

}  // namespace

std::uint64_t merge_assets_into_lineage(const fs::path& vault_root, SQLite::Database& db,
                                        const std::vector<std::string>& source_ids, const std::string& target_id) {
    return run_edit(vault_root, db, [&](SidecarWrites& s) { return merge_in(db, source_ids, target_id, s); });
}

UndoableCount merge_assets_into_lineage_with_undo(const fs::path& vault_root, SQLite::Database& db,
                                                  const std::vector<std::string>& source_ids,
                                                  const std::string& target_id) {
    // The target is included so that the snapshot also holds the chain receiving the sources.
    std::vector<std::string> involved = source_ids;
    involved.push_back(target_id);
    return run_edit_with_undo(vault_root, db, "合并入血缘谱系", involved,
                              [&](SidecarWrites& s) { return merge_in(db, source_ids, target_id, s); });
}

std::uint64_t reparent_asset_in_lineage(const fs::path& vault_root, SQLite::Database& db, const std::string& child_id,
                                        const std::string& new_parent_id) {
    return run_edit(vault_root, db, [&](SidecarWrites& s) { return reparent_in(db, child_id, new_parent_id, s); });
}

UndoableCount reparent_asset_in_lineage_with_undo(const fs::path& vault_root, SQLite::Database& db,
                                                  const std::string& child_id, const std::string& new_parent_id) {
    // Both ends are named because they may belong to different chains, the one being left and the
    // one being joined.
    return run_edit_with_undo(vault_root, db, "调整血缘父子关系", {child_id, new_parent_id},
                              [&](SidecarWrites& s) { return reparent_in(db, child_id, new_parent_id, s); });
}

std::uint64_t detach_assets_from_lineage(const fs::path& vault_root, SQLite::Database& db,
                                         const std::vector<std::string>& ids) {
    return run_edit(vault_root, db, [&](SidecarWrites& s) { return detach_in(db, ids, s); });
}

UndoableCount detach_assets_from_lineage_with_undo(const fs::path& vault_root, SQLite::Database& db,
                                                   const std::vector<std::string>& ids) {
    // The ids alone are enough, since the first snapshot takes their whole chains, including
    // members that may be bridged or rerooted.
    return run_edit_with_undo(vault_root, db, "拆出独立作品版本", ids,
                              [&](SidecarWrites& s) { return detach_in(db, ids, s); });
}

}  // namespace brevonix::vault
