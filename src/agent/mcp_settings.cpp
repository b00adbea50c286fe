#include "agent/mcp_settings.h"

#include "common/file_io.h"

namespace brevonix::mcp_host {

McpSettings load_mcp_settings(const std::filesystem::path& config_dir) {
    try {
        return codec::parse<McpSettings>(read_file_bytes(config_dir / "mcp-settings.json"));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace brevonix::mcp_host
