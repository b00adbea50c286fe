#pragma once
// A loopback HTTP server for client tests: one thread, one connection at a time, each
// request answered by the handler registered for its path with raw bytes on the socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace brevonix::testing {

class LoopbackHttpServer {
public:
    // Writes the whole answer; returns false once the peer has gone.
    using Handler = std::function<void(int fd, LoopbackHttpServer& server)>;

    LoopbackHttpServer() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (::pipe(stop_pipe_) != 0) std::abort();
    }
    ~LoopbackHttpServer() {
        stopping_ = true;
        (void)!::write(stop_pipe_[1], "x", 1);
        if (thread_.joinable()) thread_.join();
        ::close(listen_fd_);
        ::close(stop_pipe_[0]);
        ::close(stop_pipe_[1]);
    }

    void on(const std::string& path, Handler handler) { handlers_[path] = std::move(handler); }
    void start() {
        thread_ = std::thread([this] { serve(); });
    }
    std::uint16_t port() const { return port_; }
    bool stopping() const { return stopping_; }
    int requests(const std::string& path) const {
        std::lock_guard lock(mu_);
        auto it = counts_.find(path);
        return it == counts_.end() ? 0 : it->second;
    }
    // The head of the latest request for the path, as it arrived.
    std::string last_request(const std::string& path) const {
        std::lock_guard lock(mu_);
        auto it = heads_.find(path);
        return it == heads_.end() ? std::string() : it->second;
    }

    static bool send_all(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    static std::string response(int status, const std::string& reason, const std::string& body,
                                const std::string& extra_headers = {}) {
        return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
    }
    static Handler ok(const std::string& body, const std::string& extra_headers = {}) {
        return [=](int fd, LoopbackHttpServer&) { send_all(fd, response(200, "OK", body, extra_headers)); };
    }
    static Handler redirect(const std::string& location) {
        return [=](int fd, LoopbackHttpServer&) {
            send_all(fd, response(302, "Found", "", "Location: " + location + "\r\n"));
        };
    }

private:
    void serve() {
        while (!stopping_) {
            pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN)) return;
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            const auto sp1 = request.find(' ');
            const auto sp2 = request.find(' ', sp1 + 1);
            std::string target = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
            std::string path = target.substr(0, target.find('?'));
            {
                std::lock_guard lock(mu_);
                ++counts_[path];
                heads_[path] = request;
            }
            if (auto it = handlers_.find(path); it != handlers_.end())
                it->second(fd, *this);
            else
                send_all(fd, response(404, "Not Found", "missing"));
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }

    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::map<std::string, Handler> handlers_;
    mutable std::mutex mu_;
    std::map<std::string, int> counts_;
    std::map<std::string, std::string> heads_;
    std::thread thread_;
};

}  // namespace brevonix::testing
