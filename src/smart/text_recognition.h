#pragma once
// Text recognition of image assets and the smart fields it leaves behind.
//
// The index column `ocr_text` records the state of an image: NULL (never recognised), empty
// (recognised, nothing found) or the trimmed text. Only `extracted_text` feeds full-text
// search, so recognised text (and the AI caption) reach search by being composed into it.
#include <SQLiteCpp/Database.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::smart_organize {

// Recognises the text of one image file: the text (possibly empty), or an exception.
using TextRecognizer = std::function<std::string(const std::filesystem::path& image)>;

// The system's recogniser: the trimmed text, empty when the image holds none or cannot be
// decoded. Throws AppError "图像文件不存在" when the file does not exist and "路径包含非法空字节"
// for a path with a NUL byte.
std::string recognize_image_text(const std::filesystem::path& image);

// The searchable text: the trimmed existing text, then the trimmed recognised text and the
// trimmed caption, each only when not blank and not already contained in the existing text;
// joined by line feeds and cut to the first 65,536 characters.
std::string compose_searchable_extracted_text(const std::optional<std::string>& existing,
                                              const std::optional<std::string>& recognised,
                                              const std::optional<std::string>& caption);

// Sets the smart fields in the sidecar of the stored file `file_rel_path`: the top-level
// `extracted_text` (when not blank) and `visual_phash`, `ocr_text`, `ai_caption` of
// `extra_meta` (each when given; an `extra_meta` that is not an object is replaced). The
// document is rewritten as a generic object, every other member kept, members in key order.
// Silent on every failure (missing or invalid sidecar, path outside the vault, write error).
void update_sidecar_smart_fields(const std::filesystem::path& vault_root, const std::string& file_rel_path,
                                 const std::optional<std::string>& visual_phash,
                                 const std::optional<std::string>& recognised,
                                 const std::optional<std::string>& caption,
                                 const std::optional<std::string>& searchable);

// Recognises the text of one image asset and stores it. Answers:
//   - nothing for an unknown id;
//   - for an asset that is not an image (an empty or NULL media type counts as image), its
//     stored `ocr_text`, changing nothing;
//   - for an image whose stored `ocr_text` is not blank, that text, without recognising again;
//   - otherwise the text recognised in the stored file, or in its thumbnail when the file gives
//     nothing; the text is written to `ocr_text` (empty when nothing was found, never NULL) and
//     composed into `extracted_text`, and, when not empty, into the sidecar. Nothing is
//     answered when nothing was found.
// A recogniser failure counts as no text. Throws AppError (the database's text) only when the
// index cannot be read or written.
std::optional<std::string> run_ocr_for_single_asset(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                    const std::string& asset_id,
                                                    const TextRecognizer& recognise = recognize_image_text);

// One example of recognised text in a batch report.
struct OcrSampleItem {
    static constexpr std::string_view kRecordName = "OcrSampleItem";
    std::string asset_id;
    std::string title;         // the title, else the file name, else the id
    std::string text_preview;  // line feeds as spaces, the first 100 characters
    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("title", title);
        f.req("text_preview", text_preview);
    }
};

struct BatchOcrReport {
    static constexpr std::string_view kRecordName = "BatchOcrReport";
    std::uint64_t scanned = 0;          // images selected for this pass
    std::uint64_t extracted_count = 0;  // of them, the ones that gave non-blank text
    std::uint64_t total_images = 0;     // live images, counted before the pass
    std::uint64_t remaining = 0;        // live images never recognised, counted after it
    std::vector<OcrSampleItem> samples;  // at most 12, in pass order
    template <class F>
    void fields(F& f) {
        f.req("scanned", scanned);
        f.req("extracted_count", extracted_count);
        f.req("total_images", total_images);
        f.req("remaining", remaining);
        f.req("samples", samples);
    }
};

inline constexpr std::uint64_t kDefaultOcrBatchLimit = 60;
inline constexpr std::uint64_t kMaxOcrBatchLimit = 300;

// The limit a pass uses: 60 when absent, 0 as 1, more than 300 as 300.
std::uint64_t clamp_ocr_batch_limit(std::optional<std::uint64_t> limit);

// Called after each image of a pass with how many are done of how many.
using OcrProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Recognises the newest live images that were never recognised (`ocr_text` NULL), at most
// `limit` (clamped as above), one at a time. A failing image is passed over. `stop`, checked
// before each image, ends the pass early (the report then covers the images done). Throws
// AppError with the database's text when the candidates cannot be read.
BatchOcrReport batch_run_vision_ocr(const std::filesystem::path& vault_root, SQLite::Database& db,
                                    std::uint64_t limit, const TextRecognizer& recognise = recognize_image_text,
                                    const OcrProgress& progress = {}, const std::atomic<bool>* stop = nullptr);

}  // namespace brevonix::smart_organize
