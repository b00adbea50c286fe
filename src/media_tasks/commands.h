#pragma once
// Commands of the media task list and the speech-recognition environment.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::media_tasks {

void register_media_task_commands(app::CommandTable& table);

}  // namespace brevonix::media_tasks
