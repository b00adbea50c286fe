/*
 * Recognises text in image files with Tesseract and blends a subject over a background through a
 * mask with libvips. The extern "C" functions turn failures into null or a status, because no
 * exception may cross into C callers. A text request decodes the image, borrows a recogniser from
 * a mutex-guarded pool, joins the trimmed lines and hands the recogniser back. The compositor runs
 * in stages, source, mask, optional mask file, blend and final write, and a failing stage other
 * than the mask file ends the run with its own status.
 */
#include "platform/vision_bridge.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>
#include <string>
#include <string_view>

#include "common/atomic_write.h"
#include "common/text.h"
#include "media/vips_support.h"

namespace {

using brevonix::media::LoaderSet;
using vips::VImage;

// These numbers leave through the C interface as plain ints, so a changed value changes what
// callers see.
enum CutoutStatus {
    kOk = 0,
    kMissingPath = 1,
    kUndecodableSource = 2,
    kNoMask = 5,
    kCompositeFailed = 6,
    kWriteFailed = 7,
    kUnsupported = 10,
};

// Tesseract's names for the recognition languages, in the same order.
constexpr const char* kOcrLanguages = "chi_sim+chi_tra+eng";

// Uses malloc because the two free functions release with std::free. The view carries no
// terminator, hence the extra byte; when memory runs out the result is null.
char* copy_text(std::string_view text) {
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

// The stored text can itself be null if the copy fails, so the returned status, not the text,
// decides whether a call succeeded.
void set_err_string(char** error_out, std::string_view text) {
    if (error_out) *error_out = copy_text(text);
}

bool blank(const char* s) { return !s || !*s; }

// The library's own description of the last failure, else the bridge's fixed text.
std::string vips_error_text(const char* fallback) {
    // The text is copied out before the clear, which empties the buffer it was read from.
    std::string text(brevonix::text::trim(vips_error_buffer()));
    vips_error_clear();
    return text.empty() ? fallback : text;
}

struct TessDeleter {
    void operator()(tesseract::TessBaseAPI* api) const {
        api->End();
        delete api;
    }
};
using Recognizer = std::unique_ptr<tesseract::TessBaseAPI, TessDeleter>;

// Loading the three language models takes seconds, so initialised recognisers are kept
// for the next call: each call has one to itself, and with the LSTM engine alone nothing
// learned from one image carries over to the next.
class RecognizerPool {
public:
    // The lock covers only the look into the idle list. Loading models happens after it is
    // released, so one caller's slow start does not block others that take or return a recogniser.
    // Null means the models could not be loaded.
    Recognizer take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                Recognizer r = std::move(idle_.back());
                idle_.pop_back();
                return r;
            }
        }
        Recognizer r(new tesseract::TessBaseAPI());
        r->SetVariable("debug_file", "/dev/null");
        if (r->Init(nullptr, kOcrLanguages, tesseract::OEM_LSTM_ONLY) != 0) return nullptr;
        return r;
    }
    // Clear drops the image and results of the last run while the loaded models stay. With the
    // idle list full, the recogniser is simply destroyed when the parameter ends.
    void give_back(Recognizer r) {
        r->Clear();
        std::lock_guard lock(mutex_);
        if (idle_.size() < kMaxIdle) idle_.push_back(std::move(r));
    }

private:
    // Limits only the recognisers kept idle; the number in use at once follows the number of
    // parallel callers.
    static constexpr std::size_t kMaxIdle = 2;
    std::mutex mutex_;
    std::vector<Recognizer> idle_;
};

// Never destroyed: Tesseract's own model cache may be gone by the time statics are torn down.
RecognizerPool& recognizers() {
    static auto* pool = new RecognizerPool;
    return *pool;
}

}  // namespace

