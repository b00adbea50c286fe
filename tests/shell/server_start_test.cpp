#include "rpc/server_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "agent/control_file.h"
#include "core/shared_state.h"
#include "db/media_urls.h"
#include "extension_hub/diagnosis.h"
#include "vault/overview.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace brevonix::rpc {
namespace {

// Five consecutive free ports, found by binding them.
std::vector<std::uint16_t> free_ports() {
    for (std::uint16_t base = 40100; base < 60000; base += 7) {
        std::vector<std::unique_ptr<HttpServer>> held;
        for (std::uint16_t p = base; p < base + 5; ++p)
            if (auto s = HttpServer::bind_loopback({p})) held.push_back(std::move(s));
        if (held.size() == 5) return {base, std::uint16_t(base + 1), std::uint16_t(base + 2), std::uint16_t(base + 3),
                                      std::uint16_t(base + 4)};
    }
    return {};
}

HandlerFactory ok_handler() {
    return [] { return [](const HttpRequest&) { return HttpResponse::text(200, "ok"); }; };
}

TEST(ServerStart, TakesTheFirstFreePortAndRecordsIt) {
    testing::TempDir dir;
    SharedState state(initial_state({}, dir / "config"));
    auto ports = free_ports();
    ASSERT_EQ(ports.size(), 5u);
    auto blocker = HttpServer::bind_loopback({ports[0]});
    ASSERT_TRUE(blocker);

    auto server = spawn_local_rpc_server(state, ok_handler(), nullptr, HandlerMode::kInline, ports);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->port(), ports[1]);
    EXPECT_EQ(state.read([](const SharedCoreState& s) { return s.rpc_port; }), ports[1]);

    auto control = codec::json::parse(testing::read_file(mcp_host::control_file_path(dir / "config")));
    EXPECT_EQ(control["port"], ports[1]);
    EXPECT_TRUE(control["vault_path"].is_null());
    EXPECT_EQ(control["mcp_token"].get<std::string>().size(), 48u);
    struct stat st {};
    ::stat(mcp_host::control_file_path(dir / "config").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::http_request(ports[1], "GET", "/").body, "ok");
}

TEST(ServerStart, NoFreePortLeavesOneLineAndNoControlFile) {
    testing::TempDir dir;
    SharedState state(initial_state({}, dir / "config"));
    auto ports = free_ports();
    std::vector<std::unique_ptr<HttpServer>> held;
    for (auto p : ports) held.push_back(HttpServer::bind_loopback({p}));

    ::testing::internal::CaptureStderr();
    auto server = start_local_rpc_server(state, ok_handler(), nullptr, HandlerMode::kInline, ports);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(server);
    EXPECT_EQ(err, "[FoliTrove] RPC bind error: Failed to bind local RPC port in range 47831..=47835\n");
    EXPECT_FALSE(std::filesystem::exists(mcp_host::control_file_path(dir / "config")));

    // Whoever holds the ports is not this studio: nothing it shows or hands out may name them.
    const std::uint16_t recorded = state.read([](const SharedCoreState& s) { return s.rpc_port; });
    EXPECT_EQ(recorded, 0);
    EXPECT_EQ(state.read([](const SharedCoreState& s) { return vault::build_overview(s).rpc_port; }), 0);
    const db::MediaUrls links = db::media_urls_versioned(recorded, "key", "ast_1", true, std::string("v1"));
    EXPECT_EQ(links.thumb, "");
    EXPECT_EQ(links.original, "");
    const auto diagnosis = extension_hub::run_three_step_diagnosis(recorded, std::nullopt, true, 1, {}, 0);
    ASSERT_FALSE(diagnosis.steps.empty());
    EXPECT_FALSE(diagnosis.overall_ok);
    EXPECT_EQ(diagnosis.steps[0].status, "error");
    for (const auto p : ports) EXPECT_EQ(diagnosis.steps[0].detail.find(std::to_string(p)), std::string::npos);
    EXPECT_NE(diagnosis.steps[0].detail.find("未启动"), std::string::npos) << diagnosis.steps[0].detail;
}

TEST(ServerStart, AHandlerStillRunningWhileTheServerStopsCanAskItsPort) {
    // The interface's Host check asks for the port on every request, also for one that is
    // answered while the server is being stopped.
    auto server = HttpServer::bind_loopback({0});
    ASSERT_TRUE(server);
    const std::uint16_t bound = server->port();
    ASSERT_NE(bound, 0);
    std::promise<void> entered, stopping;
    std::shared_future<void> stop_begun = stopping.get_future().share();
    std::atomic<std::uint16_t> seen{0};
    server->serve(
        [&](const HttpRequest&) {
            entered.set_value();
            stop_begun.wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the acceptor closes meanwhile
            seen = server->port();
            return HttpResponse::text(200, "late");
        },
        [](const std::string&, const std::string&) { return std::uint64_t{1024}; });
    std::thread client([bound] {
        try {
            testing::http_request(bound, "GET", "/");
        } catch (const std::exception&) {
            // The answer may be cut by the stop; only the server's survival matters here.
        }
    });
    entered.get_future().wait();
    stopping.set_value();
    server->stop();
    client.join();
    EXPECT_EQ(seen.load(), bound);
}

}  // namespace
}  // namespace brevonix::rpc
