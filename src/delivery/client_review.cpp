/*
 * Turns a client's answers to a proposal into catalogue changes: the decision word sets the
 * workflow status and the comment is added to the asset's notes. All items run inside one
 * `commit_catalogue_change` call, each under its own savepoint, so one that fails is dropped
 * without losing the others. The forward and inverse patches of the successful ones form a single
 * undo entry, which the second lambda hands to the commit.
 */
#include "delivery/client_review.h"

#include <fmt/format.h>

#include <algorithm>

#include "catalogue/organization.h"
#include "catalogue/sidecar_writes.h"
#include "common/text.h"

namespace brevonix::delivery {

namespace fs = std::filesystem;

// Named rather than anonymous: the core compiles in unity batches.
namespace review_impl {

enum class Verdict { kApproved, kRevision, kRejected };

// Case and outer blanks do not matter, so " Approved " is an approval. An unknown word gives no
// verdict; the caller then leaves the asset unchanged and counts it nowhere.
std::optional<Verdict> verdict_of(std::string_view word) {
    std::string w(text::trim(word));
    for (char& c : w)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (w == "ok" || w == "pass" || w == "approve" || w == "approved") return Verdict::kApproved;
    if (w == "revise" || w == "changes" || w == "revision" || w == "commented") return Verdict::kRevision;
    if (w == "drop" || w == "reject" || w == "rejected") return Verdict::kRejected;
    return std::nullopt;
}

const char* status_of(Verdict v) {
    switch (v) {
        case Verdict::kApproved: return "ready";
        case Verdict::kRevision: return "review";
        case Verdict::kRejected: return "draft";
    }
    return "draft";
}

const char* note_prefix(Verdict v) {
    switch (v) {
        case Verdict::kApproved: return "[甲方定稿备注]";
        case Verdict::kRevision: return "[甲方修改意见]";
        case Verdict::kRejected: return "[甲方未采用说明]";
    }
    return "";
}

}  // namespace review_impl
using namespace review_impl;

ClientReviewApplied apply_client_review_receipt_with_undo(const fs::path& vault_root, SQLite::Database& db,
                                                          const std::vector<ClientReviewReceiptItem>& items) {
    return vault::commit_catalogue_change(
        vault_root, db,
        [&](vault::SidecarWrites& sidecars) {
            ClientReviewApplied r;
            std::vector<vault::UndoAction> undo, redo;
            for (const auto& item : items) {
                const std::string id(text::trim(item.asset_id));
                if (id.empty()) continue;
                vault::AssetOrgSnapshot before;
                try {
                    // Taken afresh for each item, so a second mention of an asset starts from what
                    // the first one wrote.
                    before = db::snapshot_asset_org(db, id);
                } catch (const std::exception&) {
                    r.missing_ids.push_back(id);
                    continue;
                }
                const auto verdict = verdict_of(item.decision);
                if (!verdict) continue;
                // Counted before it is known whether anything changes, so these three can add up
                // to more than `updated_count`.
                if (*verdict == Verdict::kApproved) ++r.approved_count;
                else if (*verdict == Verdict::kRevision) ++r.revision_count;
                else ++r.rejected_count;

                vault::UpdateAssetMetaPatch patch{.asset_id = id, .workflow_status = status_of(*verdict)};
                if (item.comment && !text::trim(*item.comment).empty()) {
                    const std::string line = fmt::format("{} {}", note_prefix(*verdict), text::trim(*item.comment));
                    const std::string old(before.notes ? text::trim(*before.notes) : std::string_view());
                    // Keeps a receipt that is applied twice from adding the same line again; new
                    // lines go below the existing notes.
                    if (old.find(line) == std::string::npos)
                        patch.notes = old.empty() ? line : fmt::format("{}\n{}", old, line);
                }
                auto diff = undo::diff_org_patch(before, patch);
                if (!diff) continue;
                // The savepoint covers only the database. Queued sidecar writes have to be cut
                // back to this length by hand if the update fails.
                const std::size_t queued = sidecars.size();
                try {
                    vault::IndexSavepoint savepoint(db);
                    vault::update_asset_organization_in(db, diff->forward, sidecars);
                    savepoint.release();
                } catch (const std::exception&) {
                    sidecars.truncate(queued);  // its index part was rolled back
                    continue;
                }
                // Recorded only after the savepoint is released, and moved only now because the
                // update above still needed the forward patch.
                redo.emplace_back(vault::OrgPatchAction{std::move(diff->forward)});
                undo.emplace_back(vault::OrgPatchAction{std::move(diff->inverse)});
                ++r.updated_count;
            }
            // Undone newest first: an asset named twice in a review gets back what it had before both.
            std::ranges::reverse(undo);
            // With no updates the entry stays unset, so no empty undo step is offered.
            if (r.updated_count > 0)
                r.entry = vault::UndoEntry{fmt::format("回流客户提案审批 ({} 项)", r.updated_count), std::move(undo),
                                           std::move(redo)};
            return r;
        },
        [](const ClientReviewApplied& r) { return r.entry; });
}

}  // namespace brevonix::delivery
