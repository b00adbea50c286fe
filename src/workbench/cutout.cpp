#include "workbench/cutout.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "common/text.h"
#include "media/previews.h"
#include "media/scratch_dir.h"
#include "platform/vision_bridge.h"
#include "workbench/primitives.h"

namespace brevonix::workbench_compose {

namespace fs = std::filesystem;

namespace {

// Layered, vector and camera-raw files go to the segmentation as a PNG rendering.
bool needs_raster_input(const fs::path& file) {
    constexpr std::array<std::string_view, 8> kExtensions = {".ai", ".psd", ".psb", ".eps",
                                                             ".dng", ".cr2", ".nef", ".arw"};
    const std::string ext = text::to_lower(file.extension().string());
    return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

bool holds_nul_byte(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

VisionCutoutBridge platform_cutout_bridge() {
    return VisionCutoutBridge{&brevonix_vision_subject_cutout, &brevonix_vision_cutout_free};
}

void run_macos_vision_cutout(const fs::path& input, const fs::path& output, const std::optional<std::string>& bg_hex,
                             const std::optional<fs::path>& mask_path, const VisionCutoutBridge& bridge) {
    std::error_code ec;
    (void)fs::status(input, ec);
    if (ec || !fs::exists(input, ec)) throw AppError("输入图像文件不存在");
    const std::string in = input.string();
    const std::string out = output.string();
    if (holds_nul_byte(in)) throw AppError("输入路径非法");
    if (holds_nul_byte(out)) throw AppError("输出路径非法");
    std::optional<std::string> background;
    if (bg_hex) {
        std::string trimmed(text::trim(*bg_hex));
        if (!trimmed.empty() && !holds_nul_byte(trimmed)) background = std::move(trimmed);
    }
    std::optional<std::string> mask;
    if (mask_path && !holds_nul_byte(mask_path->string())) mask = mask_path->string();

    char* raw_error = nullptr;
    const int status = bridge.subject_cutout(in.c_str(), out.c_str(), background ? background->c_str() : nullptr,
                                             mask ? mask->c_str() : nullptr, &raw_error);
    const auto release = [&](char* p) { bridge.free_text(p); };
    std::unique_ptr<char, decltype(release)> error(raw_error, release);
    if (status == 0) return;
    if (error) throw AppError(text::from_utf8_lossy(error.get()));
    throw AppError(fmt::format("原生抠图失败 (code {})", status));
}

WorkbenchCutoutResponse cutout_asset_subject(const fs::path& vault_root, SQLite::Database& db,
                                             const WorkbenchCutoutRequest& request, std::uint16_t port,
                                             const std::string& media_key, const VisionCutoutBridge& bridge) {
    const auto started = std::chrono::steady_clock::now();
    const AssetSourceContext source = resolve_asset_source_context(vault_root, db, request.asset_id);
    errno = 0;
    auto scratch = media::ScratchDir::create();
    if (!scratch) throw AppError(fmt::format("创建临时工作区失败: {}", os_error_text(errno ? errno : EIO)));

    fs::path input = source.file_abs_path;
    if (needs_raster_input(input)) {
        const fs::path raster = scratch->path() / "raster_input.png";
        try {
            (void)media_multimodal::render_pro_image_preview_png(input, raster, 2048);
        } catch (const std::exception& e) {
            throw AppError(fmt::format("无法将专业工程图转为栅格供原生抠图: {}", e.what()));
        }
        input = raster;
    }
    const fs::path output = scratch->path() / "cutout.png";
    std::optional<fs::path> mask_path;
    if (request.export_mask) {
        const fs::path folder = working_folder_for(vault_root, source.file_abs_path);
        std::error_code ec;
        fs::create_directories(folder, ec);
        mask_path = folder / "cutout_mask.png";
    }
    run_macos_vision_cutout(input, output, request.bg_hex, mask_path, bridge);

    std::string png;
    try {
        png = read_file_bytes(output);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("读取抠图输出失败: {}", e.what()));
    }
    WorkbenchCutoutResponse out;
    out.elapsed_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    if (mask_path) out.mask_path = text::from_utf8_lossy(mask_path->string());
    if (request.mode == "preview") {
        out.mode = "preview";
        out.preview_data_url = "data:image/png;base64," + encoding::base64_encode(png);
        return out;
    }

    NewVersionSpec spec;
    spec.file_name_template = "cutout_{}.png";
    const bool on_colour = request.bg_hex && !text::trim(*request.bg_hex).empty();
    spec.title = derived_title(source.title, on_colour ? fmt::format("抠图换底 ({})", *request.bg_hex) : "透明抠图");
    spec.tags = source.tags;
    if (std::find(spec.tags.begin(), spec.tags.end(), "抠图") == spec.tags.end()) spec.tags.push_back("抠图");
    spec.user_prompt = source.user_prompt;
    spec.default_edge_type = "local_cutout";
    spec.set_as_cover = request.set_as_cover;
    out.mode = "new_version";
    out.derived_asset = store_as_new_version(vault_root, db, request.asset_id, source, png, spec, port, media_key);
    return out;
}

}  // namespace brevonix::workbench_compose
