/*
 * Tests the two health endpoints over HTTP: /v1/health, which also answers callers without a
 * token, and /v1/mcp/health, which demands the MCP token. Requests go to the fixture's server on
 * port_, and the replies are checked against the fixture's constants and shared state. The second
 * test changes the settings file and the shared state between two requests, so its steps must stay
 * in this order.
 */
#include <gtest/gtest.h>

#include "rpc_fixture.h"

namespace brevonix::rpc {
namespace {

class Health : public testing::RpcTest {};

TEST_F(Health, TheVaultNameOnlyForAPairedCaller) {
    auto open = get("/v1/health");
    EXPECT_EQ(open.status, 200u);
    EXPECT_EQ(open.header("content-type"), "application/json");
    EXPECT_EQ(open.body, R"({"ok":true,"app":"FoliTrove","brand":"Brevonix","protocol_version":3,"port":)" +
                             std::to_string(port_) + R"(,"vault_configured":true,"vault_name":null,"paired":false})");
    const std::string bearer = std::string("Bearer ") + testing::kExtToken;
    auto paired = get("/v1/health", {{"Authorization", bearer}, {"Origin", std::string("chrome-extension://") + testing::kExtId}});
    auto json = codec::json::parse(paired.body);
    EXPECT_EQ(json["paired"], true);
    EXPECT_EQ(json["vault_name"], "Studio");
    EXPECT_EQ(json["port"], port_);
    // A paired token from a foreign extension's origin proves nothing.
    auto foreign = codec::json::parse(get("/v1/health", {{"Authorization", bearer}, {"Origin", "chrome-extension://other"}}).body);
    EXPECT_EQ(foreign["paired"], false);
    EXPECT_TRUE(foreign["vault_name"].is_null());

    // The name must match exactly: upper-case LOCALHOST, the IPv6 loopback and a foreign name with
    // the right port are all refused.
    for (const std::string& h : {std::string("LOCALHOST"), std::string("[::1]"),
                               "example.com:" + std::to_string(port_)}) {
        auto r = testing::raw_request(port_, "GET", "/v1/health", {{"Host", h}});
        EXPECT_EQ(r.status, 403u) << h;
        EXPECT_EQ(r.body, "Invalid Host header");
    }
    EXPECT_EQ(testing::raw_request(port_, "GET", "/v1/health", {}).status, 403u);
    // The port part does not decide: 99999 is above the largest port, 65535, and the second value
    // has an empty port, yet both are served.
    for (const char* h : {"localhost:99999", "127.0.0.1:"})
        EXPECT_EQ(testing::raw_request(port_, "GET", "/v1/health", {{"Host", h}}).status, 200u) << h;
}

TEST_F(Health, AgentProbeNeedsTheTokenAndReadsTheMasterSwitch) {
    EXPECT_EQ(get("/v1/mcp/health").body, "Missing MCP Bearer token");
    EXPECT_EQ(get("/v1/mcp/health", {{"Authorization", "Bearer nope"}}).body, "Invalid MCP token");
    const std::string bearer = std::string("Bearer ") + testing::kMcpToken;
    auto on = get("/v1/mcp/health", {{"Authorization", bearer}});
    EXPECT_EQ(on.body, R"({"enabled":true,"ok":true,"port":)" + std::to_string(port_) + R"(,"vault_configured":true})");
    std::filesystem::create_directories(tmp_ / "config");
    // The running server picks the switch up from this file without a restart.
    testing::write_file(tmp_ / "config" / "mcp-settings.json", R"({"enabled": false})");
    state_->write([](SharedCoreState& s) { s.vault_root.reset(); });
    auto off = codec::json::parse(get("/v1/mcp/health", {{"Authorization", bearer}}).body);
    EXPECT_EQ(off["enabled"], false);
    EXPECT_EQ(off["vault_configured"], false);
}

}  // namespace
}  // namespace brevonix::rpc
