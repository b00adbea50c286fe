#include "catalogue/undo_apply.h"

#include "catalogue/lineage_cover.h"
#include "catalogue/lineage_snapshot.h"
#include "catalogue/organization.h"
#include "editing/undo_snapshots.h"

namespace brevonix::vault {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

void apply_undo_actions(const std::filesystem::path& vault_root, SQLite::Database& db,
                        const std::vector<UndoAction>& actions) {
    for (const auto& action : actions) {
        std::visit(Overloaded{
                       [&](const OrgPatchAction& a) { update_asset_organization(vault_root, db, a.patch); },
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
}

}  // namespace brevonix::vault
