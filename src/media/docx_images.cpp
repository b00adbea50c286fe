#include "media/docx_images.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/errors.h"
#include "common/io_error.h"
#include "common/text.h"
#include "media/zip_package.h"

namespace brevonix::media_extended {

namespace {

using media_multimodal::ZipPackage;

constexpr std::uint64_t kMaxPictureBytes = 52'428'800;
// Every taken picture is held in memory at once; past this sum the rest are left out.
constexpr std::uint64_t kMaxTakenBytes = std::uint64_t{512} << 20;

bool is_picture_entry(std::string_view name) {
    const std::string lower = text::to_lower(name);
    return lower.starts_with("word/media/") &&
           (lower.ends_with(".png") || lower.ends_with(".jpg") || lower.ends_with(".jpeg") || lower.ends_with(".webp"));
}

}  // namespace

std::vector<media_multimodal::EmbeddedPicture> extract_docx_embedded_images(const std::filesystem::path& path) {
    media_multimodal::ZipLimits limits;
    limits.max_entry_bytes = kMaxPictureBytes;
    limits.max_total_bytes = kMaxTakenBytes;
    std::optional<ZipPackage> package;
    try {
        package = ZipPackage::open_file(path.string(), limits);
    } catch (const IoError& e) {
        throw AppError(fmt::format("无法打开 DOCX 文件 {}: {}", path.string(), e.what()));
    } catch (const media_multimodal::ZipFormatError& e) {
        throw AppError(fmt::format("无法解析 DOCX 压缩结构: {}", e.what()));
    }
    if (!package) return {};  // more entries than any document has

    std::vector<std::pair<std::string, std::size_t>> names;
    for (std::size_t i = 0; i < package->entry_count(); ++i) {
        media_multimodal::ZipEntryInfo info = package->entry(i);
        if (info.name.empty() || info.name.ends_with('/')) continue;
        if (!info.size_known || info.size == 0 || info.size > kMaxPictureBytes) continue;
        if (is_picture_entry(info.name)) names.emplace_back(std::move(info.name), i);
    }
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<media_multimodal::EmbeddedPicture> pictures;
    for (const auto& [name, index] : names) {
        auto bytes = package->read(index);
        if (!bytes || bytes->empty()) continue;
        const std::size_t slash = name.rfind('/');
        pictures.push_back({name.substr(slash + 1), std::move(*bytes)});
    }
    return pictures;
}

}  // namespace brevonix::media_extended
