#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "common/json_codec.h"
#include "common/text.h"
#include "common/unique_fd.h"

namespace brevonix::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMessageBytes = 64 * 1024;
constexpr std::size_t kMaxArgs = 32;
constexpr std::size_t kMaxAnswerBytes = 16 * 1024;
// The acknowledgement; an answer follows it after a line break.
constexpr std::string_view kAck = "ok";
constexpr auto kConnectPatience = std::chrono::seconds(3);
constexpr int kIoTimeoutMs = 3000;

std::runtime_error system_error(const std::string& what) {
    return std::runtime_error(fmt::format("{}: {}", what, std::strerror(errno)));
}

// The folder must be ours and private: it may sit under a shared temporary folder.
void prepare_private_dir(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw system_error("cannot create " + dir.string());
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) throw system_error("cannot inspect " + dir.string());
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        throw std::runtime_error(dir.string() + " is not a private folder of this user");
}

sockaddr_un socket_address(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& p = path.native();
    if (p.size() >= sizeof(addr.sun_path)) throw std::runtime_error("the instance socket path is too long: " + p);
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return addr;
}

bool wait_for(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    int r;
    do r = ::poll(&p, 1, timeout_ms);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        if (!wait_for(fd, POLLOUT, kIoTimeoutMs)) return false;
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads until the peer closes its side; false on time-out, error or an oversized message.
bool read_all(int fd, std::string& out) {
    char buf[4096];
    for (;;) {
        if (!wait_for(fd, POLLIN, kIoTimeoutMs)) return false;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > kMaxMessageBytes) return false;
    }
}

// Hands the launch over when an instance listens on the socket. False when none does, or when
// it closed the connection without answering: it is starting (not listening yet) or ending.
bool try_forward(const fs::path& socket_path, const std::vector<std::string>& args, std::string* answer) {
    sockaddr_un addr = socket_address(socket_path);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) throw system_error("cannot create a socket");
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    codec::json message = codec::json::array();
    for (std::size_t i = 0; i < args.size() && i < kMaxArgs; ++i) message.push_back(text::from_utf8_lossy(args[i]));
    // A listener that closes while the launch is in its queue resets the connection.
    errno = 0;
    if (!write_all(fd.get(), message.dump()) || ::shutdown(fd.get(), SHUT_WR) != 0) {
        if (errno == ECONNRESET || errno == EPIPE) return false;
        throw std::runtime_error("could not hand the launch over to the running Brevonix");
    }
    std::string reply;
    errno = 0;
    if (!read_all(fd.get(), reply)) {
        if (errno == ECONNRESET) return false;
        throw std::runtime_error("the running Brevonix did not confirm the launch");
    }
    if (reply.empty()) return false;
    if (reply != kAck && !reply.starts_with(std::string(kAck) + "\n"))
        throw std::runtime_error("the running Brevonix did not confirm the launch");
    if (answer) *answer = reply.size() > kAck.size() ? reply.substr(kAck.size() + 1) : std::string();
    return true;
}

}  // namespace

struct SingleInstance::Impl {
    UniqueFd lock;
    UniqueFd listener;
    UniqueFd wake_read, wake_write;
    fs::path socket_path;
    std::thread thread;

    ~Impl() { stop(); }

    // Later launches then find no socket: they wait for the lock instead of for an answer.
    void stop() {
        if (thread.joinable()) {
            char c = 1;
            [[maybe_unused]] auto n = ::write(wake_write.get(), &c, 1);
            thread.join();
        }
        if (listener) {
            ::unlink(socket_path.c_str());
            listener.reset();
        }
    }

    void handle(int client, const LaunchHandler& on_launch, const LaunchAnswer& answer) {
        ucred peer{};
        socklen_t len = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) return;
        std::string message;
        if (!read_all(client, message)) return;
        std::vector<std::string> args;
        try {
            codec::json parsed = codec::json::parse(message);
            if (!parsed.is_array()) return;
            for (const auto& a : parsed) {
                if (!a.is_string() || args.size() >= kMaxArgs) return;
                args.push_back(a.get<std::string>());
            }
        } catch (const std::exception&) {
            return;
        }
        std::string reply(kAck);
        if (answer) {
            std::string text = answer(args);
            if (!text.empty() && text.size() <= kMaxAnswerBytes) reply += "\n" + text;
        }
        write_all(client, reply);
        on_launch(std::move(args));
    }

    void run(const LaunchHandler& on_launch, const LaunchAnswer& answer) {
        for (;;) {
            pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
            int r = ::poll(fds, 2, -1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 || (fds[1].revents & POLLIN)) return;
            UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) continue;
            try {
                handle(client.get(), on_launch, answer);
            } catch (const std::exception&) {
                // One faulty launch must not end the listener.
            }
        }
    }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstance::~SingleInstance() = default;

std::unique_ptr<SingleInstance> SingleInstance::claim(const fs::path& dir, const std::vector<std::string>& args,
                                                      std::string* answer) {
    prepare_private_dir(dir);
    auto impl = std::make_unique<Impl>();
    impl->socket_path = dir / "instance.sock";
    fs::path lock_path = dir / "instance.lock";
    impl->lock = UniqueFd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!impl->lock) throw system_error("cannot open " + lock_path.string());
    const auto give_up = std::chrono::steady_clock::now() + kConnectPatience;
    while (::flock(impl->lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) throw system_error("cannot lock " + lock_path.string());
        if (try_forward(impl->socket_path, args, answer)) return nullptr;
        if (std::chrono::steady_clock::now() >= give_up)
            throw std::runtime_error("Brevonix is already running but does not answer");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // We hold the lock, so a socket file left behind belongs to an instance that is gone.
    ::unlink(impl->socket_path.c_str());
    sockaddr_un addr = socket_address(impl->socket_path);
    impl->listener = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!impl->listener) throw system_error("cannot create a socket");
    if (::bind(impl->listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(impl->listener.get(), 16) != 0)
        throw system_error("cannot listen on " + impl->socket_path.string());
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw system_error("cannot create a pipe");
    impl->wake_read = UniqueFd(pipe_fds[0]);
    impl->wake_write = UniqueFd(pipe_fds[1]);
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

void SingleInstance::serve(LaunchHandler on_launch, LaunchAnswer answer) {
    if (impl_->thread.joinable()) throw std::logic_error("the single-instance listener already runs");
    if (!impl_->listener) throw std::logic_error("the single-instance listener has stopped");
    impl_->thread = std::thread([impl = impl_.get(), on_launch = std::move(on_launch), answer = std::move(answer)] {
        impl->run(on_launch, answer);
    });
}

void SingleInstance::stop_serving() { impl_->stop(); }

}  // namespace brevonix::platform
