#pragma once
// Where the browser extension's folder is: the "extension-dist" folder the program carries
// among its resources, kept as a writable per-user copy "browser-extension" that browsers can
// load (and that the user may change without touching the program's own files).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brevonix::app {
class WindowShell;
}
namespace brevonix::platform {
class Desktop;
}

namespace brevonix::extension_hub {

inline constexpr std::string_view kResourceExtensionFolder = "extension-dist";
inline constexpr std::string_view kWritableExtensionFolder = "browser-extension";

struct ExtensionFolderPlaces {
    // The program's resource folder, as the window shell reports it; none without the shell.
    std::optional<std::filesystem::path> resource_dir;
    // The per-user data folder the writable copy lives in; none without a home folder.
    std::optional<std::filesystem::path> data_dir;
    // The extension folder of the build tree this program was built in, used only when the
    // resource folder has none.
    std::optional<std::filesystem::path> development_dir;
};

// The places of this run: the shell's resource folder (when a shell is given), the
// per-user data folder (`BREVONIX_HOME`, else the XDG data folder) and the build tree's copy.
ExtensionFolderPlaces extension_folder_places(const app::WindowShell* shell);

// The folder the browser should load, or none. With a resource folder that holds a
// "manifest.json", the writable copy is refreshed when its manifest differs from the
// resource one or its "background.js" differs in size, and returned; the resource folder
// itself is returned when no copy can be kept. Otherwise the build tree's folder, when it
// has a manifest. File errors only lead to these fall-backs; nothing is thrown.
std::optional<std::string> resolve_extension_dist_path(const ExtensionFolderPlaces& places);

// True when "manifest.json" inside `folder` is a regular file (links followed).
bool extension_folder_complete(const std::filesystem::path& folder);

// The repair: finds the folder as `resolve_extension_dist_path` does (which refreshes a stale
// copy), then copies every resource file over a writable copy once more, whatever it looked
// like. Throws AppError when that copy fails or leaves the copy unlike the resource folder.
std::optional<std::string> repair_extension_folder(const ExtensionFolderPlaces& places);

// Opens the folder in the file manager: `held` (the shared state's folder) when set, else the
// folder found without a resource folder (only the build tree's copy can answer). Returns the
// folder opened; throws AppError with `missing_extension_folder_message` when there is none
// and "Failed to open the file manager: {}" when the desktop refuses.
std::filesystem::path open_extension_folder(const std::optional<std::filesystem::path>& held,
                                            const ExtensionFolderPlaces& places, platform::Desktop& desktop);

// The message when no extension folder can be found: names the build command that makes the
// build tree's copy.
std::string missing_extension_folder_message();

}  // namespace brevonix::extension_hub
