#include "workbench/grading.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "workbench/image_io.h"
#include "workbench/primitives.h"

namespace brevonix::workbench_compose {

namespace fs = std::filesystem;
using vips::VImage;

namespace {

// Below this the unsharp mask is skipped altogether.
constexpr float kSharpenFloor = 0.05f;
// Differences from the blurred value up to this many levels are left alone (noise, flat areas).
constexpr int kSharpenThreshold = 4;

inline std::uint8_t graded_byte(float x) {
    x = std::clamp(x, 0.0f, 1.0f) * 255.0f;
    return static_cast<std::uint8_t>(std::min(255.0f, std::round(x)));
}

void grade_range(std::uint8_t* p, std::size_t count, const GradeFactors& f) {
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        float r = static_cast<float>(p[0]) / 255.0f;
        float g = static_cast<float>(p[1]) / 255.0f;
        float b = static_cast<float>(p[2]) / 255.0f;
        r = (r + f.offset) + f.warm_shift;
        g = (g + f.offset) + f.green_shift;
        b = (b + f.offset) - f.warm_shift;
        r = (r - 0.5f) * f.contrast + 0.5f;
        g = (g - 0.5f) * f.contrast + 0.5f;
        b = (b - 0.5f) * f.contrast + 0.5f;
        const float luma = (0.2126f * r + 0.7152f * g) + 0.0722f * b;
        p[0] = graded_byte(luma + (r - luma) * f.saturation);
        p[1] = graded_byte(luma + (g - luma) * f.saturation);
        p[2] = graded_byte(luma + (b - luma) * f.saturation);
    }
}

// Unsharp mask over all four bands: a value further than the threshold from its blurred
// value is pushed away from it by the same amount.
VImage unsharp(const VImage& rgba, float strength) {
    const double sigma = 0.6 + 1.4 * static_cast<double>(std::min(strength, 1.0f));
    const VImage blurred = rgba.gaussblur(sigma, VImage::option()->set("precision", VIPS_PRECISION_INTEGER));
    const VImage diff = rgba.cast(VIPS_FORMAT_SHORT) - blurred.cast(VIPS_FORMAT_SHORT);
    const VImage sharpened = (rgba.cast(VIPS_FORMAT_SHORT) + diff).cast(VIPS_FORMAT_UCHAR);  // cast clamps
    return (diff.abs() > kSharpenThreshold)
        .ifthenelse(sharpened, rgba)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

}  // namespace

GradeFactors grade_factors(const GradeImageRequest& q) {
    const float brightness = std::clamp(q.brightness, -1.0f, 1.0f);
    const float contrast = std::clamp(q.contrast, -0.9f, 1.5f);
    const float saturation = std::clamp(q.saturation, -1.0f, 1.5f);
    const float warmth = std::clamp(q.warmth, -1.0f, 1.0f);
    return GradeFactors{0.35f * brightness, 0.14f * warmth, 0.03f * warmth, 1.0f + contrast, 1.0f + saturation};
}

void grade_rgba_pixels(std::uint8_t* rgba, std::size_t pixel_count, const GradeFactors& factors) {
    // Every pixel depends on itself alone: large images are graded in slices side by side.
    constexpr std::size_t kSlice = std::size_t{1} << 20;
    const std::size_t workers =
        std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), (pixel_count + kSlice - 1) / kSlice);
    if (workers <= 1) {
        grade_range(rgba, pixel_count, factors);
        return;
    }
    const std::size_t per = (pixel_count + workers - 1) / workers;
    std::vector<std::jthread> threads;
    for (std::size_t start = 0; start < pixel_count; start += per) {
        const std::size_t count = std::min(per, pixel_count - start);
        threads.emplace_back([=] { grade_range(rgba + start * 4, count, factors); });
    }
}

db::AssetDetail grade_image_adjustments(const fs::path& vault_root, SQLite::Database& db,
                                        const GradeImageRequest& request, std::uint16_t port,
                                        const std::string& media_key) {
    const AssetSourceContext source = resolve_asset_source_context(vault_root, db, request.asset_id);
    VImage image = to_rgba8(load_asset_dynamic_image(source.file_abs_path));
    std::size_t size = 0;
    auto* pixels = static_cast<std::uint8_t*>(vips_image_write_to_memory(image.get_image(), &size));
    if (!pixels) {
        vips_error_clear();
        throw AppError("无法解码该图像资产（请确认资产为受支持的图像格式）");
    }
    struct Freed {
        void* p;
        ~Freed() { g_free(p); }
    } owned{pixels};
    const int width = image.width();
    const int height = image.height();
    image = VImage();  // the decoded copy is not needed beside the buffer graded in place
    grade_rgba_pixels(pixels, size / 4, grade_factors(request));
    VImage graded = VImage::new_from_memory(pixels, size, width, height, 4, VIPS_FORMAT_UCHAR)
                        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (request.sharpen > kSharpenFloor) graded = unsharp(graded, request.sharpen);
    EncodedPicture encoded = encode_rgba_png_with_facts(graded);
    graded = VImage();

    NewVersionSpec spec;
    spec.file_name_template = "grade_{}.png";
    spec.title = derived_title(source.title, "色彩微调");
    spec.tags = source.tags;
    spec.user_prompt = source.user_prompt;
    spec.default_edge_type = "local_edit";
    spec.set_as_cover = request.set_as_cover;
    return store_as_new_version(vault_root, db, request.asset_id, source, encoded.png, spec, port, media_key,
                                encoded.pending_facts());
}

}  // namespace brevonix::workbench_compose
