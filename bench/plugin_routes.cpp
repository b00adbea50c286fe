// The plug-in routes under load, on 127.0.0.1 with the real router, over a generated
// 2,000-asset vault, each driven by `wrk` with 8 connections for 8 s:
//   - POST /v1/plugin-rpc/call asset.get without parameters (the 80 newest assets);
//     target 500 calls/s without errors;
//   - GET of a 200 KB plug-in page (the SDK bootstrap inserted into every answer);
//     target 2,000 pages/s without errors.
#include <sys/resource.h>

#include <ctime>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/shared_state.h"
#include "media/scratch_dir.h"
#include "common/file_io.h"
#include "plugins/catalog.h"
#include "plugins/rpc_methods.h"
#include "rpc/plugin_page.h"
#include "rpc/rpc_router.h"
#include "tagged_vault.h"
#include "wrk_run.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

constexpr int kAssets = 2'000;

bench::WrkResult run_wrk_at(std::uint16_t port, const std::string& target, const fs::path& script) {
    std::string args = "-t4 -c8 -d8s --latency ";
    if (!script.empty()) args += "-s '" + script.string() + "' ";
    return bench::run_wrk(args + "'http://127.0.0.1:" + std::to_string(port) + target + "'");
}

double thread_cpu_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// CPU time of the calling thread per run of `work`, after a few warm-up runs: a figure that
// holds on a loaded machine too.
template <class Work>
double cpu_ms_per_run(int rounds, Work&& work) {
    for (int i = 0; i < 3; ++i) work();
    const double t0 = thread_cpu_ms();
    for (int i = 0; i < rounds; ++i) work();
    return (thread_cpu_ms() - t0) / rounds;
}

bool report(const char* what, const bench::WrkResult& r, double target) {
    const bool ok = !r.errors && r.rps >= target;
    std::printf("%-40s %10.0f req/s  (target %.0f, 8 connections, errors: %s)  %s\n", what, r.rps, target,
                r.errors ? "yes" : "none", ok ? "ok" : "FAIL");
    if (r.errors) std::printf("%s\n", r.raw.c_str());
    return ok;
}

}  // namespace

int main() {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);

    auto scratch = media::ScratchDir::create();
    const fs::path root = scratch->path();
    ::setenv("BREVONIX_HOME", (root / "home").c_str(), 1);
    const fs::path vault = root / "vault";
    const auto t_gen = bench::BenchClock::now();
    (void)bench::generate_tagged_vault(vault, kAssets, [](int i) {
        return std::vector<std::string>{"set" + std::to_string(i % 40)};
    });
    std::printf("generated %d assets in %.1f s\n", kAssets, bench::seconds_since(t_gen));

    // One installed plug-in that may read assets, with a page of 200 KB.
    const fs::path plugins_root = root / "plugins";
    const fs::path dir = plugins_root / "bench.viewer";
    fs::create_directories(dir);
    std::ofstream(dir / "manifest.json") << R"({"id":"bench.viewer","version":"1.0.0","name":"Bench viewer",)"
                                         << R"("permissions":["assets:read"],"main":{"url":"index.html"}})";
    {
        std::ofstream page(dir / "index.html");
        page << "<!doctype html><html><head><title>bench</title></head><body>";
        const std::string row = "<p class=\"row\">A line of the plug-in's own page, repeated to make it large.</p>\n";
        for (std::size_t n = 0; n < 200 * 1024 / row.size(); ++n) page << row;
        page << "</body></html>";
    }

    SharedCoreState s;
    s.vault_root = vault;
    s.internal_media_key = "0123456789abcdef0123456789abcdef";
    SharedState state(std::move(s));
    std::string token;
    state.write([&](SharedCoreState& st) {
        st.plugin_runtime.plugins_root = plugins_root;
        token = plugins::refresh_plugin_catalog_locked(st).at(0).session_token;
    });
    auto server = rpc::HttpServer::bind_loopback({0});
    const std::uint16_t port = server->port();
    state.write([&](SharedCoreState& st) { st.rpc_port = port; });
    const rpc::RpcContext ctx{&state, nullptr};
    server->serve(rpc::build_rpc_router(ctx), rpc::rpc_body_limit, rpc::HandlerMode::kInline,
                  rpc::build_rpc_body_gate(ctx));

    {
        // The work of one answer inside the process: the method for the RPC, and for the page
        // the file read with the bootstrap built and inserted.
        plugins::PluginCallSnapshot snapshot;
        state.read([&](const SharedCoreState& st) {
            snapshot.session = st.plugin_runtime.verify_token_permission(token, "");
            snapshot.vault_root = st.vault_root;
            snapshot.port = st.rpc_port;
        });
        const plugins::PluginCallServices services{&state, nullptr, nullptr};
        std::size_t items = 0;
        const double rpc_ms = cpu_ms_per_run(50, [&] {
            items = plugins::call_plugin_method(services, snapshot, "asset.get", codec::json::object()).size();
        });
        std::size_t bytes = 0;
        const double page_ms = cpu_ms_per_run(200, [&] {
            bytes = rpc::insert_plugin_bootstrap(rpc::utf8_page_text(read_file_bytes(dir / "index.html")),
                                                 rpc::build_plugin_sdk_bootstrap_script(snapshot.session.manifest,
                                                                                        token, "dark"))
                        .size();
        });
        std::printf("%-40s %10.2f ms CPU per call (%zu items), %.0f calls/s per core\n", "asset.get in process", rpc_ms,
                    items, 1000 / rpc_ms);
        std::printf("%-40s %10.3f ms CPU per page (%zu bytes), %.0f pages/s per core\n", "plug-in page in process",
                    page_ms, bytes, 1000 / page_ms);
    }

    const fs::path call = root / "call.lua";
    std::ofstream(call) << "wrk.method = \"POST\"\n"
                        << "wrk.body = '{\"method\":\"asset.get\",\"params\":{}}'\n"
                        << "wrk.headers[\"Content-Type\"] = \"application/json\"\n"
                        << "wrk.headers[\"Authorization\"] = \"Bearer " << token << "\"\n";
    bool ok = report("plug-in RPC asset.get (80 items)", run_wrk_at(port, "/v1/plugin-rpc/call", call), 500);
    ok = report("plug-in page of 200 KB", run_wrk_at(port, "/plugins/bench.viewer/index.html?token=" + token, {}),
                2000) &&
         ok;
    server->stop();
    return ok ? 0 : 1;
}
