#include "platform/clipboard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/db_fixture.h"
#include "support/temp_dir.h"

namespace brevonix::platform {
namespace {

namespace fs = std::filesystem;

// Stand-ins for the session's tools that record their arguments and what they read, and fail
// when told to.
fs::path recording_tool(const fs::path& bin, const std::string& name) {
    fs::create_directories(bin);
    testing::write_file(bin / name,
                        "#!/bin/sh\nd=\"$(dirname \"$0\")\"\nprintf '%s\\n' \"$@\" > \"$d/args\"\ncat > \"$d/stdin\"\n"
                        "[ -f \"$d/fail\" ] && { echo ' no display ' >&2; exit 1; }\nexit 0\n");
    ::chmod((bin / name).c_str(), 0755);
    return bin / name;
}

TEST(CommandLineCompoundClipboard, PutsThePlainTextOnTheClipboardThroughTheTool) {
    testing::TempDir tmp;
    const std::string text = "# Pack\n\n- **Asset ID**: `ast_1` $(not run) \"quoted\"\n";
    const CompoundClipboardEntry entry{text, "<div>ignored</div>", {tmp / "frame.jpg"}};
    {
        testing::ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
        const fs::path bin = tmp / "x11";
        recording_tool(bin, "xclip");
        CommandLineCompoundClipboard clipboard(bin.string());
        clipboard.write_entry(entry);
        EXPECT_EQ(testing::read_file(bin / "args"), "-selection\nclipboard\n-t\nUTF8_STRING\n-i\n");
        EXPECT_EQ(testing::read_file(bin / "stdin"), text);

        testing::write_file(bin / "fail", "");
        try {
            clipboard.write_entry(entry);
            ADD_FAILURE();
        } catch (const ClipboardToolError& e) {
            EXPECT_STREQ(e.what(), "no display");
        }
    }
    {
        testing::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
        const fs::path bin = tmp / "wayland";
        recording_tool(bin, "wl-copy");
        recording_tool(bin, "xclip");
        CommandLineCompoundClipboard clipboard(bin.string());
        clipboard.write_entry(entry);
        EXPECT_EQ(testing::read_file(bin / "args"), "--type\ntext/plain;charset=utf-8\n");
        EXPECT_EQ(testing::read_file(bin / "stdin"), text);
    }
    CommandLineCompoundClipboard nothing((tmp / "empty").string());
    EXPECT_THROW(nothing.write_entry(entry), ClipboardStartError);
}

TEST(CompoundClipboardWriter, TheWindowsWriterWhileThereIsOneElseTheTools) {
    class Window : public CompoundClipboardWriter {
    public:
        void write_entry(const CompoundClipboardEntry&) override {}
    };
    EXPECT_NE(dynamic_cast<CommandLineCompoundClipboard*>(system_compound_clipboard_writer().get()), nullptr);
    const auto window = std::make_shared<Window>();
    set_system_compound_clipboard_writer(window);
    EXPECT_EQ(system_compound_clipboard_writer(), window);
    set_system_compound_clipboard_writer(nullptr);
    EXPECT_NE(dynamic_cast<CommandLineCompoundClipboard*>(system_compound_clipboard_writer().get()), nullptr);
}

}  // namespace
}  // namespace brevonix::platform
