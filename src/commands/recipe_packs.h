#pragma once
// The recipe pack import, which answers with a fresh overview beside its result.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// Implements cmd_import_recipe_pack.
void register_recipe_pack_commands(app::CommandTable& table);

}  // namespace brevonix::vault
