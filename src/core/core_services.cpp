#include "core/core_services.h"

#include "common/paths.h"

namespace brevonix::app {

std::optional<std::filesystem::path> WindowShell::resource_dir() const { return program_resource_dir(); }

}  // namespace brevonix::app
