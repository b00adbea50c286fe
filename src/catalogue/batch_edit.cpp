/*
 * Changes the organisation of many assets and collects a forward action for redo and an inverse
 * one for undo, merged into a single undo entry. Both entry points work in a callback given to
 * commit_catalogue_change, changing the index directly and queueing sidecar changes in
 * SidecarWrites. They differ on failure: the batch edit isolates each asset in a savepoint and
 * carries on, while the winner pick lets the first error leave the callback and gives up the whole
 * change.
 */
#include "catalogue/batch_edit.h"

#include <fmt/format.h>

#include <algorithm>

#include "catalogue/lineage_cover.h"
#include "catalogue/organization.h"
#include "catalogue/sidecar_writes.h"
#include "catalogue/taxonomy.h"
#include "common/text.h"
#include "db/sql_row.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

// The first field set, in this order, names the step, so a batch that both archives and tags is
// labelled as archiving. A count of 3 adds "(3 项)"; a single asset gets the bare label.
std::string batch_label(const BatchUpdatePatch& b, std::uint64_t count) {
    const char* base = "批量编辑";
    if (b.is_archived)
        base = *b.is_archived ? "移入回收站" : "恢复资产";
    else if (b.workflow_status)
        base = "批量更新流转状态";
    else if (b.project_id)
        base = "批量归入项目";
    else if (b.category_id)
        base = "批量调整分类";
    else if (b.add_tags)
        base = "批量打标";
    else if (b.remove_tags)
        base = "批量移除标签";
    else if (b.rating)
        base = "批量评分";
    else if (b.is_favorite)
        base = "批量星标";
    return count > 1 ? fmt::format("{} ({} 项)", base, count) : std::string(base);
}

// The asset's tag list after the batch, or nothing when its tags stay as they are.
std::optional<std::vector<std::string>> batch_tags(const BatchUpdatePatch& b, const std::vector<std::string>& auto_tags,
                                                   const std::vector<std::string>& current) {
    if (!b.add_tags && !b.remove_tags && auto_tags.empty()) return std::nullopt;
    std::vector<std::string> tags = current;
    // Looks at the list as it grows, so a name given twice, or both given and an auto tag, goes in
    // once.
    auto has = [&](const std::string& t) { return std::ranges::find(tags, t) != tags.end(); };
    // Removal comes before adding, so a tag in both lists stays but moves to the end: from a, b,
    // removing a and adding c and a gives b, c, a. A removed auto tag likewise comes back.
    if (b.remove_tags) {
        std::vector<std::string> drop;
        for (const auto& t : *b.remove_tags) drop.emplace_back(text::trim(t));
        std::erase_if(tags, [&](const std::string& t) { return std::ranges::find(drop, t) != drop.end(); });
    }
    if (b.add_tags)
        for (const auto& t : *b.add_tags) {
            std::string name(text::trim(t));
            if (!name.empty() && !has(name)) tags.push_back(std::move(name));
        }
    for (const auto& t : auto_tags)
        if (!has(t)) tags.push_back(t);
    if (tags == current) return std::nullopt;
    return tags;
}

}  // namespace

