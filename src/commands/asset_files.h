#pragma once
// Commands on one asset's file chosen in the interface: its stage overlay and text, a picture
// copied to the clipboard, and a stored file exported to a place the user picked.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <string>

#include "platform/clipboard.h"

namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// cmd_update_stage_overlay, cmd_get_asset_text_content, cmd_copy_image_to_clipboard and
// cmd_export_asset.
void register_asset_file_commands(app::CommandTable& table);

// Puts the picture at `file` on the clipboard as PNG; a file that is not already ".png"
// is converted into a temporary PNG first, removed once the clipboard tool has run.
// Throws AppError: "Image file not found on disk", "Failed converting image to PNG for
// clipboard", "Failed writing clipboard: {}", or the clipboard tool's error output.
void copy_image_to_clipboard(const std::filesystem::path& file, platform::Clipboard& clipboard);

// Copies a stored asset file of the vault at `vault_root` to `dest` (replacing a file there,
// creating missing folders) and returns `dest` as given. The source must be the file of an
// asset the index lists, reached without leaving the vault; the destination an absolute path
// whose folder, resolved, lies outside the vault (a link in its last place is replaced). Throws AppError: "Source file missing",
// "Only a stored asset file can be exported", "Export destination must be an absolute path",
// "Export destination must name a file", "Export destination lies inside the vault", the system's text when the folders cannot be
// made, "Failed exporting file: {}".
std::string export_asset(const std::filesystem::path& vault_root, SQLite::Database& db,
                         const std::string& file_abs_path, const std::string& dest_path);

}  // namespace brevonix::vault
