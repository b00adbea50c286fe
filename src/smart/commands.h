#pragma once
// The AI organiser's commands: its settings and their connection test, organise plans and
// their application, and the batch text recognition.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::smart_organize {

void register_smart_commands(app::CommandTable& table);

}  // namespace brevonix::smart_organize
