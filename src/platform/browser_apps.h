#pragma once
// Finding installed web browsers and starting one on a page. A browser counts as installed
// when a desktop entry or a program on PATH names it; it is started by running the program
// found with the page as its single argument, never through a shell.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::platform {

// Where browsers are looked for, each list in precedence order.
struct BrowserSearchRoots {
    std::vector<std::filesystem::path> application_dirs;  // folders of ".desktop" files
    std::vector<std::filesystem::path> program_dirs;      // PATH
};

// How one browser shows itself on Linux. Both lists are empty for a browser that has no
// Linux build.
struct BrowserInstallNames {
    std::vector<std::string_view> desktop_ids;  // without ".desktop"
    std::vector<std::string_view> programs;
};

// The session's roots: "$XDG_DATA_HOME/applications" (or "~/.local/share/applications"),
// the "applications" folders of $XDG_DATA_DIRS (default "/usr/local/share:/usr/share"), the
// user's and the system's flatpak exports, and the folders of $PATH. Relative entries are
// left out, as the base-directory rules say.
BrowserSearchRoots system_browser_search_roots();

// The program that starts the browser, or none. Desktop entries come first, folder by
// folder; the first entry of an id decides for that id (a hidden one hides the system's),
// and its Exec program must be an executable file ("env" and its assignments skipped; a
// flatpak entry gives the export's launcher of that id). Then the programs on PATH.
std::optional<std::filesystem::path> find_browser_program(const BrowserInstallNames& names,
                                                          const BrowserSearchRoots& roots);

// An application as its desktop entry shows it, with the program that starts it.
struct DesktopApp {
    std::string desktop_id;  // the entry's file name without ".desktop"
    std::string name;        // its unlocalised Name
    std::filesystem::path program;
};

// Every shown application entry of the roots whose program can be started (the first entry of
// an id decides for it, as above; hidden and NoDisplay ones are left out), by id.
std::vector<DesktopApp> list_desktop_apps(const BrowserSearchRoots& roots);

// The executable file `name` in the first of the roots' program folders that has one.
std::optional<std::filesystem::path> find_program_on_path(const BrowserSearchRoots& roots, std::string_view name);

// The first word of a desktop entry's Exec value after "env" and its assignments, with the
// entry's quoting undone; empty when there is none.
std::string desktop_exec_program(std::string_view exec);

// The command that opens `address` in the browser `program`: the program and the address as
// one argument.
std::vector<std::string> browser_launch_argv(const std::filesystem::path& program, const std::string& address);

// Starts argv[0] (a path, no search) with the rest as its arguments in a session of its own,
// with standard input and output on /dev/null, and does not wait for it. Throws IoError when
// it cannot be started.
void start_detached(const std::vector<std::string>& argv);

}  // namespace brevonix::platform
