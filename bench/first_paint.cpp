// Time from starting the program to the interface's first paint in the desktop window.
//
// Starts a private Xvfb and session bus, then launches the optimised `brevonix` several times
// in one home folder (the first launch, which creates the vault and its sample project, is
// reported apart from the median) and watches the screen: the interface has painted once the
// web view's area, below the menu bar, shows more than a handful of colours (before that it is
// one flat background). Prints every launch and the median against the 1.5 s budget.
//
// The screen is read through a shared-memory image and the colours are counted only until the
// threshold: a watch of a few milliseconds, so that it neither delays the paint it waits for
// (the X server serves one client at a time) nor adds its own length to the time measured.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

constexpr int kViewX = 0, kViewY = 60, kViewWidth = 1380, kViewHeight = 800;

// The web view's region of the screen, read into memory shared with the X server.
class ScreenView {
public:
    explicit ScreenView(Display* display) : display_(display) {
        const int screen = DefaultScreen(display);
        if (!XShmQueryExtension(display)) return;
        image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                 nullptr, &segment_, kViewWidth, kViewHeight);
        if (!image_) return;
        segment_.shmid = ::shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
                                  IPC_CREAT | 0600);
        if (segment_.shmid < 0) return;
        segment_.shmaddr = image_->data = static_cast<char*>(::shmat(segment_.shmid, nullptr, 0));
        segment_.readOnly = False;
        attached_ = segment_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &segment_);
        XSync(display, False);
        ::shmctl(segment_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
    }
    ~ScreenView() {
        if (attached_) XShmDetach(display_, &segment_);
        if (segment_.shmaddr && segment_.shmaddr != reinterpret_cast<char*>(-1)) ::shmdt(segment_.shmaddr);
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
    }
    ScreenView(const ScreenView&) = delete;
    ScreenView& operator=(const ScreenView&) = delete;

    // Distinct colours on a coarse grid of the region, counted up to `limit`.
    std::size_t colours(std::size_t limit) {
        XImage* image = image_;
        XImage* fetched = nullptr;
        if (attached_) {
            if (!XShmGetImage(display_, DefaultRootWindow(display_), image_, kViewX, kViewY, AllPlanes)) return 0;
        } else {
            fetched = XGetImage(display_, DefaultRootWindow(display_), kViewX, kViewY, kViewWidth, kViewHeight,
                                AllPlanes, ZPixmap);
            if (!fetched) return 0;
            image = fetched;
        }
        std::vector<unsigned long> seen;
        for (int y = 0; y < image->height && seen.size() < limit; y += 4)
            for (int x = 0; x < image->width && seen.size() < limit; x += 4) {
                const unsigned long pixel = XGetPixel(image, x, y);
                if (std::find(seen.begin(), seen.end(), pixel) == seen.end()) seen.push_back(pixel);
            }
        if (fetched) XDestroyImage(fetched);
        return seen.size();
    }

private:
    Display* display_;
    XShmSegmentInfo segment_{};
    XImage* image_ = nullptr;
    bool attached_ = false;
};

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
    auto view = std::make_unique<ScreenView>(display);
    // One home for every launch: the first one creates the vault and seeds the sample project
    // (reported on its own), the measured ones open it as any later start of the studio does.
    std::vector<double> times;
    auto home = std::filesystem::temp_directory_path() / ("brevonix-first-paint-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("BREVONIX_HOME", home.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    for (int run = 0; run <= kRuns; ++run) {
        const std::size_t threshold = std::max<std::size_t>(view->colours(64), 1) + 12;
        auto start = Clock::now();
        pid_t app = spawn({BREVONIX_PROGRAM}, 1, nullptr);
        double seconds = -1;
        while (Clock::now() - start < std::chrono::seconds(30)) {
            if (view->colours(threshold + 1) > threshold) {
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
    view.reset();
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
