#include "extension_hub/extension_folder.h"

#include <fstream>
#include <iterator>

#include "common/errors.h"
#include "common/paths.h"
#include "common/text.h"
#include "core/core_services.h"
#include "extension_hub/build_paths.h"
#include "platform/desktop.h"

namespace brevonix::extension_hub {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_bytes(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// A missing or unreadable file counts as empty.
std::uintmax_t size_or_zero(const fs::path& p) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    return ec ? 0 : size;
}

// Only the two manifests and the sizes of the two background scripts are compared: enough to
// notice a new version of the program without reading every file at each start.
bool copy_is_current(const fs::path& copy, const fs::path& source, const std::string& source_manifest) {
    const auto manifest = read_bytes(copy / "manifest.json");
    return manifest && *manifest == source_manifest &&
           size_or_zero(copy / "background.js") == size_or_zero(source / "background.js");
}

std::string path_text(const fs::path& p) { return text::from_utf8_lossy(p.native()); }

}  // namespace

bool extension_folder_complete(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / "manifest.json", ec);
}

ExtensionFolderPlaces extension_folder_places(const app::WindowShell* shell) {
    ExtensionFolderPlaces places;
    if (shell) places.resource_dir = shell->resource_dir();
    places.data_dir = resolve_brevonix_home_override();
    if (!places.data_dir) places.data_dir = user_data_dir();
    places.development_dir = fs::path(BREVONIX_BUILD_DIR) / "resources" / std::string(kResourceExtensionFolder);
    return places;
}

std::optional<std::string> resolve_extension_dist_path(const ExtensionFolderPlaces& places) {
    std::error_code ec;
    if (places.resource_dir) {
        const fs::path source = *places.resource_dir / std::string(kResourceExtensionFolder);
        if (fs::exists(source / "manifest.json", ec)) {
            if (!places.data_dir) return path_text(source);
            const auto source_manifest = read_bytes(source / "manifest.json");
            if (!source_manifest) return path_text(source);
            const fs::path copy = *places.data_dir / std::string(kWritableExtensionFolder);
            if (copy_is_current(copy, source, *source_manifest)) return path_text(copy);

            // What the copy held is replaced whole; a failed removal shows up in the copy below.
            fs::remove_all(copy, ec);
            try {
                copy_dir_recursive(source, copy);
            } catch (const AppError&) {
                return path_text(source);
            }
            // The copy skips files it cannot write: only a copy that now matches is handed out.
            return copy_is_current(copy, source, *source_manifest) ? path_text(copy) : path_text(source);
        }
    }
    if (places.development_dir && fs::exists(*places.development_dir / "manifest.json", ec))
        return path_text(*places.development_dir);
    return std::nullopt;
}

std::optional<std::string> repair_extension_folder(const ExtensionFolderPlaces& places) {
    auto folder = resolve_extension_dist_path(places);
    if (!folder || !places.resource_dir) return folder;
    const fs::path source = *places.resource_dir / std::string(kResourceExtensionFolder);
    if (!extension_folder_complete(source) || fs::path(*folder) == source) return folder;
    // Over the files in place, nothing deleted first: this also mends a copy whose files
    // changed without changing size, which the start-up check lets pass.
    copy_dir_recursive(source, *folder);
    const auto source_manifest = read_bytes(source / "manifest.json");
    if (!source_manifest || !copy_is_current(*folder, source, *source_manifest))
        throw AppError("The extension folder could not be copied completely to " + *folder);
    return folder;
}

fs::path open_extension_folder(const std::optional<fs::path>& held, const ExtensionFolderPlaces& places,
                               platform::Desktop& desktop) {
    fs::path folder;
    if (held) {
        folder = *held;
    } else if (auto found = resolve_extension_dist_path(places)) {
        folder = *found;
    } else {
        throw AppError(missing_extension_folder_message());
    }
    try {
        desktop.open_path(folder);
    } catch (const std::exception& e) {
        throw AppError(std::string("Failed to open the file manager: ") + e.what());
    }
    return folder;
}

std::string missing_extension_folder_message() {
    return std::string("未找到扩展构建目录，请先运行 cmake --build ") + BREVONIX_BUILD_DIR;
}

}  // namespace brevonix::extension_hub
