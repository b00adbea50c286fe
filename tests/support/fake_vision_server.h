#pragma once
// A scripted OpenAI-compatible model server on 127.0.0.1 for the AI organiser's tests: it
// records every request (method, path, head and body) and answers each with the reply the
// test scripted for its path, after the delay the test set. One connection at a time; every
// answer closes its connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevonix::testing {

class FakeVisionServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string head;  // the request line and headers as they arrived
        std::string body;
        // The value of a header (name compared without regard to case); empty when absent.
        std::string header(const std::string& name) const {
            std::size_t pos = head.find("\r\n");
            while (pos != std::string::npos && pos + 2 < head.size()) {
                const std::size_t end = head.find("\r\n", pos + 2);
                const std::string line = head.substr(pos + 2, end - pos - 2);
                const std::size_t colon = line.find(':');
                if (colon != std::string::npos && strcasecmp(line.substr(0, colon).c_str(), name.c_str()) == 0) {
                    std::size_t v = colon + 1;
                    while (v < line.size() && line[v] == ' ') ++v;
                    return line.substr(v);
                }
                pos = end;
            }
            return {};
        }
        bool has_header(const std::string& name) const { return !header(name).empty(); }
    };
    struct Reply {
        int status = 200;
        std::string reason = "OK";
        std::string body;
        std::chrono::milliseconds delay{0};
        std::string content_type = "application/json";  // no Content-Type header when empty
        std::string extra_headers;                       // "Name: value\r\n" lines
    };
    using Script = std::function<Reply(const Request&)>;

    FakeVisionServer() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0)
            std::abort();
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (::pipe(stop_pipe_) != 0) std::abort();
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeVisionServer() {
        (void)!::write(stop_pipe_[1], "x", 1);
        thread_.join();
        ::close(listen_fd_);
        ::close(stop_pipe_[0]);
        ::close(stop_pipe_[1]);
    }
    FakeVisionServer(const FakeVisionServer&) = delete;
    FakeVisionServer& operator=(const FakeVisionServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}" and the given path.
    std::string url(const std::string& path = "/v1") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    void on(const std::string& path, Script script) {
        std::lock_guard lock(mu_);
        scripts_[path] = std::move(script);
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(mu_);
        return requests_;
    }
    std::size_t count(const std::string& path) const {
        std::lock_guard lock(mu_);
        std::size_t n = 0;
        for (const auto& r : requests_) n += r.path == path;
        return n;
    }

    // A chat-completions answer whose message content is `content`.
    static std::string completion(const std::string& content) {
        std::string escaped;
        for (char c : content) {
            if (c == '"' || c == '\\') escaped += '\\';
            if (c == '\n') {
                escaped += "\\n";
                continue;
            }
            escaped += c;
        }
        return R"({"choices":[{"index":0,"message":{"role":"assistant","content":")" + escaped + R"("}}]})";
    }

private:
    bool wait_readable(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        return ::poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & (POLLIN | POLLHUP));
    }
    void serve() {
        while (wait_readable(listen_fd_)) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            handle(fd);
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }
    void handle(int fd) {
        std::string data;
        char buf[65536];
        std::size_t head_end = std::string::npos;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            if (!wait_readable(fd)) return;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            data.append(buf, static_cast<std::size_t>(n));
        }
        Request r;
        r.head = data.substr(0, head_end);
        const std::string length = r.header("Content-Length");
        const std::size_t want = length.empty() ? 0 : std::stoul(length);
        if (strcasecmp(r.header("Expect").c_str(), "100-continue") == 0 && data.size() == head_end + 4)
            (void)::send(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
        while (data.size() < head_end + 4 + want) {
            if (!wait_readable(fd)) return;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            data.append(buf, static_cast<std::size_t>(n));
        }
        r.body = data.substr(head_end + 4, want);
        const std::size_t sp1 = r.head.find(' ');
        const std::size_t sp2 = r.head.find(' ', sp1 + 1);
        r.method = r.head.substr(0, sp1);
        const std::string target = r.head.substr(sp1 + 1, sp2 - sp1 - 1);
        r.path = target.substr(0, target.find('?'));
        Script script;
        {
            std::lock_guard lock(mu_);
            requests_.push_back(r);
            if (auto it = scripts_.find(r.path); it != scripts_.end()) script = it->second;
        }
        Reply reply = script ? script(r) : Reply{404, "Not Found", "no such route"};
        if (reply.delay.count() > 0) {
            pollfd stop{stop_pipe_[0], POLLIN, 0};
            if (::poll(&stop, 1, static_cast<int>(reply.delay.count())) != 0) return;
        }
        const std::string type_line = reply.content_type.empty() ? "" : "Content-Type: " + reply.content_type + "\r\n";
        const std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n" + type_line +
                                reply.extra_headers + "Content-Length: " + std::to_string(reply.body.size()) +
                                "\r\nConnection: close\r\n\r\n" + reply.body;
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex mu_;
    std::map<std::string, Script> scripts_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace brevonix::testing
