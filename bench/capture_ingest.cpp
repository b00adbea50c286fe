// Many captures at once through the loopback interface, with the server in a child process of
// its own so that its memory is measured alone:
//   - 50 raw ingests (POST /v1/assets/ingest-raw) of 1 to 100 MiB: 25 distinct contents, each
//     sent twice;
//   - 50 JSON ingests (POST /v1/assets/ingest, base64 content) of the same contents, those that
//     fit the 60 MiB body limit once encoded;
// all released at once. Targets: every answer 200 and none "database is locked", exactly one
// asset per distinct content, and the server's peak resident growth below 2.5 x the bodies it
// holds in memory at once (the JSON bodies; raw bodies go to a file as they arrive).
// The clients make every body on the fly from a seed, so they hold none of them whole.
#include <SQLiteCpp/SQLiteCpp.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "common/encoding.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "media/scratch_dir.h"
#include "rpc/rpc_router.h"
#include "vault/layout.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

constexpr const char* kToken = "ft_tok_cccccccccccccccccccccccccccccccccccccccccccccccc";
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr int kContents = 25;
constexpr int kRawIngests = 50;
constexpr int kJsonIngests = 50;
// A multiple of 3 (whole base64 groups) and of 8 (whole generator words).
constexpr std::size_t kChunk = 24 * 43690;

std::uint64_t content_size(int k) { return (1 + (99 * static_cast<std::uint64_t>(k)) / (kContents - 1)) * kMiB; }

std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Bytes [offset, offset + n) of content k; offset a multiple of 8.
void fill(int k, std::uint64_t offset, std::size_t n, std::string& out) {
    out.resize(n);
    for (std::size_t i = 0; i < n; i += 8) {
        const std::uint64_t word = splitmix((static_cast<std::uint64_t>(k) << 40) + (offset + i) / 8);
        std::memcpy(out.data() + i, &word, std::min<std::size_t>(8, n - i));
    }
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

struct Answer {
    unsigned status = 0;
    std::string body;
};

// One POST whose body is written piece by piece by `body` (which calls the sender it gets).
template <class BodyWriter>
Answer post(std::uint16_t port, const std::string& target, const std::vector<std::string>& headers,
            std::uint64_t length, BodyWriter&& body) {
    Answer a;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return a;
    }
    std::string head = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nConnection: close\r\nAuthorization: Bearer " + kToken +
                       "\r\nContent-Length: " + std::to_string(length) + "\r\n";
    for (const auto& h : headers) head += h + "\r\n";
    head += "\r\n";
    if (send_all(fd, head)) body([&](std::string_view piece) { return send_all(fd, piece); });
    std::string reply;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (reply.size() > 12) a.status = static_cast<unsigned>(std::atoi(reply.c_str() + 9));
    if (auto end = reply.find("\r\n\r\n"); end != std::string::npos) a.body = reply.substr(end + 4);
    return a;
}

Answer ingest_raw(std::uint16_t port, int k) {
    const std::string meta = encoding::base64_encode(R"({"provider":"web","origin_type":"quick_capture","file_name":"blob)" +
                                                     std::to_string(k) + R"(.bin","mime_type":"application/octet-stream"})");
    const std::uint64_t size = content_size(k);
    return post(port, "/v1/assets/ingest-raw", {"X-Vex-Meta: " + meta}, size, [&](auto&& send) {
        std::string piece;
        for (std::uint64_t off = 0; off < size; off += kChunk) {
            fill(k, off, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - off)), piece);
            if (!send(piece)) return;
        }
    });
}

std::uint64_t base64_length(std::uint64_t n) { return (n + 2) / 3 * 4; }

std::string json_prefix(int k) {
    return R"({"provider":"web","origin_type":"quick_capture","file_name":"blob)" + std::to_string(k) +
           R"(.bin","mime_type":"application/octet-stream","file_base64":")";
}

std::uint64_t json_length(int k) { return json_prefix(k).size() + base64_length(content_size(k)) + 2; }

Answer ingest_json(std::uint16_t port, int k) {
    const std::uint64_t size = content_size(k);
    return post(port, "/v1/assets/ingest", {"Content-Type: application/json"}, json_length(k), [&](auto&& send) {
        if (!send(json_prefix(k))) return;
        std::string piece;
        for (std::uint64_t off = 0; off < size; off += kChunk) {
            fill(k, off, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - off)), piece);
            if (!send(encoding::base64_encode(piece))) return;
        }
        send("\"}");
    });
}

