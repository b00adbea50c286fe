#pragma once
// The interface's commands that store a text as an asset: a new text artifact, and an
// edited text saved as a new version.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// Implements cmd_ingest_text_artifact and cmd_update_text_artifact_version.
void register_text_artifact_commands(app::CommandTable& table);

}  // namespace brevonix::vault
