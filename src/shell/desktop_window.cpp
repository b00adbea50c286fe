#include "shell/desktop_window.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/child_process.h"

namespace brevonix::shell {
namespace {

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

DisplayUnavailable::~DisplayUnavailable() = default;

bool display_available() { return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY"); }

bool gpu_render_node_present() {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("renderD")) return true;
    return false;
}

OpenDesktopWindowFn load_desktop_module() {
    // Without a GPU the view draws without compositing, yet the toolkit would load the software
    // rasteriser when it opens the display, only to choose visuals, and the web view's buffer
    // sharing (unused without compositing) would set up OpenGL before the web processes start:
    // together a large share of the window's start. Set while no other thread runs, unless the
    // user chose otherwise.
    if (!gpu_render_node_present()) {
        ::setenv("GDK_GL", "disable", 0);
        ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    }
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
