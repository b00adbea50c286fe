#pragma once
// What the running core hands to every command and handler: the run time, the event sink
// of the window shell, and the managed states.
#include <string_view>

#include "common/json_codec.h"

namespace brevonix::app {

class Runtime;

// Events to the interface ("vault://assets-updated", "menu://action", ...). Each shell
// delivers them to its page; tests record them.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const codec::json& payload) = 0;
};

struct CoreServices {
    Runtime& runtime;
    EventSink& events;
};

}  // namespace brevonix::app
