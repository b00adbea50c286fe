#include "shell/bridge_script.h"

namespace brevonix::shell {

std::string bridge_script(std::string_view transport, std::string_view event_setup, std::string_view shell_kind) {
    std::string s;
    s += "(() => {\n";
    s += "  const SHELL_KIND = \"";
    s += shell_kind;
    s += "\";\n";
    s += "  const send = (cmd, args) => {\n";
    s += transport;
    s += "\n  };\n";
    s += R"JS(  const internals = {
    invoke(cmd, args) {
      return Promise.resolve()
        .then(() => send(String(cmd), args === undefined || args === null ? {} : args))
        .then((answer) => {
          if (answer && answer.ok === true) return answer.value;
          if (answer && typeof answer.error === "string") throw answer.error;
          throw "ShellError: malformed answer";
        }, (failure) => {
          throw typeof failure === "string" && failure.startsWith("ShellError") ? failure : `ShellError: ${failure}`;
        });
    },
  };
  Object.defineProperty(window, "__BREVONIX_INTERNALS__", { value: internals, writable: false, configurable: false });
  Object.defineProperty(window, "__BREVONIX__", { value: Object.freeze({ ready: true, shell: SHELL_KIND }), writable: false, configurable: false });
  const deliver = (name, payload) => {
    if (typeof internals.emit === "function") internals.emit(name, payload);
  };
)JS";
    s += event_setup;
    s += "\n})();\n";
    return s;
}

}  // namespace brevonix::shell