UndoableCount batch_update_assets_with_undo(const fs::path& vault_root, SQLite::Database& db,
                                                const BatchUpdatePatch& batch) {
    std::vector<std::string> auto_tags;
    // Looked up once, as the project is the same for the whole batch; a blank project id brings no
    // auto tags.
    if (batch.project_id && !text::trim(*batch.project_id).empty())
        auto_tags = fetch_project_auto_tags(db, *batch.project_id);

    auto make_entry = [&](UndoableCount& r, std::vector<UndoAction> undo, std::vector<UndoAction> redo) {
        // The label counts the assets changed, not those asked for; a batch that changed nothing
        // gets no undo entry.
        if (r.count > 0) r.entry = UndoEntry{batch_label(batch, r.count), std::move(undo), std::move(redo)};
    };
    std::size_t failures = 0;
    std::optional<std::string> first_error;
    UndoableCount result = commit_catalogue_change(
        vault_root, db,
        [&](SidecarWrites& sidecars) {
            UndoableCount r;
            std::vector<UndoAction> undo, redo;
            for (const auto& id : batch.asset_ids) {
                // The queue length before this asset: a failure cuts the queue back to it, so that
                // no sidecar is written for a change the index dropped.
                const std::size_t queued = sidecars.size();
                try {
                    IndexSavepoint savepoint(db);
                    const AssetOrgSnapshot before = db::snapshot_asset_org(db, id);
                    UpdateAssetMetaPatch request{.asset_id = id,
                                                 .project_id = batch.project_id,
                                                 .category_id = batch.category_id,
                                                 .tags = batch_tags(batch, auto_tags, before.tags),
                                                 .rating = batch.rating,
                                                 .is_favorite = batch.is_favorite,
                                                 .is_archived = batch.is_archived,
                                                 .workflow_status = batch.workflow_status};
                    auto diff = undo::diff_org_patch(before, request);
                    // An asset that already matches counts neither as changed nor as failed, so a
                    // single one keeps the batch from throwing even when all the others fail.
                    if (!diff) {
                        savepoint.release();
                        continue;
                    }
                    update_asset_organization_in(db, diff->forward, sidecars);
                    savepoint.release();
                    // Recorded only once the index change is kept, so a failed asset leaves no
                    // action in either list.
                    redo.emplace_back(OrgPatchAction{std::move(diff->forward)});
                    undo.emplace_back(OrgPatchAction{std::move(diff->inverse)});
                    ++r.count;
                } catch (const std::exception& e) {
                    sidecars.truncate(queued);  // its index part was rolled back
                    ++failures;
                    if (!first_error) first_error = e.what();
                }
            }
            if (!batch.asset_ids.empty() && failures == batch.asset_ids.size()) throw AppError(*first_error);
            make_entry(r, std::move(undo), std::move(redo));
            return r;
        },
        [](const UndoableCount& r) { return r.entry; });
    // Comes after the commit, so a batch that threw or changed nothing leaves no tags to remember.
    if (batch.add_tags && result.count > 0) {
        std::vector<std::string> added;
        for (const auto& t : *batch.add_tags) added.emplace_back(text::trim(t));
        remember_given_style_tags(vault_root, added);
    }
    return result;
}

UndoableCount pick_batch_winner_with_undo(const fs::path& vault_root, SQLite::Database& db,
                                              const std::string& winner_id) {
    // An unknown asset, a null batch id and a blank one all give nothing here, and the pick then
    // returns before any change starts.
    std::optional<std::string> batch_id = db::sqlite_errors_as_app_errors([&]() -> std::optional<std::string> {
        SQLite::Statement st(db, "SELECT batch_id FROM assets WHERE id = ?1");
        st.bind(1, winner_id);
        if (!st.executeStep()) return std::nullopt;
        auto v = db::row::opt_text(st, 0);
        if (!v || text::trim(*v).empty()) return std::nullopt;
        return std::string(text::trim(*v));
    });
    if (!batch_id) return {};

    return commit_catalogue_change(
        vault_root, db,
        [&](SidecarWrites& sidecars) {
            std::vector<std::string> candidates = db::sqlite_errors_as_app_errors([&] {
                std::vector<std::string> ids;
                // A null kind counts as primary; without COALESCE the comparison would yield null
                // and drop such rows.
                SQLite::Statement st(db,
                                     "SELECT id FROM assets WHERE batch_id = ?1 AND id != ?2 AND is_archived = 0 "
                                     "AND COALESCE(asset_kind, 'primary') != 'annotation_ref'");
                st.bind(1, *batch_id);
                st.bind(2, winner_id);
                while (st.executeStep()) {
                    try {
                        ids.push_back(db::row::text(st, 0));
                    } catch (const db::ColumnError&) {
                    }
                }
                return ids;
            });
            std::vector<UndoAction> undo_all, redo_all;
            // Merges one step's actions into the totals; false means the step had nothing to
            // change, which keeps r.count to the candidates really archived.
            auto take = [&](std::optional<UndoEntry> entry) {
                if (!entry) return false;
                for (auto& a : entry->undo) undo_all.push_back(std::move(a));
                for (auto& a : entry->redo) redo_all.push_back(std::move(a));
                return true;
            };
            UndoableCount r;
            take(update_asset_organization_with_undo_in(db, {.asset_id = winner_id, .is_favorite = true}, sidecars));
            take(set_lineage_cover_with_undo_in(db, winner_id, sidecars));
            for (const auto& id : candidates)
                if (take(update_asset_organization_with_undo_in(db, {.asset_id = id, .is_archived = true}, sidecars)))
                    ++r.count;
            // Tests the actions, not the count: a pick that only stars the winner archives nothing
            // yet still needs an undo entry.
            if (redo_all.empty()) return UndoableCount{};
            // Undo lists the latest step first: star, cover, archive becomes archive, cover, star.
            // Redo keeps the original order.
            std::ranges::reverse(undo_all);
            r.entry = UndoEntry{fmt::format("四宫格留 1 汰 {}", r.count), std::move(undo_all), std::move(redo_all)};
            return r;
        },
        [](const UndoableCount& r) { return r.entry; });
}

}  // namespace brevonix::vault
