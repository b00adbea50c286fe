/*
 * Puts C++ ownership around the C bridge: each malloc'd string that comes back goes into a
 * unique_ptr whose deleter calls the bridge's matching free function, is copied into a std::string
 * and is released on return.
 */
#include "platform/vision.h"

#include <memory>

#include "platform/vision_bridge.h"

namespace brevonix::media {

namespace {

struct OcrFree {
    void operator()(char* p) const { brevonix_vision_ocr_free(p); }
};
struct CutoutFree {
    void operator()(char* p) const { brevonix_vision_cutout_free(p); }
};

}  // namespace

std::optional<std::string> vision_ocr_file(const std::filesystem::path& image) {
    std::unique_ptr<char, OcrFree> text(brevonix_vision_ocr_file(image.c_str()));
    if (!text) return std::nullopt;
    return std::string(text.get());
}

bool vision_cutout_supported() { return brevonix_vision_cutout_supported() == 1; }

CutoutOutcome vision_subject_cutout(const std::filesystem::path& input, const std::filesystem::path& output_png,
                                    const std::optional<std::string>& background_hex,
                                    const std::optional<std::filesystem::path>& mask_png) {
    char* raw_error = nullptr;
    CutoutOutcome outcome;
    // An absent option crosses as a null pointer. The c_str() pointers borrow from the arguments,
    // so they hold for this call only.
    outcome.status = brevonix_vision_subject_cutout(input.c_str(), output_png.c_str(),
                                                    background_hex ? background_hex->c_str() : nullptr,
                                                    mask_png ? mask_png->c_str() : nullptr, &raw_error);
    // Ownership is taken before the copy, so the C buffer is freed even if building the
    // std::string throws.
    std::unique_ptr<char, CutoutFree> error(raw_error);
    if (error) outcome.error = std::string(error.get());
    return outcome;
}

}  // namespace brevonix::media
