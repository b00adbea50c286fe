// Time from starting the program to the interface's first paint in the desktop window.
//
// Starts a private Xvfb and session bus, then launches the optimised `brevonix` several times
// in one home folder (the first launch, which creates the vault and its sample project, is
// reported apart from the median) and watches the screen: the interface has painted once the
// web view's area, below the menu bar, shows more than a handful of colours (before that it is
// one flat background). Prints every launch and the median against the 1.5 s budget.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kBudgetSeconds = 1.5;
constexpr int kRuns = 5;

pid_t spawn(const std::vector<std::string>& argv, int out_fd_in_child, int* read_end) {
    int fds[2] = {-1, -1};
    if (read_end && ::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (read_end) {
            ::close(fds[0]);
            ::dup2(fds[1], out_fd_in_child);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (read_end) {
        ::close(fds[1]);
        *read_end = fds[0];
    }
    return pid;
}

std::string read_line(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    ::close(fd);
    return line;
}

// Distinct colours on a coarse grid of the region where the web view sits.
std::size_t colours_in_view(Display* display) {
    Window root = DefaultRootWindow(display);
    XImage* image = XGetImage(display, root, 0, 60, 1380, 800, AllPlanes, ZPixmap);
    if (!image) return 0;
    std::set<unsigned long> colours;
    for (int y = 0; y < image->height; y += 4)
        for (int x = 0; x < image->width; x += 4) colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return colours.size();
}

}  // namespace

int main() {
    int x_out = -1;
    pid_t xvfb = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, 3, &x_out);
    std::string display_name = ":" + read_line(x_out);
    if (display_name == ":") {
        std::fprintf(stderr, "first_paint: Xvfb did not start\n");
        return 1;
    }
    ::setenv("DISPLAY", display_name.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    int d_out = -1;
    pid_t dbus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, 1, &d_out);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", read_line(d_out).c_str(), 1);

    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) {
        std::fprintf(stderr, "first_paint: cannot open %s\n", display_name.c_str());
        return 1;
    }
    // One home for every launch: the first one creates the vault and seeds the sample project
    // (reported on its own), the measured ones open it as any later start of the studio does.
    std::vector<double> times;
    auto home = std::filesystem::temp_directory_path() / ("brevonix-first-paint-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("BREVONIX_HOME", home.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    for (int run = 0; run <= kRuns; ++run) {
        std::size_t blank = colours_in_view(display);
        auto start = Clock::now();
        pid_t app = spawn({BREVONIX_PROGRAM}, 1, nullptr);
        double seconds = -1;
        while (Clock::now() - start < std::chrono::seconds(30)) {
            if (colours_in_view(display) > std::max<std::size_t>(blank, 1) + 12) {
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(app, SIGTERM);
        ::waitpid(app, nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the screen clears
        const char* what = run == 0 ? "first launch, new vault with samples" : "launch";
        if (seconds < 0) {
            std::printf("%s %d: no paint within 30 s\n", what, run);
            continue;
        }
        std::printf("%s %d: first paint after %.3f s\n", what, run, seconds);
        if (run > 0) times.push_back(seconds);
    }
    std::filesystem::remove_all(home);
    XCloseDisplay(display);
    ::kill(dbus, SIGTERM);
    ::kill(xvfb, SIGTERM);
    ::waitpid(dbus, nullptr, 0);
    ::waitpid(xvfb, nullptr, 0);
    if (times.empty()) return 1;
    std::sort(times.begin(), times.end());
    double median = times[times.size() / 2];
    std::printf("first paint, median of %zu: %.3f s (budget %.1f s: %s)\n", times.size(), median, kBudgetSeconds,
                median <= kBudgetSeconds ? "within" : "over");
    return 0;
}
