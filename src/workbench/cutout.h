#pragma once
// Subject cut-out: the foreground of an image separated from its background by the platform's
// subject segmentation (the vision bridge), returned as a preview or stored as a new version,
// on transparency or on a solid colour, optionally with the mask written beside the asset.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "workbench/requests.h"

namespace brevonix::workbench_compose {

// The C-callable segmentation the cut-out runs: the platform's vision bridge, or in its place
// any engine with the same contract (status numbers, texts, output PNG, optional mask).
struct VisionCutoutBridge {
    int (*subject_cutout)(const char* input_path, const char* output_png_path, const char* background_hex,
                          const char* mask_png_path, char** error_out);
    void (*free_text)(char* text);
};
VisionCutoutBridge platform_cutout_bridge();

// Runs the bridge once. Throws AppError: "输入图像文件不存在", "输入路径非法", "输出路径非法",
// the bridge's own text, or "原生抠图失败 (code {})" when it gave none.
void run_macos_vision_cutout(const std::filesystem::path& input, const std::filesystem::path& output,
                             const std::optional<std::string>& bg_hex,
                             const std::optional<std::filesystem::path>& mask_path,
                             const VisionCutoutBridge& bridge = platform_cutout_bridge());

// Throws AppError with the message of the step that failed (see run_macos_vision_cutout).
WorkbenchCutoutResponse cutout_asset_subject(const std::filesystem::path& vault_root, SQLite::Database& db,
                                             const WorkbenchCutoutRequest& request, std::uint16_t port,
                                             const std::string& media_key,
                                             const VisionCutoutBridge& bridge = platform_cutout_bridge());

}  // namespace brevonix::workbench_compose
