#pragma once
// The commands of office documents: the spreadsheet grid and its save, slide text edits and
// the pictures of Word documents.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// Implements cmd_read_spreadsheet_data, cmd_save_spreadsheet_edit, cmd_patch_pptx_slides and
// cmd_extract_docx_images.
void register_office_commands(app::CommandTable& table);

}  // namespace brevonix::vault