long status_kib(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// The server: runs until killed; writes its port to `out_fd` once it serves.
[[noreturn]] void serve(const fs::path& vault, int out_fd) {
    (void)vault::ensure_vault_initialized(vault);
    SharedCoreState s;
    s.vault_root = vault;
    s.vault_name = "Bench";
    s.internal_media_key = std::string(32, 'a');
    s.extension_media_key = std::string(40, 'e');
    s.paired_extensions.push_back({"benchextension", "chrome", kToken, 1});
    SharedState state(std::move(s));
    auto server = rpc::HttpServer::bind_loopback({0});
    const std::uint16_t port = server->port();
    state.write([&](SharedCoreState& st) { st.rpc_port = port; });
    const rpc::RpcContext ctx{&state, nullptr, nullptr, nullptr};
    server->serve(rpc::build_rpc_router(ctx), rpc::rpc_body_limit, rpc::HandlerMode::kInline,
                  rpc::build_rpc_body_gate(ctx));
    if (::write(out_fd, &port, sizeof port) != sizeof port) std::_Exit(3);
    for (;;) ::pause();
}

}  // namespace

int main() {
    auto scratch = media::ScratchDir::create();
    if (!scratch) return 2;
    const fs::path root = scratch->path();
    ::setenv("BREVONIX_HOME", (root / "home").c_str(), 1);
    const fs::path vault = root / "vault";
    fs::create_directories(vault);

    // The server forks first, before this process starts any thread.
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return 2;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        serve(vault, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    std::uint16_t port = 0;
    if (::read(pipe_fds[0], &port, sizeof port) != sizeof port) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long base_kib = status_kib(child, "VmRSS:");

    // Which content each client sends: every content twice raw; the JSON ones cycle over the
    // contents whose encoded body fits the 60 MiB limit.
    std::vector<int> json_contents;
    for (int k = 0; k < kContents; ++k)
        if (json_length(k) <= rpc::kBodyLimit) json_contents.push_back(k);
    std::uint64_t raw_bytes = 0, json_bytes = 0;
    for (int i = 0; i < kRawIngests; ++i) raw_bytes += content_size(i % kContents);
    for (int i = 0; i < kJsonIngests; ++i) json_bytes += json_length(json_contents[i % json_contents.size()]);

    std::vector<Answer> answers(kRawIngests + kJsonIngests);
    std::latch start(static_cast<std::ptrdiff_t>(answers.size()));
    std::vector<std::thread> clients;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < answers.size(); ++i) {
        clients.emplace_back([&, i] {
            start.arrive_and_wait();
            const int n = static_cast<int>(i);
            answers[i] = n < kRawIngests ? ingest_raw(port, n % kContents)
                                         : ingest_json(port, json_contents[(n - kRawIngests) % json_contents.size()]);
        });
    }
    for (auto& t : clients) t.join();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long peak_kib = status_kib(child, "VmHWM:");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    int failed = 0, locked = 0, deduplicated = 0;
    for (const auto& a : answers) {
        if (a.status != 200) {
            ++failed;
            if (failed <= 5) std::printf("answer %u: %s\n", a.status, a.body.substr(0, 200).c_str());
        }
        if (a.body.find("database is locked") != std::string::npos) ++locked;
        if (a.body.find("\"deduplicated\":true") != std::string::npos) ++deduplicated;
    }
    SQLite::Database db = db::open_vault_db(vault);
    const int assets = db.execAndGet("SELECT COUNT(*) FROM assets").getInt();
    const int distinct = db.execAndGet("SELECT COUNT(DISTINCT sha256) FROM assets").getInt();

    const double growth_mib = static_cast<double>(peak_kib - base_kib) / 1024.0;
    const double held_mib = static_cast<double>(json_bytes) / kMiB;
    const double ratio = growth_mib / held_mib;
    const bool answers_ok = failed == 0 && locked == 0;
    const bool assets_ok = assets == kContents && distinct == kContents;
    const bool memory_ok = ratio < 2.5;
    std::printf("%d raw ingests (%.0f MiB, to files) + %d JSON ingests (%.0f MiB of bodies in memory) in %.1f s\n",
                kRawIngests, static_cast<double>(raw_bytes) / kMiB, kJsonIngests, held_mib, secs);
    std::printf("answers: %d not 200, %d \"database is locked\", %d deduplicated  %s\n", failed, locked, deduplicated,
                answers_ok ? "ok" : "FAIL");
    std::printf("assets: %d stored for %d distinct contents (%d distinct hashes)  %s\n", assets, kContents, distinct,
                assets_ok ? "ok" : "FAIL");
    std::printf("server resident memory: %.0f MiB at rest, peak growth %.0f MiB = %.2f x the bodies held (limit 2.5)  %s\n",
                static_cast<double>(base_kib) / 1024.0, growth_mib, ratio, memory_ok ? "ok" : "FAIL");
    return answers_ok && assets_ok && memory_ok ? 0 : 1;
}
