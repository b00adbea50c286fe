#pragma once
// The asset list commands of the interface: the gallery's pages and the plain item list.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::db {

// Implements cmd_list_assets_page and cmd_list_assets. Without an open vault they answer an
// empty page and an empty list, never an error.
void register_search_commands(app::CommandTable& table);

}  // namespace brevonix::db
