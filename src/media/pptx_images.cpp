/*
 * Collects the pictures of a slide deck in two passes. The first looks at the entry list alone and
 * keeps the name, index and sort key of each acceptable picture; the second reads the bytes in
 * sorted order. Failing to open the archive is reported to the user, while an entry that gives no
 * bytes is passed over, so the result may be shorter than the candidate list.
 */
#include "media/pptx_images.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "common/ascii_search.h"
#include "common/errors.h"
#include "common/io_error.h"
#include "common/text.h"
#include "media/zip_package.h"

namespace brevonix::media_multimodal {

namespace {

constexpr std::uint64_t kMaxSlidePictureBytes = std::uint64_t{50} << 20;
// Every listed picture is held in memory at once; past this sum the rest are left out like
// over-large entries.
constexpr std::uint64_t kMaxListedBytes = std::uint64_t{512} << 20;

bool is_listed_picture(std::string_view name) {
    const std::string lower = text::to_lower(name);
    return lower.size() >= 10 && lower.starts_with("ppt/media/") &&
           (lower.ends_with(".png") || lower.ends_with(".jpg") || lower.ends_with(".jpeg") ||
            lower.ends_with(".webp"));
}

std::string_view last_component(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

// The name breaks ties between equal numbers: "image02.png" comes before "image2.png", both with
// number 2. Digits after the last dot do not count, and a digit run too large for 32 bits sorts
// like a name without digits.
std::pair<std::uint32_t, std::string> natural_media_sort_key(std::string_view entry_name) {
    const std::string_view file_name = last_component(entry_name);
    const std::size_t dot = file_name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
    std::uint32_t number = std::numeric_limits<std::uint32_t>::max();
    const auto first_digit = std::find_if(stem.begin(), stem.end(), is_ascii_digit);
    if (first_digit != stem.end()) {
        const auto last_digit = std::find_if_not(first_digit, stem.end(), is_ascii_digit);
        std::uint32_t value = 0;
        // The end pointer is reached by distance, since last_digit may be the end of the stem and
        // must not be dereferenced.
        const auto [end, ec] = std::from_chars(&*first_digit, &*first_digit + (last_digit - first_digit), value);
        if (ec == std::errc()) number = value;
    }
    return {number, text::to_lower(file_name)};
}

std::vector<EmbeddedPicture> extract_pptx_embedded_images(const std::filesystem::path& path) {
    ZipLimits limits;
    limits.max_entry_bytes = kMaxSlidePictureBytes;
    limits.max_total_bytes = kMaxListedBytes;
    std::optional<ZipPackage> package;
    try {
        package = ZipPackage::open_file(path.string(), limits);
    } catch (const IoError& e) {
        throw AppError(fmt::format("无法打开 PPTX 文件 {}: {}", path.string(), e.what()));
    } catch (const ZipFormatError& e) {
        throw AppError(fmt::format("无法解析 PPTX 压缩结构: {}", e.what()));
    }
    if (!package) return {};  // more entries than any presentation has

    struct Candidate {
        std::pair<std::uint32_t, std::string> key;
        std::size_t index;
        std::string name;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < package->entry_count(); ++i) {
        const ZipEntryInfo info = package->entry(i);
        if (info.name.empty() || info.name.ends_with('/')) continue;
        // An entry of unknown size is left out too, because its size cannot be checked before
        // reading.
        if (!info.size_known || info.size == 0 || info.size > kMaxSlidePictureBytes) continue;
        if (!is_listed_picture(info.name)) continue;
        candidates.push_back({natural_media_sort_key(info.name), i, info.name});
    }
    // Entries in different folders can share a file name and so a key; a stable sort keeps those
    // in archive order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.key < b.key; });

    std::vector<EmbeddedPicture> pictures;
    for (const Candidate& candidate : candidates) {
        auto bytes = package->read(candidate.index);
        if (!bytes || bytes->empty()) continue;
        pictures.push_back({std::string(last_component(candidate.name)), std::move(*bytes)});
    }
    return pictures;
}

}  // namespace brevonix::media_multimodal
