#pragma once
// The commands of the chat export import and of its pending backfill queue.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::chatgpt_export {

// Implements cmd_inspect_chatgpt_export, cmd_import_chatgpt_export (progress as
// "chatgpt-export-progress"; given an `importId`, cmd_cancel_import stops it between images and
// it answers what it did by then), cmd_get_pending_backfill and cmd_clear_pending_backfill.
void register_chatgpt_export_commands(app::CommandTable& table);

}  // namespace brevonix::chatgpt_export
