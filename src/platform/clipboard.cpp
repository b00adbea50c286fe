#include "platform/clipboard.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "common/child_process.h"
#include "common/io_error.h"
#include "common/text.h"
#include "common/unique_fd.h"

namespace brevonix::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> find_program(const std::string& search_path, const std::string& name) {
    std::size_t start = 0;
    while (start <= search_path.size()) {
        const std::size_t end = std::min(search_path.find(':', start), search_path.size());
        const std::string dir = search_path.substr(start, end - start);
        if (!dir.empty()) {
            const fs::path candidate = fs::path(dir) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string default_search_path(std::string search_path) {
    if (search_path.empty())
        if (const char* p = std::getenv("PATH")) search_path = p;
    return search_path;
}

bool in_wayland_session() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland && *wayland;
}

}  // namespace

CommandLineClipboard::CommandLineClipboard(std::string search_path)
    : search_path_(default_search_path(std::move(search_path))) {}

std::vector<std::string> CommandLineClipboard::command_for(const fs::path& png) const {
    if (in_wayland_session())
        if (auto wl = find_program(search_path_, "wl-copy")) return {wl->string(), "--type", "image/png"};
    // Not installed: the bare name, which set_png_file reports as a tool that cannot start.
    const auto xclip = find_program(search_path_, "xclip");
    return {xclip ? xclip->string() : std::string("xclip"), "-selection", "clipboard", "-t", "image/png", "-i",
            png.string()};
}

namespace {

// Runs the tool with `input` as its standard input and waits for it. Throws
// ClipboardStartError when it cannot start, ClipboardToolError when it reports a failure.
void run_clipboard_tool(const std::vector<std::string>& command, int input) {
    if (fs::path(command.front()).is_relative()) throw ClipboardStartError(os_error_text(ENOENT));

    // The tools stay in the background to serve the clipboard, holding on to whatever they
    // inherited: their error output goes to a file, not a pipe that would never close.
    std::string err_template = (fs::temp_directory_path() / "brevonix-clipboard-XXXXXX").string();
    UniqueFd err{::mkstemp(err_template.data())};
    if (err.get() < 0) throw ClipboardStartError(os_error_text(errno));
    ::unlink(err_template.c_str());

    ChildPlan plan;
    plan.program = command.front();
    plan.args.assign(command.begin() + 1, command.end());
    plan.stdin_fd = input;
    plan.stderr_fd = err.get();
    pid_t pid = 0;
    try {
        pid = start_child(plan);
    } catch (const IoError& e) {
        throw ClipboardStartError(os_error_text(e.error_number()));
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;

    std::string output;
    ::lseek(err.get(), 0, SEEK_SET);
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(err.get(), buf, sizeof buf)) > 0 && output.size() < 65536) output.append(buf, static_cast<std::size_t>(n));
    throw ClipboardToolError(std::string(text::trim(text::from_utf8_lossy(output))));
}

}  // namespace

void CommandLineClipboard::set_png_file(const fs::path& png) {
    const std::vector<std::string> command = command_for(png);
    const bool via_stdin = fs::path(command.front()).filename() == "wl-copy";  // reads the picture from stdin
    UniqueFd in{::open(via_stdin ? png.c_str() : "/dev/null", O_RDONLY | O_CLOEXEC)};
    if (in.get() < 0) throw ClipboardStartError(os_error_text(errno));
    run_clipboard_tool(command, in.get());
}

CommandLineCompoundClipboard::CommandLineCompoundClipboard(std::string search_path)
    : search_path_(default_search_path(std::move(search_path))) {}

std::vector<std::string> CommandLineCompoundClipboard::command() const {
    if (in_wayland_session())
        if (auto wl = find_program(search_path_, "wl-copy"))
            return {wl->string(), "--type", "text/plain;charset=utf-8"};
    const auto xclip = find_program(search_path_, "xclip");
    return {xclip ? xclip->string() : std::string("xclip"), "-selection", "clipboard", "-t", "UTF8_STRING", "-i"};
}

void CommandLineCompoundClipboard::write_entry(const CompoundClipboardEntry& entry) {
    // The text reaches the tool through an unlinked file: a pipe would need a writer thread
    // while the tool, which may stay in the background, holds its end.
    std::string in_template = (fs::temp_directory_path() / "brevonix-clipboard-text-XXXXXX").string();
    UniqueFd in{::mkstemp(in_template.data())};
    if (in.get() < 0) throw ClipboardStartError(os_error_text(errno));
    ::unlink(in_template.c_str());
    std::size_t written = 0;
    while (written < entry.plain_text.size()) {
        const ssize_t n = ::write(in.get(), entry.plain_text.data() + written, entry.plain_text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ClipboardStartError(os_error_text(errno));
        written += static_cast<std::size_t>(n);
    }
    ::lseek(in.get(), 0, SEEK_SET);
    run_clipboard_tool(command(), in.get());
}

bool clipboard_disabled_by_environment() {
    const char* v = std::getenv("BREVONIX_TEST_NO_CLIPBOARD");
    if (!v) return false;
    const std::string value = v;
    if (value == "1") return true;
    if (value.size() != 4) return false;
    std::string lower;
    for (char c : value) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == "true";
}

namespace {
std::mutex installed_mu;
std::shared_ptr<ClipboardReader> installed_reader;
std::shared_ptr<CompoundClipboardWriter> installed_writer;
}  // namespace

void set_system_compound_clipboard_writer(std::shared_ptr<CompoundClipboardWriter> writer) {
    std::lock_guard lock(installed_mu);
    installed_writer = std::move(writer);
}

std::shared_ptr<CompoundClipboardWriter> system_compound_clipboard_writer() {
    {
        std::lock_guard lock(installed_mu);
        if (installed_writer) return installed_writer;
    }
    static const auto command_line = std::make_shared<CommandLineCompoundClipboard>();
    return command_line;
}

void set_system_clipboard_reader(std::shared_ptr<ClipboardReader> reader) {
    std::lock_guard lock(installed_mu);
    installed_reader = std::move(reader);
}

std::shared_ptr<ClipboardReader> system_clipboard_reader() {
    std::lock_guard lock(installed_mu);
    return installed_reader;
}

Clipboard& system_clipboard() {
    static CommandLineClipboard clipboard;
    return clipboard;
}

}  // namespace brevonix::platform
