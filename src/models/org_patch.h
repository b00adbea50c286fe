#pragma once
// The organisation patch (what one edit asks to change on one asset), the before-image of
// those fields, and the comparison that turns a request into the minimal change and its
// exact inverse. Both directions of an undoable organisation edit are patches.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "models/annotation.h"

namespace brevonix::vault {

// Absent (or null) fields keep their current value.
struct UpdateAssetMetaPatch {
    static constexpr std::string_view kRecordName = "UpdateAssetMetaPatch";
    std::string asset_id;
    std::optional<std::string> title;
    std::optional<std::string> project_id;
    std::optional<std::vector<std::string>> project_ids;
    std::optional<std::string> category_id;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::int32_t> rating;
    std::optional<bool> is_favorite;
    std::optional<bool> is_archived;
    std::optional<std::string> notes;
    std::optional<std::vector<models::AssetAnnotation>> annotations;
    std::optional<std::string> workflow_status;
    std::optional<std::vector<models::PublishRecord>> publish_records;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.opt("title", title);
        f.opt("project_id", project_id);
        f.opt("project_ids", project_ids);
        f.opt("category_id", category_id);
        f.opt("tags", tags);
        f.opt("rating", rating);
        f.opt("is_favorite", is_favorite);
        f.opt("is_archived", is_archived);
        f.opt("notes", notes);
        f.opt("annotations", annotations);
        f.opt("workflow_status", workflow_status);
        f.opt("publish_records", publish_records);
    }
    bool operator==(const UpdateAssetMetaPatch&) const = default;
};

// One asset's organisation fields as the index holds them (never read from `meta.json`).
struct AssetOrgSnapshot {
    std::string asset_id;
    std::optional<std::string> title;
    std::optional<std::string> project_id;
    std::vector<std::string> project_ids;  // the primary first, then the other memberships by id
    std::optional<std::string> category_id;
    std::vector<std::string> tags;  // ascending by name
    std::int32_t rating = 0;
    bool is_favorite = false;
    bool is_archived = false;
    std::optional<std::string> notes;
    std::vector<models::AssetAnnotation> annotations;
    std::string workflow_status = "draft";
    std::vector<models::PublishRecord> publish_records;
};

}  // namespace brevonix::vault

namespace brevonix::undo {

struct OrgPatchPair {
    vault::UpdateAssetMetaPatch forward;
    vault::UpdateAssetMetaPatch inverse;
};

// Nothing when the request changes nothing (after trimming, clamping, de-duplicating and
// normalising the status word); otherwise the forward patch that makes the change and the
// inverse that restores every changed field, both holding only the changed fields.
std::optional<OrgPatchPair> diff_org_patch(const vault::AssetOrgSnapshot& before,
                                           const vault::UpdateAssetMetaPatch& request);

// The undo label of a (forward) patch: the first matching field wins.
std::string describe_single_patch(const vault::UpdateAssetMetaPatch& patch);

}  // namespace brevonix::undo
