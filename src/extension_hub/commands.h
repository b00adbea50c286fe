#pragma once
// The extension bridge's commands: answering and revoking pairings, the hub status and the
// discovered inbox.
#include <functional>

#include "common/json_codec.h"
#include "core/dispatcher.h"

namespace brevonix {
struct SharedCoreState;
}

namespace brevonix::extension_hub {

// The vault overview the pairing commands answer with, built from the state they still hold
// under the write lock. The application, which sits above the vault, supplies it.
using OverviewBuilder = std::function<codec::ojson(const SharedCoreState&)>;

void register_extension_hub_commands(app::CommandTable& table, OverviewBuilder overview);

}  // namespace brevonix::extension_hub
