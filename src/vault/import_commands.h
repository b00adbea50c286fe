#pragma once
// The commands that bring the user's own files and images into the vault: files picked from
// the disk, files a watched folder announced, pasted images and annotated references.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// Implements cmd_import_local_files, cmd_ingest_clipboard_image, cmd_ingest_annotated_ref and
// cmd_ingest_watch_folder_batch.
void register_import_commands(app::CommandTable& table);

}  // namespace brevonix::vault
