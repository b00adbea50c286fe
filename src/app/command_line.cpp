#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <sstream>

#include "app/version.h"

namespace brevonix::app {

namespace {
// The conventional status of a command-line usage error.
constexpr int kUsageError = 2;
}  // namespace

CommandLineOutcome parse_command_line(int argc, const char* const* argv) {
    CLI::App cli{"Brevonix: a local-first studio for AI-made creative assets.", "brevonix"};
    cli.set_version_flag("--version", std::string("brevonix ") + BREVONIX_VERSION);
    // A usage error shows the whole usage, not only a pointer to --help.
    cli.failure_message(CLI::FailureMessage::help);

    CommandLine line;
    int port = 0;
    cli.add_flag("--browser", line.browser, "Serve the interface to a browser on this machine instead of a window");
    cli.add_option("--port", port, "Port of the browser shell (default: any free port)")->check(CLI::Range(1, 65535));
    cli.add_option("links", line.links, "Links of the studio's URL schemes to open");

    CommandLineOutcome outcome;
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        const int status = cli.exit(e, out, err);
        if (status == 0) {
            outcome.output = out.str();
        } else {
            // CLI11 numbers its errors by kind; callers and scripts expect the one usage status.
            outcome.exit_status = kUsageError;
            outcome.output = err.str();
        }
        return outcome;
    }
    line.port = static_cast<std::uint16_t>(port);
    outcome.run = std::move(line);
    return outcome;
}

}  // namespace brevonix::app
