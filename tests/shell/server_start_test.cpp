#include "rpc/server_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent/control_file.h"
#include "core/shared_state.h"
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
    EXPECT_EQ(state.read([](const SharedCoreState& s) { return s.rpc_port; }), 47831);
}

}  // namespace
}  // namespace brevonix::rpc
