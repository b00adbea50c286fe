#include "agent/mcp_settings.h"

#include <cerrno>
#include <mutex>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/io_error.h"

namespace brevonix::mcp_host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCompanionName = "brevonix-mcp";
// A few switches and overrides; anything larger is not a settings file of ours.
constexpr std::uint64_t kMaxSettingsBytes = 1 << 20;

std::mutex& settings_writers() {
    static std::mutex mu;
    return mu;
}

}  // namespace

fs::path mcp_settings_path(const fs::path& config_dir) { return config_dir / "mcp-settings.json"; }

McpSettings load_mcp_settings(const fs::path& config_dir) {
    try {
        return codec::parse<McpSettings>(read_file_bytes(mcp_settings_path(config_dir), kMaxSettingsBytes));
    } catch (const std::exception&) {
        return {};
    }
}

void save_mcp_settings(const fs::path& config_dir, const McpSettings& settings) {
    std::error_code ec;
    fs::create_directories(config_dir, ec);
    if (ec) throw IoError(ec.value(), os_error_text(ec.value()));
    media::write_atomic_impl(mcp_settings_path(config_dir), codec::pretty(settings), false);
}

McpSettings update_mcp_settings(const fs::path& config_dir, const std::function<void(McpSettings&)>& change) {
    std::lock_guard lock(settings_writers());
    const fs::path path = mcp_settings_path(config_dir);
    McpSettings settings;
    std::error_code ec;
    if (fs::exists(path, ec)) {
        try {
            settings = codec::parse<McpSettings>(read_file_bytes(path, kMaxSettingsBytes));
        } catch (const std::exception&) {
            // Kept under another name rather than lost under the defaults saved below.
            if (const int err = media::set_aside_rejected(path); err != 0 && err != ENOENT)
                throw IoError(err, os_error_text(err));
            settings = {};
        }
    }
    change(settings);
    save_mcp_settings(config_dir, settings);
    return settings;
}

fs::path resolve_mcp_binary_path() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return kCompanionName;
    const fs::path beside = self.parent_path() / kCompanionName;
    if (fs::is_regular_file(beside, ec)) return beside;
    const fs::path bundled = self.parent_path().parent_path() / "Resources" / "bin" / kCompanionName;
    if (fs::is_regular_file(bundled, ec)) return bundled;
    return beside;
}

}  // namespace brevonix::mcp_host
