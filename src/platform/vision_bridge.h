#pragma once
// The C-callable vision bridge: text recognition (Tesseract here) and foreground subject
// cut-out. Strings cross as NUL-terminated UTF-8; every string returned is malloc'd and
// released by the caller with the matching free function (NULL is ignored). Nothing throws.
#include <filesystem>
#include <optional>

extern "C" {

// Recognised lines in reading order, trimmed, empty ones dropped, joined by "\n"; NULL for a
// NULL or empty path, an unreadable image, a failed recognition or no text.
char* brevonix_vision_ocr_file(const char* image_path);
void brevonix_vision_ocr_free(char* text);

// 0 here: this system has no on-device foreground segmentation.
int brevonix_vision_cutout_supported(void);
// Status 0 on success; otherwise a status of the cut-out table and, when error_out is given,
// its text in *error_out (set to NULL on entry).
int brevonix_vision_subject_cutout(const char* input_path, const char* output_png_path, const char* background_hex,
                                   const char* mask_png_path, char** error_out);
void brevonix_vision_cutout_free(char* error_text);

}

namespace brevonix::platform {

struct RgbFraction {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// "#RRGGBB" or "RRGGBB" (trimmed); anything else is no colour.
std::optional<RgbFraction> parse_hex_color(const char* text);

// The cut-out once a subject mask exists (a grey image, white = subject): the mask is
// scaled onto the source, written to mask_png_path when given, and the source is blended
// over the background colour through it into an RGBA PNG. Returns the bridge's status.
int composite_subject_with_mask(const char* input_path, const std::filesystem::path& mask_image,
                                const char* output_png_path, const char* background_hex, const char* mask_png_path,
                                char** error_out);

}  // namespace brevonix::platform
