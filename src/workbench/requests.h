#pragma once
// The requests and answers of the workbench image operations, as the interface, the preset
// runner and the agents send and read them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"
#include "db/asset_detail.h"

namespace brevonix::workbench_compose {

// The default of a reframe's `anchor`.
std::string default_center();

struct WorkbenchCutoutRequest {
    static constexpr std::string_view kRecordName = "WorkbenchCutoutRequest";
    std::string asset_id;
    std::string mode = "new_version";  // "preview" (exactly) returns the result unstored
    std::optional<std::string> bg_hex;
    bool export_mask = false;
    bool set_as_cover = true;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.def("mode", mode);
        f.opt("bg_hex", bg_hex);
        f.def("export_mask", export_mask);
        f.def("set_as_cover", set_as_cover);
    }
};

struct WorkbenchCutoutResponse {
    static constexpr std::string_view kRecordName = "WorkbenchCutoutResponse";
    std::string mode;
    bool vision_supported = true;
    std::optional<std::string> preview_data_url;
    std::optional<std::string> mask_path;
    std::optional<db::AssetDetail> derived_asset;
    std::uint64_t elapsed_ms = 0;

    template <class F>
    void fields(F& f) {
        f.req("mode", mode);
        f.req("vision_supported", vision_supported);
        f.opt("preview_data_url", preview_data_url);
        f.opt("mask_path", mask_path);
        f.opt("derived_asset", derived_asset);
        f.req("elapsed_ms", elapsed_ms);
    }
};

struct GradeImageRequest {
    static constexpr std::string_view kRecordName = "GradeImageRequest";
    std::string asset_id;
    float brightness = 0;
    float contrast = 0;
    float saturation = 0;
    float warmth = 0;
    float sharpen = 0;
    bool set_as_cover = true;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.def("brightness", brightness);
        f.def("contrast", contrast);
        f.def("saturation", saturation);
        f.def("warmth", warmth);
        f.def("sharpen", sharpen);
        f.def("set_as_cover", set_as_cover);
    }
};

struct SaveMaskCompositeRequest {
    static constexpr std::string_view kRecordName = "SaveMaskCompositeRequest";
    std::string asset_id;
    std::string mask_png_base64;
    std::optional<std::string> composite_png_base64;
    std::optional<std::string> note;
    bool save_composite_as_version = false;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("mask_png_base64", mask_png_base64);
        f.opt("composite_png_base64", composite_png_base64);
        f.opt("note", note);
        f.def("save_composite_as_version", save_composite_as_version);
    }
};

struct SaveMaskCompositeResponse {
    static constexpr std::string_view kRecordName = "SaveMaskCompositeResponse";
    std::string mask_abs_path;
    std::optional<db::AssetDetail> derived_composite_asset;

    template <class F>
    void fields(F& f) {
        f.req("mask_abs_path", mask_abs_path);
        f.opt("derived_composite_asset", derived_composite_asset);
    }
};

struct ReframePadRequest {
    static constexpr std::string_view kRecordName = "ReframePadRequest";
    std::string asset_id;
    std::string target_ratio;
    std::string anchor = default_center();
    float padding_pct = 0;
    std::optional<std::string> bg_hex;
    bool generate_outpaint_mask = false;
    bool set_as_cover = true;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("target_ratio", target_ratio);
        f.def("anchor", anchor);
        f.def("padding_pct", padding_pct);
        f.opt("bg_hex", bg_hex);
        f.def("generate_outpaint_mask", generate_outpaint_mask);
        f.def("set_as_cover", set_as_cover);
    }
};

struct ReframePadResponse {
    static constexpr std::string_view kRecordName = "ReframePadResponse";
    db::AssetDetail derived_asset;
    std::optional<std::string> outpaint_mask_path;

    template <class F>
    void fields(F& f) {
        f.req("derived_asset", derived_asset);
        f.opt("outpaint_mask_path", outpaint_mask_path);
    }
};

struct ComposeReferenceSheetRequest {
    static constexpr std::string_view kRecordName = "ComposeReferenceSheetRequest";
    std::vector<std::string> asset_ids;
    std::string layout = "grid";
    bool include_labels = true;
    std::optional<std::string> bg_hex;
    std::optional<std::uint32_t> max_width;
    std::optional<std::string> title;

    template <class F>
    void fields(F& f) {
        f.req("asset_ids", asset_ids);
        f.def("layout", layout);
        f.def("include_labels", include_labels);
        f.opt("bg_hex", bg_hex);
        f.opt("max_width", max_width);
        f.opt("title", title);
    }
};

}  // namespace brevonix::workbench_compose
