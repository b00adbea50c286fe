#pragma once
// One reported edge of the lineage graph, and the values that edit and export requests take
// for the fields a caller left out.
#include <string>

#include "common/json_codec.h"

namespace brevonix::models {

// Only ever written: asset details and lineage chain summaries carry it.
struct LineageEdgeItem {
    static constexpr std::string_view kRecordName = "LineageEdgeItem";
    std::string parent_asset_id;
    std::string child_asset_id;
    std::string edge_type;

    template <class F>
    void fields(F& f) {
        f.req("parent_asset_id", parent_asset_id);
        f.req("child_asset_id", child_asset_id);
        f.req("edge_type", edge_type);
    }
};

// "original": keep the source's own format (exports copy the stored file unchanged).
std::string default_original_format();
// Same value; the quick image edit's reader uses this name.
std::string default_original_fmt();
// "new_version": the result is saved as a new version of the asset.
std::string default_new_version_mode();

}  // namespace brevonix::models
