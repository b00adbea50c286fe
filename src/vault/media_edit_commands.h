#pragma once
// Commands of the audio and video edits and of the media editors' overviews.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

void register_media_edit_commands(app::CommandTable& table);

}  // namespace brevonix::vault
