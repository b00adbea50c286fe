/*
 * Compares a requested edit with the asset's current organisation fields and builds a pair of
 * patches, one to apply and one to undo. Each field is normalised where that applies, compared
 * with the snapshot, and written to both patches only if it differs. A patch can then be given a
 * short label for the undo history. Nothing is stored here: the functions work only on their
 * arguments.
 */
#include "models/org_patch.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "common/status_words.h"
#include "common/text.h"

namespace brevonix::undo {

namespace {

std::string trimmed(const std::string& s) { return std::string(text::trim(s)); }

// Trimmed, blanks dropped, first occurrence kept, request order.
std::vector<std::string> clean_list(const std::vector<std::string>& items) {
    // For example, " a ", "b", "", "a" gives "a", "b". The set only detects repeats, while the
    // vector keeps the order.
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& item : items) {
        std::string t = trimmed(item);
        if (t.empty() || !seen.insert(t).second) continue;
        out.push_back(std::move(t));
    }
    return out;
}

// A blank or unrecognised word becomes "draft" rather than an error, so a mistyped status can move
// an asset back to draft.
std::string status_or_draft(const std::string& word) {
    const auto t = text::trim(word);
    if (!t.empty())
        if (auto status = query_dsl::parse_workflow_status_word(t)) return *status;
    return "draft";
}

}  // namespace

std::optional<OrgPatchPair> diff_org_patch(const vault::AssetOrgSnapshot& before,
                                           const vault::UpdateAssetMetaPatch& request) {
    OrgPatchPair p;
    p.forward.asset_id = before.asset_id;
    p.inverse.asset_id = before.asset_id;
    bool changed = false;
    // Absent and empty text count as equal, so a blank title on an untitled asset is no change.
    // The inverse gets "" for an absent old value, because an absent patch field would mean keep.
    auto old_text = [](const std::optional<std::string>& v) { return v.value_or(std::string()); };

    if (request.title) {
        std::string now = trimmed(*request.title);
        if (now != old_text(before.title)) {
            p.forward.title = std::move(now);
            p.inverse.title = old_text(before.title);
            changed = true;
        }
    }
    // The list takes precedence: when it is present, project_id in the same request is ignored.
    // Order matters in the comparison, since the first entry becomes the primary project.
    if (request.project_ids) {
        auto list = clean_list(*request.project_ids);
        if (list != before.project_ids) {
            // Read the first entry before the next line moves the list away. An empty list gives
            // an empty primary id.
            p.forward.project_id = list.empty() ? std::string() : list.front();
            p.forward.project_ids = std::move(list);
            p.inverse.project_ids = before.project_ids;
            p.inverse.project_id = old_text(before.project_id);
            changed = true;
        }
    } else if (request.project_id) {
        std::string now = trimmed(*request.project_id);
        if (now != old_text(before.project_id)) {
            p.forward.project_id = std::move(now);
            p.inverse.project_id = old_text(before.project_id);
            // Changing the primary alone may disturb the other memberships, so the inverse carries
            // the full old list when there was one.
            if (!before.project_ids.empty()) p.inverse.project_ids = before.project_ids;
            changed = true;
        }
    }
    if (request.category_id) {
        std::string now = trimmed(*request.category_id);
        if (now != old_text(before.category_id)) {
            p.forward.category_id = std::move(now);
            p.inverse.category_id = old_text(before.category_id);
            changed = true;
        }
    }
    if (request.tags) {
        auto list = clean_list(*request.tags);
        if (list != before.tags) {
            p.forward.tags = std::move(list);
            p.inverse.tags = before.tags;
            changed = true;
        }
    }
    if (request.rating) {
        // Clamping comes before comparing, so a request for 9 on an asset already rated 5 is no
        // change.
        const std::int32_t now = std::clamp(*request.rating, 0, 5);
        if (now != before.rating) {
            p.forward.rating = now;
            p.inverse.rating = before.rating;
            changed = true;
        }
    }
    if (request.is_favorite && *request.is_favorite != before.is_favorite) {
        p.forward.is_favorite = *request.is_favorite;
        p.inverse.is_favorite = before.is_favorite;
        changed = true;
    }
    if (request.is_archived && *request.is_archived != before.is_archived) {
        p.forward.is_archived = *request.is_archived;
        p.inverse.is_archived = before.is_archived;
        changed = true;
    }
    // Notes are compared and kept untrimmed, so a change in spacing alone counts as an edit.
    if (request.notes && *request.notes != old_text(before.notes)) {
        p.forward.notes = *request.notes;
        p.inverse.notes = old_text(before.notes);
        changed = true;
    }
    if (request.annotations && *request.annotations != before.annotations) {
        p.forward.annotations = *request.annotations;
        p.inverse.annotations = before.annotations;
        changed = true;
    }
    if (request.workflow_status) {
        std::string now = status_or_draft(*request.workflow_status);
        // A blank stored status is read as "draft", so asking for "draft" then changes nothing,
        // and an undo restores "draft" rather than blank.
        std::string old = text::trim(before.workflow_status).empty() ? "draft" : before.workflow_status;
        if (now != old) {
            p.forward.workflow_status = std::move(now);
            p.inverse.workflow_status = std::move(old);
            changed = true;
        }
    }
    if (request.publish_records && *request.publish_records != before.publish_records) {
        p.forward.publish_records = *request.publish_records;
        p.inverse.publish_records = before.publish_records;
        changed = true;
    }
    // Without this, the caller would get two patches holding only the asset id.
    if (!changed) return std::nullopt;
    return p;
}

// Tests which fields are present, in order of priority: a patch with both a title and tags is
// labelled as a rename. Pass the forward patch, since archive, rating and favourite labels also
// depend on the new value.
std::string describe_single_patch(const vault::UpdateAssetMetaPatch& patch) {
    if (patch.is_archived) return *patch.is_archived ? "移入回收站" : "从回收站恢复";
    if (patch.title) return "重命名作品";
    if (patch.project_ids || patch.project_id) return "调整归属项目";
    if (patch.category_id) return "调整分类";
    if (patch.rating) return *patch.rating != 0 ? fmt::format("评为 {} 星", *patch.rating) : "清除评分";
    if (patch.is_favorite) return *patch.is_favorite ? "加入星标" : "取消星标";
    if (patch.tags) return "编辑标签";
    if (patch.publish_records) return "更新渠道发布记录";
    if (patch.workflow_status) return "更新流转状态";
    if (patch.annotations) return "编辑画布标注";
    if (patch.notes) return "编辑备注";
    return "编辑资产";
}

}  // namespace brevonix::undo
