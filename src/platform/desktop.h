#pragma once
// Handing things to the desktop around the studio: open a link in the default browser,
// open a folder, show a file in the file manager. Never through a shell.
#include <filesystem>
#include <string>

namespace brevonix::platform {

class Desktop {
public:
    virtual ~Desktop() = default;
    // Each throws std::runtime_error with the system's description when the request cannot
    // be handed over; what the launched program then does is not observed.
    virtual void open_uri(const std::string& uri) = 0;
    virtual void open_path(const std::filesystem::path& path) = 0;
    virtual void reveal(const std::filesystem::path& path) = 0;
};

// The session's desktop: GIO's default handlers, and the file manager's ShowItems call
// over D-Bus for revealing (falling back to opening the containing folder).
Desktop& system_desktop();

}  // namespace brevonix::platform
