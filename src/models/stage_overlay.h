#pragma once
// Layout choices a user finished by hand on an asset's stage (cover design, document theme,
// SVG colour mapping). Kept under "stage_overlay" in the sidecar's extra metadata.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/json_codec.h"

namespace brevonix::models {

struct StageOverlaySpec {
    static constexpr std::string_view kRecordName = "StageOverlaySpec";
    bool locked_by_user = false;
    std::int64_t updated_at = 0;
    std::optional<std::string> summary;
    std::optional<codec::json> cover_recipe;
    std::optional<codec::json> doc_theme_recipe;
    std::optional<std::map<std::string, std::string>> svg_palette_map;

    template <class F>
    void fields(F& f) {
        f.def("locked_by_user", locked_by_user);
        f.def("updated_at", updated_at);
        f.opt_omit("summary", summary);
        f.opt_omit("cover_recipe", cover_recipe);
        f.opt_omit("doc_theme_recipe", doc_theme_recipe);
        f.opt_omit("svg_palette_map", svg_palette_map);
    }
    bool operator==(const StageOverlaySpec&) const = default;
};

// The overlay stored in a sidecar's extra metadata, if it has a valid one.
std::optional<StageOverlaySpec> stage_overlay_from_extra_meta(const std::optional<codec::json>& extra_meta);

}  // namespace brevonix::models
