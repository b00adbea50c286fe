// Reading a desktop entry's program and starting a browser program detached, without a shell.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/io_error.h"
#include "platform/browser_apps.h"
#include "support/temp_dir.h"

namespace brevonix::platform {
namespace {

namespace fs = std::filesystem;

TEST(DesktopExecProgram, QuotingAndEnvAreUndone) {
    const struct {
        std::string_view exec;
        std::string program;
    } cases[] = {
        {"/usr/bin/chromium %U", "/usr/bin/chromium"},
        {"  brave-browser-stable   --incognito", "brave-browser-stable"},
        {R"("/opt/my browser/run" %U)", "/opt/my browser/run"},
        {R"("/opt/a \"q\" b/run")", R"(/opt/a "q" b/run)"},
        {"env BAMF_HINT=/x.desktop LANG=C /snap/bin/chromium %U", "/snap/bin/chromium"},
        {"env", ""},
        {"", ""},
        {"/usr/bin/flatpak run --command=brave com.brave.Browser @@u %U @@", "/usr/bin/flatpak"},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop_exec_program(c.exec), c.program) << c.exec;
}

TEST(StartDetached, TheAddressIsOneArgument) {
    testing::TempDir dir;
    // touch creates one file per argument it gets: a single file named with the space proves
    // the argument was neither split nor interpreted.
    const auto argv = browser_launch_argv("/usr/bin/touch", (dir.path() / "a b; rm -rf x").string());
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[0], "/usr/bin/touch");
    start_detached(argv);
    const fs::path made = dir.path() / "a b; rm -rf x";
    for (int i = 0; i < 200 && !fs::exists(made); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(made));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(StartDetached, AProgramThatCannotStartThrows) {
    testing::TempDir dir;
    EXPECT_THROW(start_detached({(dir.path() / "missing").string(), "chrome://extensions"}), IoError);
}

}  // namespace
}  // namespace brevonix::platform
