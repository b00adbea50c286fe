#pragma once
// The index reads of the interface: the gallery's pages and the plain item list, the asset
// detail, the conversations and the lineage families.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::db {

// Implements cmd_list_assets_page, cmd_list_assets, cmd_get_asset_detail,
// cmd_list_conversations, cmd_list_lineage_chains, cmd_list_lineage_chain_headers and
// cmd_get_lineage_chain_detail. Without an open vault the lists answer empty and the chain
// detail null, never an error; the asset detail fails with "Vault not configured".
void register_search_commands(app::CommandTable& table);

}  // namespace brevonix::db
