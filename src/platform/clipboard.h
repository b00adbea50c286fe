#pragma once
// Putting a picture on the system clipboard. The desktop shell puts it there through GTK;
// without a window the command-line clipboard tools of the session do it.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevonix::platform {

// The clipboard tool could not be started; the text is the system's.
class ClipboardStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The tool ran and reported a failure; the text is its trimmed error output (may be empty).
class ClipboardToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Puts the PNG file's picture on the clipboard. Throws the two errors above.
    virtual void set_png_file(const std::filesystem::path& png) = 0;
};

// `wl-copy --type image/png` (file on standard input) in a Wayland session where it is
// installed, else `xclip -selection clipboard -t image/png -i <file>`. Programs are run with
// their arguments directly, never through a shell. `search_path` overrides PATH (tests).
class CommandLineClipboard : public Clipboard {
public:
    explicit CommandLineClipboard(std::string search_path = {});
    void set_png_file(const std::filesystem::path& png) override;

    // The program and arguments that would be run for `png`.
    std::vector<std::string> command_for(const std::filesystem::path& png) const;

private:
    std::string search_path_;
};

// The process-wide clipboard used by the commands.
Clipboard& system_clipboard();

}  // namespace brevonix::platform
