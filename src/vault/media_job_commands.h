#pragma once
// Commands of the subtitle jobs: transcription, burn-in and translation.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

void register_media_job_commands(app::CommandTable& table);

}  // namespace brevonix::vault
