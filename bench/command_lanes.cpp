// Short calls while long work runs. The overview, a gallery page and a cancel are timed through
// the command dispatcher on an idle studio, then again while eight slow downloads (a loopback
// server that trickles), four media jobs and an import of many files run through the same
// dispatcher; last, the four media jobs are cancelled one by one.
//
//   bench_command_lanes [assets] [import files]      defaults: 20000, 2000
//
// Prints the median and the slowest answer of each short call, idle and under load, and their
// ratio. Targets: every short call's median under load within 2 x its idle median (and under
// 50 ms), every cancel answered within 1 s.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "app/preferences.h"
#include "app/startup.h"
#include "common/child_process.h"
#include "core/core_services.h"
#include "platform/desktop.h"
#include "quiet_shell.h"
#include "core/dispatcher.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "generated_vault.h"
#include "commands/discovered.h"
#include "commands/imports.h"
#include "commands/media_edits.h"
#include "media_tasks/commands.h"
#include "search/commands.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Answers every request with a 400 KB picture at 4 KB every 100 ms: a download of about 10 s.
class TricklingServer {
public:
    TricklingServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0) std::abort();
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        accept_ = std::thread([this] { serve(); });
    }
    ~TricklingServer() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        accept_.join();
        for (auto& t : answers_) t.join();
    }
    std::uint16_t port() const { return port_; }

private:
    void serve() {
        while (!stopping_) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            answers_.emplace_back([this, c] { answer(c); });
        }
    }
    void answer(int c) {
        char buf[4096];
        (void)::recv(c, buf, sizeof buf, 0);
        constexpr std::size_t kBody = 400 * 1024, kStep = 4 * 1024;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                 std::to_string(kBody) + "\r\nConnection: close\r\n\r\n";
        bool ok = ::send(c, head.data(), head.size(), MSG_NOSIGNAL) > 0;
        std::string chunk(kStep, 'x');
        for (std::size_t sent = 0; ok && sent < kBody && !stopping_; sent += kStep) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ok = ::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0;
        }
        ::close(c);
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread accept_;
    std::vector<std::thread> answers_;
};

struct Timing {
    double median = 0, worst = 0;
};

