// The real program on the test display: it loads its window module and opens the window, and a
// SIGTERM ends it cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "agent/control_file.h"
#include "common/json_codec.h"
#include "support/http_client.h"
#include "support/display_session.h"
#include "support/temp_dir.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with the names of other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace brevonix::shell {
namespace {

using Clock = std::chrono::steady_clock;

// Calls `done` at least once and then every 20 ms, and never again after it has returned true.
// Callers depend on this because their conditions have side effects: one stores a window id, and
// others reap a child, which waitpid can do only once.
template <class F>
bool wait_until(F done, double seconds) {
    // The steady clock keeps the limit unaffected by changes to the system time.
    const auto give_up = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The mapped top-level window of the display that belongs to process `pid`, or 0.
Window window_of(Display* display, pid_t pid) {
    // With True the atom is looked up, not created. None means that no client has yet named this
    // property on the display, so no window can carry it.
    const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", True);
    if (wm_pid == None) return 0;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are listed, so a window is found here as long as no window
    // manager has reparented it into a frame of its own.
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        // A window that exists but is not yet mapped does not count as opened, so the caller keeps
        // polling.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Success alone proves nothing: a missing property, or one of another type, also returns
        // Success but with zero items. Xlib hands out 32-bit items as one unsigned long each, even
        // where a long has 64 bits, which is why the value is read through that type.
        if (XGetWindowProperty(display, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1)
            if (static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) found = children[i];
        // Freed on each round, match or not, since Xlib can allocate the buffer even when it
        // returns no items.
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

std::string read_text(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty string, so a missing log still leaves the
    // assertions something to print.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts the real program in `home` (its window from the module beside it) with its output
// in `log`, on the given session bus when one is named.
pid_t start_program(const std::filesystem::path& home, const std::filesystem::path& log,
                    const std::string& session_bus = {}) {
    // A failed fork returns -1 to the caller, which is why the tests check for a pid above 0
    // before they use it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("BREVONIX_HOME", home.c_str(), 1);
        // Without a named bus the child keeps the address inherited from the test's own
        // environment.
        if (!session_bus.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", session_bus.c_str(), 1);
        ::unsetenv("BREVONIX_DESKTOP_MODULE");
        FILE* out = std::freopen(log.c_str(), "w", stdout);
        // Standard error becomes a duplicate of the redirected stdout, so both share one file
        // offset and do not overwrite each other in the log. The exit codes tell a failed redirect
        // (126) from a failed exec (127), and _exit keeps the forked copy from running the test
        // process's exit handlers.
        if (!out || ::dup2(::fileno(stdout), 2) < 0) ::_exit(126);
        ::execl(BREVONIX_PROGRAM, BREVONIX_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

TEST(ProgramWindow, TheProgramOpensItsWindowFromTheModuleAndEndsOnSigterm) {
    testing::TempDir home;
    const auto log = home.path() / "output.log";
    const pid_t pid = start_program(home.path(), log);
    ASSERT_GT(pid, 0);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const bool window = wait_until([&] { return window_of(display, pid) != 0; }, 90);
    XCloseDisplay(display);
    const auto control = mcp_host::control_file_path(home.path() / "config");
    // The control file supplies the port and token for the call below, so its appearance is the
    // sign that the program can be reached.
    const bool serving = wait_until([&] { return std::filesystem::exists(control); }, 30);
    // The window's program answers agents with its own tool runner.
    testing::HttpReply agent_call;
    if (serving) {
        const auto c = codec::json::parse(read_text(control));
        agent_call = testing::http_request(c.at("port").get<std::uint16_t>(), "POST", "/v1/mcp/call",
                                           {{"Authorization", "Bearer " + c.at("mcp_token").get<std::string>()},
                                            {"Content-Type", "application/json"}},
                                           R"({"tool":"vault_health"})");
    }

    ::kill(pid, SIGTERM);
    int status = -1;
    // With WNOHANG, waitpid returns 0 while the program runs and its pid once it has ended. Only
    // then does `status` hold an exit status.
    ASSERT_TRUE(wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30));
    const std::string output = read_text(log);
    // The checks wait until the process is gone, so the log attached to a failure is complete.
    EXPECT_TRUE(window) << output;
    EXPECT_TRUE(serving) << output;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // starts-with test. An empty reply yields npos and fails.
    EXPECT_EQ(agent_call.body.rfind(R"({"ok":true,)", 0), 0u) << agent_call.body;
    EXPECT_EQ(output.find("serving the interface to a browser"), std::string::npos) << output;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    // The program has to remove its control file on the way out, not merely exit with 0.
    EXPECT_FALSE(std::filesystem::exists(control));
}

TEST(ProgramWindow, WithoutATrayClosingTheWindowEndsTheProgram) {
    testing::TempDir home;
    // A session bus of its own, without the tray host the window's other tests run with.
    const std::string dbus = testing::find_program("dbus-daemon");
    ASSERT_FALSE(dbus.empty());
    // --nofork keeps the daemon under the pid returned here, so the kill and waitpid at the end
    // reach it. The daemon prints its address on descriptor 1, and the program can be started only
    // after that line has been read.
    auto [bus, bus_out] = testing::spawn_with_output({dbus, "--session", "--nofork", "--print-address=1"}, 1);
    ASSERT_GT(bus, 0);
    const std::string address = testing::read_line(bus_out);
    ::close(bus_out);
    ASSERT_FALSE(address.empty());

    const auto log = home.path() / "output.log";
    const pid_t pid = start_program(home.path(), log, address);
    ASSERT_GT(pid, 0);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window window = 0;
    // The condition also stores the id it finds, so `window` is valid exactly when `shown` is
    // true.
    const bool shown = wait_until([&] { return (window = window_of(display, pid)) != 0; }, 90);
    if (shown) {
        // What a window manager sends when the user clicks the window's close button.
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        // Format 32 selects the `l` members of the data union: first the protocol atom, then the
        // timestamp.
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the X server delivers the event to the client that created the
        // window, whatever events that client selected.
        XSendEvent(display, window, False, NoEventMask, &close);
        XFlush(display);
    }
    XCloseDisplay(display);

    int status = -1;
    const bool ended = wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30);
    // A program that ignored the close is killed so the test leaves no process behind. `ended`
    // keeps the verdict, because `status` now describes the kill.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::kill(bus, SIGTERM);
    ::waitpid(bus, nullptr, 0);
    const std::string output = read_text(log);
    // These assertions come after the cleanup because a failing ASSERT returns from the test at
    // once and would skip it.
    ASSERT_TRUE(shown) << output;
    ASSERT_TRUE(ended) << "the program kept running with its window closed\n" << output;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
}

}  // namespace
}  // namespace brevonix::shell
