#pragma once
// The image quick edit: rotate, mirror, crop, resize, format and quality in one request,
// written over the image with undo or stored as a new version below it.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/edit_frame.h"
#include "common/json_codec.h"

namespace brevonix::vault_editing {

struct QuickEditImageRequest {
    static constexpr std::string_view kRecordName = "QuickEditImageRequest";
    std::string asset_id;
    std::string mode = "new_version";
    std::string format = "original";
    std::optional<std::uint8_t> quality;
    std::optional<std::uint32_t> width;   // 0 counts as absent
    std::optional<std::uint32_t> height;  // 0 counts as absent
    std::optional<bool> keep_aspect;
    std::optional<std::int32_t> rotate_deg;
    std::optional<bool> flip_h;
    std::optional<bool> flip_v;
    std::optional<bool> strip_metadata;
    std::optional<double> crop_x;
    std::optional<double> crop_y;
    std::optional<double> crop_w;
    std::optional<double> crop_h;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.def("mode", mode);
        f.def("format", format);
        f.opt("quality", quality);
        f.opt("width", width);
        f.opt("height", height);
        f.opt("keep_aspect", keep_aspect);
        f.opt("rotate_deg", rotate_deg);
        f.opt("flip_h", flip_h);
        f.opt("flip_v", flip_v);
        f.opt("strip_metadata", strip_metadata);
        f.opt("crop_x", crop_x);
        f.opt("crop_y", crop_y);
        f.opt("crop_w", crop_w);
        f.opt("crop_h", crop_h);
    }
};

// The geometry of an edit on a w x h picture, worked out before any pixel is touched.
struct QuickEditPlan {
    int rotate = 0;  // normalised angle, 0..359
    bool crop = false;
    int crop_left = 0, crop_top = 0, crop_width = 0, crop_height = 0;
    bool resize = false;
    int out_width = 0, out_height = 0;
    std::string ext;  // "png", "jpg" or "webp"
    std::uint8_t quality = 88;
};

// Throws AppError for a crop that starts within the last 0.2 % of a side (no crop of at least
// 0.002 fits there) and "暂不支持的目标图像格式: {}" for a format other than png, jpg, jpeg,
// webp or original.
QuickEditPlan plan_quick_edit(const QuickEditImageRequest& request, int width, int height, std::string_view source_ext,
                              bool professional_source);

// "裁剪 {}×{}", "尺寸 {}×{}", "旋转 {}°", "水平镜像", "垂直翻转" as they apply, and "格式 {}" (the
// written extension in capitals), joined with " · ".
std::string quick_edit_summary(const QuickEditImageRequest& request, const QuickEditPlan& plan, std::string_view written_ext);

// The edited image over the stored one (mode "overwrite", a web image, the same format) with
// undo, else a new version under a "manual_edit" edge that becomes the lineage cover.
vault::EditResult quick_edit_image_asset(const std::filesystem::path& vault_root, SQLite::Database& db,
                                         const QuickEditImageRequest& request);

}  // namespace brevonix::vault_editing