extern "C" {

char* brevonix_vision_ocr_file(const char* image_path) {
    if (blank(image_path)) return nullptr;
    try {
        auto image = brevonix::media::decode_file(image_path, LoaderSet::kTrusted);
        if (!image) return nullptr;
        // Text on a transparent background reads best over white.
        VImage rgb = image->bands() == 4
                         ? image->flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255}))
                         : *image;
        // Tesseract reads raw 8-bit samples, so the pixels are cast and then laid out in one
        // memory block that data() can point to.
        rgb = rgb.cast(VIPS_FORMAT_UCHAR).copy_memory();

        Recognizer api = recognizers().take();
        if (!api) return nullptr;
        // Tesseract runs its networks on OpenMP teams of a fixed size; letting the runtime
        // shrink them to the idle processors keeps busy or parallel callers from spinning.
        omp_set_dynamic(1);
        api->SetPageSegMode(tesseract::PSM_AUTO);
        // The last argument is the byte length of a row: 640 pixels with 3 bands of one byte make
        // 1920.
        api->SetImage(static_cast<const unsigned char*>(rgb.data()), rgb.width(), rgb.height(), rgb.bands(),
                      static_cast<int>(VIPS_IMAGE_SIZEOF_LINE(rgb.get_image())));
        // In dots per inch, and set after SetImage because it applies to the image just given.
        api->SetSourceResolution(300);
        // On this return, or on an exception, the recogniser is destroyed by its deleter and does
        // not go back to the pool.
        if (api->Recognize(nullptr) != 0) return nullptr;

        std::string joined;
        {
            // The inner scope ends the iterator before give_back runs, since it refers to
            // recognition results that Clear discards.
            std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
            if (it) {
                do {
                    std::unique_ptr<char[]> line(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                    // In a do-while loop, continue jumps to the condition, so Next still moves on
                    // to the following line.
                    if (!line) continue;
                    const std::string_view kept = brevonix::text::trim(line.get());
                    if (kept.empty()) continue;
                    if (!joined.empty()) joined.push_back('\n');
                    joined.append(kept);
                } while (it->Next(tesseract::RIL_TEXTLINE));
            }
        }
        recognizers().give_back(std::move(api));
        if (joined.empty()) return nullptr;
        return copy_text(joined);
    } catch (const std::exception&) {
        // The libvips error buffer is shared by the process; text left here would show up in a
        // later, unrelated message.
        vips_error_clear();
        return nullptr;
    }
}

void brevonix_vision_ocr_free(char* text) { std::free(text); }

int brevonix_vision_cutout_supported(void) { return 0; }

int brevonix_vision_subject_cutout(const char* input_path, const char* output_png_path, const char*,
                                   const char*, char** error_out) {
    if (error_out) *error_out = nullptr;
    if (blank(input_path) || blank(output_png_path)) {
        set_err_string(error_out, "输入或输出路径为空");
        return kMissingPath;
    }
    set_err_string(error_out, "本系统没有端侧主体抠图功能（可使用云端算力抠图）");
    return kUnsupported;
}

void brevonix_vision_cutout_free(char* error_text) { std::free(error_text); }

}  // extern "C"

