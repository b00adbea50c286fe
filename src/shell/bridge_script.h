#pragma once
#include <string>
#include <string_view>

namespace brevonix::shell {

// The script both shells inject into the top frame before the page's own scripts. It
// defines the two globals the interface looks for; `transport` is the body of a function
// `send(cmd, args)` returning a promise of {ok, value} or {ok, error}. `shell_kind` ("window"
// or "browser") is published as `window.__BREVONIX__.shell`: the browser shell has no file
// dialogs, so the page draws its own.
std::string bridge_script(std::string_view transport, std::string_view event_setup, std::string_view shell_kind);

}  // namespace brevonix::shell
