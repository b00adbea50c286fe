#pragma once
// Hostile entries made in a test's own folder: a FIFO nobody writes to, a bound Unix socket,
// and links to devices. A reader that waits on the FIFO is freed after a few seconds by a
// writer that opens and closes it, so a regression fails the test's timing instead of hanging.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace brevonix::testing {

inline void make_fifo(const std::filesystem::path& p) {
    if (::mkfifo(p.c_str(), 0644) != 0) std::abort();
}

inline void make_socket(const std::filesystem::path& p) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || p.native().size() >= sizeof addr.sun_path) std::abort();
    std::memcpy(addr.sun_path, p.c_str(), p.native().size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    ::close(fd);  // the socket's file stays
}

// The special entries one reader must refuse, named `<stem><suffix>` in `dir`: a FIFO, a
// socket, a link to /dev/zero (endless) and a link to /dev/null. Returns their paths.
inline std::vector<std::filesystem::path> make_special_files(const std::filesystem::path& dir, const std::string& suffix) {
    const std::vector<std::filesystem::path> made = {dir / ("fifo" + suffix), dir / ("socket" + suffix),
                                                     dir / ("zero" + suffix), dir / ("null" + suffix)};
    make_fifo(made[0]);
    make_socket(made[1]);
    std::filesystem::create_symlink("/dev/zero", made[2]);
    std::filesystem::create_symlink("/dev/null", made[3]);
    return made;
}

// From `after` on, and until it goes, opens each FIFO for writing and closes it again every
// 50 ms: a reader blocked in open() then returns, however often it tries.
class FifoReleaser {
public:
    explicit FifoReleaser(std::vector<std::filesystem::path> fifos,
                          std::chrono::milliseconds after = std::chrono::seconds(3))
        : thread_([this, fifos = std::move(fifos), after] {
              std::unique_lock lock(mu_);
              if (done_.wait_for(lock, after, [&] { return leaving_; })) return;
              while (!done_.wait_for(lock, std::chrono::milliseconds(50), [&] { return leaving_; })) {
                  for (const auto& f : fifos) {
                      // O_RDWR never waits for a reader on Linux.
                      const int fd = ::open(f.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                      if (fd >= 0) ::close(fd);
                  }
              }
          }) {}
    ~FifoReleaser() {
        {
            std::lock_guard lock(mu_);
            leaving_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    FifoReleaser(const FifoReleaser&) = delete;
    FifoReleaser& operator=(const FifoReleaser&) = delete;

private:
    std::mutex mu_;
    std::condition_variable done_;
    bool leaving_ = false;
    std::thread thread_;  // last: it starts once the members it uses exist
};

}  // namespace brevonix::testing
