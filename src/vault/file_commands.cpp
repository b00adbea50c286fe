#include "vault/file_commands.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <optional>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"
#include "media/vips_support.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

bool metadata_readable(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Removes the temporary PNG however the clipboard step ends.
struct TemporaryFile {
    std::optional<fs::path> path;
    ~TemporaryFile() {
        if (!path) return;
        std::error_code ec;
        fs::remove(*path, ec);
    }
};

}  // namespace

void copy_image_to_clipboard(const fs::path& file, platform::Clipboard& clipboard) {
    if (!metadata_readable(file)) throw AppError("Image file not found on disk");
    TemporaryFile temporary;
    fs::path png = file;
    if (text::to_lower(file.extension().string()) != ".png") {
        std::string bytes;
        try {
            media::ensure_vips();
            auto image = media::decode_file(file, media::LoaderSet::kTrusted);
            if (image) bytes = media::encode_png(*image);
        } catch (const std::exception&) {
            bytes.clear();
        }
        if (bytes.empty()) throw AppError("Failed converting image to PNG for clipboard");
        png = fs::temp_directory_path() / fmt::format("braidwick_clipboard_{}.png", new_prefixed_id("clp"));
        try {
            media::write_atomic_impl(png, bytes, true);
        } catch (const std::exception&) {
            throw AppError("Failed converting image to PNG for clipboard");
        }
        temporary.path = png;
    }
    try {
        clipboard.set_png_file(png);
    } catch (const platform::ClipboardStartError& e) {
        throw AppError(fmt::format("Failed writing clipboard: {}", e.what()));
    } catch (const platform::ClipboardToolError& e) {
        throw AppError(e.what());
    }
}

std::string export_asset(const std::string& file_abs_path, const std::string& dest_path) {
    const fs::path source(file_abs_path);
    const fs::path dest(dest_path);
    if (!metadata_readable(source)) throw AppError("Source file missing");
    if (dest.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(dest.parent_path(), ec);
        if (ec) throw AppError(ec.message());
    }
    std::error_code ec;
    fs::copy_file(source, dest, fs::copy_options::overwrite_existing, ec);
    if (ec) throw AppError(fmt::format("Failed exporting file: {}", ec.message()));
    return dest_path;
}

}  // namespace brevonix::vault
