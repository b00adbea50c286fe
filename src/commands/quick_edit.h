#pragma once
// The asset edit commands of the image and free-save side: cmd_save_asset_edit,
// cmd_quick_edit_image and cmd_derive_pro_image_png.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

void register_quick_edit_commands(app::CommandTable& table);

}  // namespace brevonix::vault
