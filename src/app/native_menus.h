#pragma once
// The native application menu, tray menu and window title follow the shared state (the
// recent vaults among it).
namespace brevonix::app {

struct CoreServices;

// Rebuilds them from the state. The browser shell has no native menus, and the desktop
// shell's menus are not part of this build yet, so there is nothing to rebuild.
void sync_native_menus(CoreServices& core) noexcept;

}  // namespace brevonix::app
