#pragma once
// The commands that take assets out of other assets: a frame captured from a video, and the
// pictures inside a slide deck.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// Implements cmd_extract_video_frame and cmd_extract_pptx_images.
void register_extraction_commands(app::CommandTable& table);

}  // namespace brevonix::vault
