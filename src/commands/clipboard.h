#pragma once
// Filing what the clipboard holds: a picture, else its text as the document, code or diagram
// it looks like.
#include <filesystem>
#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>

namespace brevonix::app {
class CommandTable;
}
namespace brevonix::platform {
class ClipboardReader;
}

namespace brevonix::vault {

// Imports the clipboard's current content and gives the asset's id (an existing one when the
// content is already stored). Throws AppError with the user's message.
std::string ingest_clipboard_content(const std::filesystem::path& vault_root, platform::ClipboardReader* reader,
                                     const std::optional<std::string>& project_id,
                                     const std::optional<std::string>& parent_asset_id);

// Implements cmd_ingest_clipboard_candidate.
void register_clipboard_commands(app::CommandTable& table);

}  // namespace brevonix::vault
