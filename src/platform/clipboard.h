#pragma once
// The system clipboard: putting a picture on it (through the session's command-line clipboard
// tools), putting one entry with several representations on it (the desktop shell's window
// when there is one), and reading it, which only the desktop shell's window can do.
#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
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

// One clipboard entry offered in several representations at once, in this order: plain text,
// HTML, and a list of files (left out when empty).
struct CompoundClipboardEntry {
    std::string plain_text;
    std::string html;
    std::vector<std::filesystem::path> files;
};

class CompoundClipboardWriter {
public:
    virtual ~CompoundClipboardWriter() = default;
    // Throws ClipboardStartError when the clipboard cannot be reached, ClipboardToolError when
    // the entry could not be put on it.
    virtual void write_entry(const CompoundClipboardEntry& entry) = 0;
};

// The command-line tools serve a single type per entry: they carry the plain text only
// (`wl-copy --type text/plain;charset=utf-8` or `xclip -selection clipboard -t UTF8_STRING`,
// text on standard input). Used where no window serves the clipboard.
class CommandLineCompoundClipboard : public CompoundClipboardWriter {
public:
    explicit CommandLineCompoundClipboard(std::string search_path = {});
    void write_entry(const CompoundClipboardEntry& entry) override;

    // The program and arguments that would be run.
    std::vector<std::string> command() const;

private:
    std::string search_path_;
};

// The writer of the desktop shell's window, while there is one (it offers every
// representation); else the command-line one.
void set_system_compound_clipboard_writer(std::shared_ptr<CompoundClipboardWriter> writer);
std::shared_ptr<CompoundClipboardWriter> system_compound_clipboard_writer();

// Reading the clipboard, as the desktop shell serves it. The change counter grows by one on
// every change of the clipboard's owner (a copy here or in any other program); reading the
// counter is cheap and never touches the contents.
class ClipboardReader {
public:
    virtual ~ClipboardReader() = default;
    virtual std::int64_t change_count() = 0;
    // Each throws ClipboardReadError with the reason when the clipboard cannot be asked.
    virtual bool has_image() = 0;
    // The clipboard's picture encoded as PNG; none when it holds no picture.
    virtual std::optional<std::string> read_png() = 0;
    // The clipboard's plain text; none when it holds none.
    virtual std::optional<std::string> read_text() = 0;
};

class ClipboardReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether BREVONIX_TEST_NO_CLIPBOARD holds "1" or "true" (any letter case): the studio then
// neither inspects nor fills the clipboard.
bool clipboard_disabled_by_environment();

// The reader of the desktop shell's window, while there is one; none without a window.
void set_system_clipboard_reader(std::shared_ptr<ClipboardReader> reader);
std::shared_ptr<ClipboardReader> system_clipboard_reader();

// The process-wide clipboard used by the commands.
Clipboard& system_clipboard();

}  // namespace brevonix::platform
