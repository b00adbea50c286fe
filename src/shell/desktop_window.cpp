#include "shell/desktop_window.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "platform/child_process.h"

namespace brevonix::shell {
namespace {

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

DisplayUnavailable::~DisplayUnavailable() = default;

bool display_available() { return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY"); }

OpenDesktopWindowFn load_desktop_module() {
    const std::filesystem::path path = platform::file_beside_program("BREVONIX_DESKTOP_MODULE", kDesktopModuleName);
    // Never unloaded: the toolkit keeps threads and process-wide state for the process's life.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        throw DisplayUnavailable("cannot load the window module: " + std::string(why ? why : path.string()));
    }
    auto open = reinterpret_cast<OpenDesktopWindowFn>(::dlsym(module, kDesktopModuleEntry));
    if (!open) throw DisplayUnavailable("the window module " + path.string() + " has no entry point");
    return open;
}

std::unique_ptr<DesktopWindow> open_desktop_window(OpenDesktopWindowFn open, SharedState& state,
                                                   DesktopWindowOptions options) {
    return std::unique_ptr<DesktopWindow>(open(state, std::move(options)));
}

}  // namespace brevonix::shell
