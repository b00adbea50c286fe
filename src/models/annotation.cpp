#include "models/annotation.h"

#include <cmath>

#include "models/preview_meta.h"

namespace brevonix::models {

std::string default_annotation_status() { return "open"; }
std::string default_publish_status() { return "todo"; }

void AssetAnnotation::check(codec::Reader& r) const {
    const std::pair<std::string_view, float> coords[] = {{"x", x}, {"y", y}, {"w", w}, {"h", h}};
    for (const auto& [key, value] : coords) {
        if (!std::isfinite(value)) {
            r.enter(key);
            r.fail("invalid value: number out of range, expected a finite f32");
        }
    }
}

namespace {
template <class T>
T read_column_or(const std::optional<std::string>& text, T fallback) {
    if (!text || text->empty()) return fallback;
    try {
        return codec::parse<T>(*text);
    } catch (const codec::DecodeError&) {
        return fallback;
    }
}
}  // namespace

std::vector<AssetAnnotation> annotations_from_column(const std::optional<std::string>& text) {
    return read_column_or<std::vector<AssetAnnotation>>(text, {});
}

std::vector<PublishRecord> publish_records_from_column(const std::optional<std::string>& text) {
    return read_column_or<std::vector<PublishRecord>>(text, {});
}

std::optional<AssetPreviewMeta> preview_meta_from_column(const std::optional<std::string>& text) {
    return read_column_or<std::optional<AssetPreviewMeta>>(text, std::nullopt);
}

}  // namespace brevonix::models
