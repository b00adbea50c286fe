#include "app/native_menus.h"

namespace brevonix::app {

void sync_native_menus(CoreServices&) noexcept {}

}  // namespace brevonix::app