namespace brevonix::platform {

// "#FF8000" gives 1, 128/255 and 0. The length is checked before a "0x" is dropped, so "0x1234"
// passes as six characters and reads as 0x001234: red 0, green 18/255, blue 52/255. Text without a
// leading hexadecimal digit gives no colour.
std::optional<RgbFraction> parse_hex_color(const char* raw) {
    if (blank(raw)) return std::nullopt;
    std::string_view s = text::trim(raw);
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    if (s.size() != 6) return std::nullopt;
    // Like a scanner: an optional "0x", then hexadecimal digits up to the first other character.
    std::string_view digits = s;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
    unsigned long value = 0;
    std::size_t used = 0;
    for (const char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        value = value * 16 + static_cast<unsigned long>(d);
        ++used;
    }
    if (used == 0) return std::nullopt;
    return RgbFraction{static_cast<double>((value >> 16) & 0xff) / 255.0,
                       static_cast<double>((value >> 8) & 0xff) / 255.0, static_cast<double>(value & 0xff) / 255.0};
}

int composite_subject_with_mask(const char* input_path, const std::filesystem::path& mask_image,
                                const char* output_png_path, const char* background_hex, const char* mask_png_path,
                                char** error_out) {
    if (error_out) *error_out = nullptr;
    if (blank(input_path) || blank(output_png_path)) {
        set_err_string(error_out, "输入或输出路径为空");
        return kMissingPath;
    }
    const auto source = media::decode_file(input_path, LoaderSet::kTrusted, media::Orientation::kApplied);
    if (!source) {
        set_err_string(error_out, "无法解码源图像文件");
        return kUndecodableSource;
    }
    const int w = source->width();
    const int h = source->height();

    VImage mask;
    try {
        const auto decoded = media::decode_file(mask_image, LoaderSet::kTrusted);
        // Thrown only to reach the handler below, which reports libvips' own text if there is any
        // and the fixed text otherwise.
        if (!decoded) throw vips::VError("mask");
        // The first band alone serves as the grey value, scaled to a weight: 0 stays 0, 51 becomes
        // 0.2 and 255 becomes 1.
        mask = decoded->extract_band(0).cast(VIPS_FORMAT_FLOAT) / 255.0;
        // The mask covers exactly the source's extent, whatever size it was made at.
        if (mask.width() != w || mask.height() != h) {
            // Linear interpolation never overshoots, so the mask stays within 0..1.
            mask = mask.resize(static_cast<double>(w) / mask.width(),
                               VImage::option()
                                   ->set("vscale", static_cast<double>(h) / mask.height())
                                   ->set("kernel", VIPS_KERNEL_LINEAR));
            // Rounding in the resize can leave the result a pixel off. Embedding at 0,0 cuts it or
            // repeats its edge pixels to reach exactly w by h.
            mask = mask.embed(0, 0, w, h, VImage::option()->set("extend", VIPS_EXTEND_COPY));
        }
        // libvips computes lazily, so this forces decoding and scaling inside the try, where a
        // failure still counts as kNoMask. It also saves computing the mask again for the mask
        // file and the blend.
        mask = mask.copy_memory();
    } catch (const std::exception&) {
        set_err_string(error_out, vips_error_text("生成前景蒙版失败"));
        return kNoMask;
    }

    if (!blank(mask_png_path)) {
        try {
            const VImage grey = (mask * 255.0).cast(VIPS_FORMAT_UCHAR);
            const VImage rgba = VImage::bandjoin({grey, grey, grey, grey.new_from_image(255)})
                                    .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
            media::write_atomic_impl(mask_png_path, media::encode_png(rgba), false);
        } catch (const std::exception&) {
            vips_error_clear();  // the mask file is a courtesy; its failure is ignored
        }
    }

    VImage composite;
    try {
        // A three-band source gets an opaque alpha band, so that it has four bands like the
        // background vector below.
        VImage src = source->bands() == 3 ? source->bandjoin_const({255}) : *source;
        src = src.cast(VIPS_FORMAT_FLOAT).premultiply();
        // A missing or unreadable colour is no error here: the background is then fully
        // transparent.
        const auto colour = parse_hex_color(background_hex);
        const std::vector<double> background =
            colour ? std::vector<double>{colour->red * 255, colour->green * 255, colour->blue * 255, 255}
                   : std::vector<double>{0, 0, 0, 0};
        // The background needs no premultiplying, since an alpha of 255 leaves its colour
        // unchanged and the transparent case is zero throughout.
        VImage bg = src.new_from_image(background);
        // Premultiplied blend: subject where the mask is white, background where it is black.
        VImage blended = src * mask + bg * (1.0 - mask);
        // With opaque red 200, mask 0.5 and a transparent background, the blend holds red 100 and
        // alpha 127.5; dividing the alpha out brings red back to 200, so soft edges do not darken.
        composite = blended.unpremultiply().cast(VIPS_FORMAT_UCHAR);
        // copy_memory runs the whole pipeline here, so a failure in the pixel work is reported as
        // kCompositeFailed and not as a write error.
        composite = composite.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)).copy_memory();
    } catch (const std::exception&) {
        set_err_string(error_out, "合成抠图结果失败");
        vips_error_clear();
        return kCompositeFailed;
    }
    try {
        // VError is itself a std::exception, so its handler has to come first for libvips'
        // buffered text to be used.
        media::write_atomic_impl(output_png_path, media::encode_png(composite), false);
    } catch (const vips::VError&) {
        set_err_string(error_out, vips_error_text("写入抠图 PNG 失败"));
        return kWriteFailed;
    } catch (const std::exception& e) {
        set_err_string(error_out, e.what());
        return kWriteFailed;
    }
    return kOk;
}

}  // namespace brevonix::platform
