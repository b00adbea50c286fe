#include "agent/control_file.h"

#include <unistd.h>

#include "common/atomic_write.h"
#include "common/ids.h"
#include "common/json_codec.h"
#include "common/text.h"

namespace brevonix::mcp_host {

namespace fs = std::filesystem;

fs::path control_file_path(const fs::path& config_dir) { return config_dir / "control.json"; }

void write_control_file(const fs::path& config_dir, std::uint16_t port, const std::string& mcp_token,
                        const std::optional<fs::path>& vault_root) {
    codec::ojson doc = codec::ojson::object();
    doc["port"] = port;
    doc["mcp_token"] = mcp_token;
    doc["vault_path"] = vault_root ? codec::ojson(text::from_utf8_lossy(vault_root->native())) : codec::ojson(nullptr);
    doc["pid"] = static_cast<std::int64_t>(::getpid());
    doc["started_at"] = vault::now_ms();
    media::write_atomic_impl(control_file_path(config_dir), codec::dump_pretty(doc), true);
}

void remove_control_file(const fs::path& config_dir) {
    std::error_code ec;
    fs::remove(control_file_path(config_dir), ec);
}

}  // namespace brevonix::mcp_host
