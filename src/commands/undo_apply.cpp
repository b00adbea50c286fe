#include "commands/undo_apply.h"

#include "catalogue/lineage_cover.h"
#include "catalogue/lineage_snapshot.h"
#include "catalogue/organization.h"
#include "catalogue/sidecar_writes.h"
#include "editing/undo_snapshots.h"

namespace brevonix::vault {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;  // clang 14 does not deduce an aggregate's arguments

// A run of organisation patches (a batch edit's hundreds) in one index commit and one
// flush of their sidecars, with the same outcome as one at a time: a patch that fails is
// rolled back alone, the ones before it stay, and its error ends the list.
void apply_org_patches(const std::filesystem::path& vault_root, SQLite::Database& db,
                       const std::vector<const OrgPatchAction*>& run) {
    std::exception_ptr failure;
    commit_catalogue_change(
        vault_root, db,
        [&](SidecarWrites& sidecars) {
            for (const OrgPatchAction* action : run) {
                const std::size_t queued = sidecars.size();
                try {
                    IndexSavepoint savepoint(db);
                    update_asset_organization_in(db, action->patch, sidecars);
                    savepoint.release();
                } catch (const std::exception&) {
                    sidecars.truncate(queued);
                    failure = std::current_exception();
                    break;
                }
            }
            return 0;
        },
        [](int) { return std::optional<UndoEntry>(); });
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

void apply_undo_actions(const std::filesystem::path& vault_root, SQLite::Database& db,
                        const std::vector<UndoAction>& actions) {
    std::vector<const OrgPatchAction*> run;
    for (const auto& action : actions) {
        if (const auto* patch = std::get_if<OrgPatchAction>(&action)) {
            run.push_back(patch);
            continue;
        }
        if (!run.empty()) apply_org_patches(vault_root, db, run);
        run.clear();
        std::visit(Overloaded{
                       [&](const OrgPatchAction&) {},
                       [&](const LineageCoverAction& a) {
                           restore_lineage_cover(vault_root, db, a.root_asset_id, a.cover_asset_id);
                       },
                       [&](const LineageSubgraphAction& a) { restore_lineage_subgraph(vault_root, db, a.snapshot); },
                       [&](const AssetFileSnapshotAction& a) {
                           vault_editing::restore_asset_from_snapshot(vault_root, db, a.asset_id, a.snapshot_path);
                       },
                   },
                   action);
    }
    if (!run.empty()) apply_org_patches(vault_root, db, run);
}

}  // namespace brevonix::vault
