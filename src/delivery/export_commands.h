#pragma once
// The plain export commands: export to a folder, light export and the recipe pack export.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::delivery {

// Implements cmd_export_assets_to_computer, cmd_export_light_asset and cmd_export_recipe_pack.
void register_export_commands(app::CommandTable& table);

}  // namespace brevonix::delivery
