#pragma once
// The program's command line: the window choice, the browser shell's port and the deep links
// the desktop hands over, or an answer (usage, version, a usage error) that ends the program.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevonix::app {

struct CommandLine {
    bool browser = false;
    std::uint16_t port = 0;          // the browser shell's port; 0 lets the system choose one
    std::vector<std::string> links;  // deep links, in the order given
};

struct CommandLineOutcome {
    // Set when the studio should start with these options.
    std::optional<CommandLine> run;
    // Otherwise the program ends with this status after printing `output`: to standard output
    // for status 0 (usage, version), to standard error for a usage error (status 2).
    int exit_status = 0;
    std::string output;
};

CommandLineOutcome parse_command_line(int argc, const char* const* argv);

}  // namespace brevonix::app
