#pragma once
#include <string>
#include <string_view>

namespace brevonix::shell {

// The script both shells inject into the top frame before the page's own scripts. It
// defines the two globals the interface looks for; `transport` is the body of a function
// `send(cmd, args)` returning a promise of {ok, value} or {ok, error}.
std::string bridge_script(std::string_view transport, std::string_view event_setup);

}  // namespace brevonix::shell
