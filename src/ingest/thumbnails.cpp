/*
 * Makes thumbnails from image files and presentations by reading the whole file into memory and
 * handing it to the media readers. Failures come back as false or nullopt, since the functions
 * that read files are noexcept.
 */
#include "ingest/thumbnails.h"

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "media/office_readers.h"
#include "media/vips_support.h"

namespace brevonix::vault {

std::string thumb_rel_path_for(const std::string& asset_id) { return "thumbs/" + asset_id + ".webp"; }

bool write_image_thumbnail(const std::filesystem::path& image_file, const std::filesystem::path& target) noexcept {
    try {
        const std::string bytes = read_file_bytes(image_file);
        auto thumb = media::thumbnail_from_buffer(bytes, kThumbnailBox, media::LoaderSet::kWebImages,
                                                  media::Enlarge::kYes);
        // Leaves before the write, so a thumbnail already at the target stays when the image
        // cannot be decoded.
        if (!thumb) return false;
        media::write_cache_file_atomic(target, media::encode_webp_lossless(thumb->image));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::string> presentation_thumbnail_webp(const std::filesystem::path& pptx_file) noexcept {
    try {
        return media_multimodal::parse_pptx_bytes(read_file_bytes(pptx_file)).thumb_webp;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace brevonix::vault
