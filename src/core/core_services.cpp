#include "core/core_services.h"

#include <stdexcept>

#include "common/paths.h"

namespace brevonix::app {

std::optional<std::filesystem::path> WindowShell::resource_dir() const { return program_resource_dir(); }

void WindowShell::open_plugin_window(const PluginWindowRequest&) {
    throw std::runtime_error("this shell opens no windows");
}

}  // namespace brevonix::app
