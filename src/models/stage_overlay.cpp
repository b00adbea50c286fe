#include "models/stage_overlay.h"

namespace brevonix::models {

std::optional<StageOverlaySpec> stage_overlay_from_extra_meta(const std::optional<codec::json>& extra_meta) {
    if (!extra_meta || !extra_meta->is_object()) return std::nullopt;
    auto it = extra_meta->find("stage_overlay");
    if (it == extra_meta->end()) return std::nullopt;
    try {
        return codec::from_value<StageOverlaySpec>(*it);
    } catch (const codec::DecodeError&) {
        return std::nullopt;  // an invalid overlay is shown as none, never as an error
    }
}

}  // namespace brevonix::models