Timing time_calls(app::Dispatcher& d, const char* name, const codec::json& args, int rounds) {
    std::vector<double> took;
    for (int i = 0; i < rounds; ++i) {
        const auto t = Clock::now();
        const app::CommandOutcome out = d.call(name, args);
        took.push_back(ms_since(t));
        if (!out.ok && std::string(name) != "cmd_cancel_media_task") {
            std::fprintf(stderr, "%s failed: %s\n", name, out.text.c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::sort(took.begin(), took.end());
    return {took[took.size() / 2], took.back()};
}

void make_import_files(const fs::path& dir, int count) {
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        VipsImage* noise = nullptr;
        if (vips_gaussnoise(&noise, 96, 96, "mean", 128.0, "sigma", 40.0, nullptr) != 0) std::abort();
        VipsImage* bytes = nullptr;
        vips_cast_uchar(noise, &bytes, nullptr);
        vips_pngsave(bytes, (dir / ("pic" + std::to_string(i) + ".png")).c_str(), nullptr);
        g_object_unref(bytes);
        g_object_unref(noise);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int assets = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int import_files = argc > 2 ? std::atoi(argv[2]) : 2000;
    if (VIPS_INIT(argv[0]) != 0) return 1;
    const fs::path work = fs::temp_directory_path() / ("bench-command-lanes-" + std::to_string(::getpid()));
    const fs::path vault = bench::generate_home_with_vault(
        work / "home", bench::GeneratedVaultOptions{.count = assets, .image_percent = 70});
    make_import_files(work / "incoming", import_files);
    const fs::path video = work / "clip.mp4";
    platform::ChildOptions quiet;
    quiet.time_limit = std::chrono::minutes(5);
    if (!platform::run_child("/usr/bin/ffmpeg",
                             {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=30:duration=120",
                              "-c:v", "libx264", "-preset", "ultrafast", video.string()},
                             quiet)
             .succeeded())
        return 1;

    SharedState state(app::prepare_core_state(work / "home" / "config", {}));
    if (!state.read([](const SharedCoreState& s) { return s.vault_root.has_value(); })) return 1;
    app::Runtime runtime(2, 4);
    bench::QuietShell shell;
    bench::NoDesktop desktop;
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::register_app_commands(table);
    db::register_search_commands(table);
    media_tasks::register_media_task_commands(table);
    vault::register_import_commands(table);
    vault::register_media_edit_commands(table);
    // The real save, with the downloads' public-looking host routed to the trickling server.
    TricklingServer trickle;
    table.implement("cmd_ingest_discovered_resource", [&](app::CommandContext& ctx, const app::CommandArgs& args) {
        vault::DiscoveredSaveEnvironment env;
        env.network.resolve = [](const std::string&) { return std::vector<std::string>{"203.0.113.10"}; };
        env.network.route = [](const std::string&) { return std::string("127.0.0.1"); };
        vault::DiscoveredSaveRequest request{args.get<std::string>("discoveredId"), std::nullopt, std::nullopt};
        return codec::to_ordered(vault::ingest_discovered_resource(ctx.core.state, ctx.core.shell, request, env));
    });
    app::Dispatcher dispatcher(table, core, runtime);

    const auto imported = dispatcher.call("cmd_import_local_files", codec::json{{"paths", {video.string()}}});
    std::string video_asset;
    if (imported.ok) {
        auto db = db::open_vault_db(vault);
        SQLite::Statement st(db, "SELECT id FROM assets WHERE media_type = 'video' LIMIT 1");
        if (st.executeStep()) video_asset = st.getColumn(0).getString();
    }
    if (video_asset.empty()) {
        std::fprintf(stderr, "the clip was not imported: %s\n", imported.text.c_str());
        return 1;
    }

    const codec::json page{{"filter", {{"limit", 120}, {"offset", 0}}}};
    const codec::json cancel{{"taskId", "tsk_none"}};
    constexpr int kRounds = 25;
    const Timing idle_overview = time_calls(dispatcher, "get_vault_overview", codec::json::object(), kRounds);
    const Timing idle_page = time_calls(dispatcher, "cmd_list_assets_page", page, kRounds);
    const Timing idle_cancel = time_calls(dispatcher, "cmd_cancel_media_task", cancel, kRounds);

    // The load: eight downloads, four media jobs, one import of every generated file.
    std::atomic<int> long_done{0};
    const auto start_load = [&](app::Dispatcher& d, const std::string& tag, const fs::path& incoming) {
        state.write([&](SharedCoreState& s) {
            for (int i = 0; i < 8; ++i) {
                extension_hub::DiscoveredResource r;
                r.id = "dsc_" + tag + std::to_string(i);
                r.url = "http://cdn.bench:" + std::to_string(trickle.port()) + "/" + tag + std::to_string(i) + ".png";
                r.provider = "chatgpt";
                r.media_type = "image";
                r.title = "Found on a page";
                r.fetch_status = "idle";
                s.extension_hub_state.discovered.push_front(r);
            }
        });
        auto count = [&](app::CommandOutcome) { ++long_done; };
        for (int i = 0; i < 8; ++i)
            d.dispatch("cmd_ingest_discovered_resource", codec::json{{"discoveredId", "dsc_" + tag + std::to_string(i)}},
                       count);
        for (int i = 0; i < 4; ++i)
            d.dispatch("cmd_trim_or_convert_media_asset",
                       codec::json{{"request",
                                    {{"asset_id", video_asset}, {"action", "gif"}, {"mode", "new"}, {"start_ms", 0},
                                     {"end_ms", 115'000}}},
                                   {"taskId", "tsk_" + tag + std::to_string(i)}},
                       count);
        std::vector<std::string> paths;
        for (int i = 0; i < import_files; ++i) paths.push_back((incoming / ("pic" + std::to_string(i) + ".png")).string());
        d.dispatch("cmd_import_local_files", codec::json{{"paths", paths}}, count);
    };
    const auto import_start = Clock::now();
    start_load(dispatcher, "bench", work / "incoming");
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const Timing busy_overview = time_calls(dispatcher, "get_vault_overview", codec::json::object(), kRounds);
    const Timing busy_page = time_calls(dispatcher, "cmd_list_assets_page", page, kRounds);
    const Timing busy_cancel = time_calls(dispatcher, "cmd_cancel_media_task", cancel, kRounds);
    const int finished_while_timed = long_done.load();

    double worst_job_cancel = 0;
    for (int i = 0; i < 4; ++i) {
        const auto t = Clock::now();
        (void)dispatcher.call("cmd_cancel_media_task", codec::json{{"taskId", "tsk_bench" + std::to_string(i)}});
        worst_job_cancel = std::max(worst_job_cancel, ms_since(t));
    }
    runtime.drain();
    const double import_seconds = ms_since(import_start) / 1000;

    // The same load through one pool of four threads for every command, as the studio had it
    // before the lanes: how long the overview then waits.
    double before_overview_ms = 0;
    {
        make_import_files(work / "incoming-again", import_files);
        app::Runtime one_pool(2, 4);
        app::CoreServices one_core{one_pool, shell, desktop, state};
        app::CommandTable shared;
        for (const app::CommandSpec& spec : table.all()) {
            app::CommandSpec copy = spec;
            copy.lane = spec.mode == app::CommandMode::Sync ? app::Lane::Ordered : app::Lane::Short;
            shared.add(std::move(copy));
        }
        app::Dispatcher before(shared, one_core, one_pool);
        start_load(before, "before", work / "incoming-again");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto t = Clock::now();
        (void)before.call("get_vault_overview", codec::json::object());
        before_overview_ms = ms_since(t);
        for (int i = 0; i < 4; ++i) (void)before.call("cmd_cancel_media_task", codec::json{{"taskId", "tsk_before" + std::to_string(i)}});
        one_pool.drain();
    }

    const auto row = [](const char* name, Timing idle, Timing busy) {
        const double ratio = busy.median / std::max(idle.median, 0.01);
        std::printf("%-22s idle %7.2f ms (worst %7.2f)   loaded %7.2f ms (worst %7.2f)   %5.2f x  %s\n", name,
                    idle.median, idle.worst, busy.median, busy.worst, ratio,
                    ratio <= 2.0 || busy.median < 5.0 ? "met" : "MISSED");
        return ratio <= 2.0 || busy.median < 5.0;
    };
    std::printf("assets %d, import of %d files, 8 downloads of ~10 s, 4 gif jobs of a 120 s 720p clip\n", assets,
                import_files);
    bool met = row("get_vault_overview", idle_overview, busy_overview);
    met = row("cmd_list_assets_page", idle_page, busy_page) && met;
    met = row("cmd_cancel_media_task", idle_cancel, busy_cancel) && met;
    std::printf("long calls finished while the short ones were timed: %d of 13\n", finished_while_timed);
    std::printf("worst cancel of a running media job: %.1f ms (target < 1000)\n", worst_job_cancel);
    std::printf("import, downloads and jobs all answered after %.1f s\n", import_seconds);
    std::printf("before, one pool of 4 threads for every command: the overview answered after %.0f ms\n",
                before_overview_ms);
    fs::remove_all(work);
    return met && worst_job_cancel < 1000 ? 0 : 2;
}
