// Originals and thumbnails off the loopback interface against a static file server, in the
// same minute on the same bytes: a generated vault of 2,000 assets whose first asset holds a
// 700-byte original and a 700-byte thumbnail; the real router in-process; nginx (installed by
// scripts/deps for this benchmark only) serving the vault's folders with sendfile and no log.
// `wrk` with 32 connections and 4 threads drives each target in turn, three rounds of
// `seconds` each (default 4); the medians and their ratio to nginx are printed.
// Targets: the original at least 0.9 x nginx, the cached thumbnail at least 1.0 x, no errors.
// Other work on the machine moves the absolute figures; the ratios, taken in the same
// rounds, move less. The processor time each server spent per answer (user and system, all
// threads; nginx's workers summed) moves least, and is printed beside them.
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/shared_state.h"
#include "db/cache_dir.h"
#include "generated_vault.h"
#include "media/scratch_dir.h"
#include "rpc/rpc_router.h"
#include "wrk_run.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

std::uint16_t free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free port");
    ::close(s);
    return ntohs(a.sin_port);
}

// nginx in the foreground as a child, serving `docroot`; killed by the destructor.
struct Nginx {
    pid_t pid = -1;
    std::uint16_t port = 0;

    Nginx(const fs::path& work, const fs::path& docroot) {
        port = free_port();
        const fs::path conf = work / "nginx.conf";
        std::ofstream(conf) << (::geteuid() == 0 ? "user root;\n" : "") << "worker_processes 4;\n"
                            << "daemon off;\nmaster_process on;\n"
                            << "pid " << (work / "nginx.pid").string() << ";\n"
                            << "error_log " << (work / "nginx-error.log").string() << " error;\n"
                            << "events { worker_connections 1024; }\n"
                            << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
                            << "  keepalive_requests 1000000;\n"
                            << "  client_body_temp_path " << (work / "nginx-body").string() << ";\n"
                            << "  proxy_temp_path " << (work / "nginx-proxy").string() << ";\n"
                            << "  default_type application/octet-stream;\n"
                            << "  server {\n    listen 127.0.0.1:" << port << ";\n"
                            << "    root " << docroot.string() << ";\n  }\n}\n";
        pid = ::fork();
        if (pid == 0) {
            ::execlp("nginx", "nginx", "-q", "-p", work.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~Nginx() {
        if (pid > 0) {
            ::kill(pid, SIGQUIT);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Processor seconds (user and system) spent so far by the process `pid`, all its threads.
double cpu_seconds_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The same for nginx: its workers, the children of the master.
double nginx_cpu_seconds(pid_t master) {
    std::ifstream in("/proc/" + std::to_string(master) + "/task/" + std::to_string(master) + "/children");
    double total = 0;
    for (pid_t child; in >> child;) total += cpu_seconds_of(child);
    return total;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);

    auto scratch = media::ScratchDir::create();
    const fs::path root = scratch->path();
    const fs::path vault = bench::generate_home_with_vault(root / "home", {.count = 2000});
    // The same 700 bytes as the first asset's original and as its thumbnail.
    std::string bytes;
    for (int i = 0; bytes.size() < 700; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    const std::string id = bench::detail::asset_id(0);
    const fs::path original = bench::detail::asset_dir(vault, 0) / "picture.png";
    const fs::path thumb = db::thumbs_dir(vault) / (id + ".webp");
    bench::write_bytes(original, bytes);
    bench::write_bytes(thumb, bytes);
    // nginx serves both files from one folder of links to them.
    const fs::path docroot = root / "static";
    fs::create_directories(docroot);
    fs::create_hard_link(original, docroot / "original.png");
    fs::create_hard_link(thumb, docroot / "thumb.webp");

    SharedCoreState s;
    s.vault_root = vault;
    s.internal_media_key = kKey;
    SharedState state(std::move(s));
    auto server = rpc::HttpServer::bind_loopback({0});
    const std::uint16_t port = server->port();
    state.write([&](SharedCoreState& st) { st.rpc_port = port; });
    server->serve(rpc::build_rpc_router({&state, nullptr}), rpc::rpc_body_limit, rpc::HandlerMode::kInline);
    Nginx nginx(root, docroot);

    const auto url = [](std::uint16_t p, const std::string& target) {
        return "'http://127.0.0.1:" + std::to_string(p) + target + "'";
    };
    const std::string args = "-t4 -c32 -d" + std::to_string(seconds) + "s ";
    struct Target {
        const char* name;
        std::string ours, reference;
        double min_ratio;
        std::vector<double> ours_rps, ref_rps;
        std::vector<double> ours_us, ref_us;  // processor microseconds per answer
    };
    std::vector<Target> targets = {
        {"original, 700 bytes", url(port, "/v1/media/original/" + id + "?k=" + kKey), url(nginx.port, "/original.png"),
         0.9, {}, {}, {}, {}},
        {"cached thumbnail, 700 bytes", url(port, "/v1/media/thumb/" + id + "?k=" + kKey),
         url(nginx.port, "/thumb.webp"), 1.0, {}, {}, {}, {}},
    };
    bool ok = true;
    for (int round = 0; round < 3; ++round) {
        for (auto& t : targets) {
            const double ours_before = cpu_seconds_of(::getpid());
            const auto a = bench::run_wrk(args + t.ours);
            const double ref_before = nginx_cpu_seconds(nginx.pid);
            const double ours_cpu = cpu_seconds_of(::getpid()) - ours_before;
            const auto b = bench::run_wrk(args + t.reference);
            const double ref_cpu = nginx_cpu_seconds(nginx.pid) - ref_before;
            if (a.requests > 0) t.ours_us.push_back(ours_cpu * 1e6 / a.requests);
            if (b.requests > 0) t.ref_us.push_back(ref_cpu * 1e6 / b.requests);
            if (a.errors || b.errors) {
                ok = false;
                std::printf("%s: errors\n%s\n%s\n", t.name, a.raw.c_str(), b.raw.c_str());
            }
            t.ours_rps.push_back(a.rps);
            t.ref_rps.push_back(b.rps);
        }
    }
    for (auto& t : targets) {
        const double ours = median(t.ours_rps), ref = median(t.ref_rps);
        const double ratio = ref > 0 ? ours / ref : 0;
        const bool pass = ratio >= t.min_ratio;
        ok = ok && pass;
        std::printf("%-28s %9.0f req/s   nginx %9.0f req/s   %.2f x (target %.1f x)  %s\n", t.name, ours, ref, ratio,
                    t.min_ratio, pass ? "ok" : "FAIL");
        if (!t.ours_us.empty() && !t.ref_us.empty())
            std::printf("%-28s %9.1f us of processor per answer   nginx %9.1f us\n", "", median(t.ours_us),
                        median(t.ref_us));
    }
    server->stop();
    return ok ? 0 : 1;
}
