// The generation channels through the interface and the bridge in headless Chromium
// (cloud-gateway.mjs) against the real program, a scripted generation gateway and a scripted
// OpenAI-compatible image endpoint on 127.0.0.1; then what reached them and what was stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "../../bench/generated_vault.h"
#include "common/encoding.h"
#include "e2e/browser_script.h"
#include "support/fake_vision_server.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;
using testing::FakeVisionServer;
using Reply = FakeVisionServer::Reply;

std::string picture_png(const fs::path& vault, int which) {
    int seen = 0;
    for (const auto& e : fs::recursive_directory_iterator(vault / "assets"))
        if (e.path().filename() == "picture.png" && seen++ == which) return testing::read_file(e.path());
    return {};
}

TEST(CloudGatewayBrowser, ChannelsCentreAndGenerationsThroughTheRealCore) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "cloud-gateway.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault = bench::generate_home_with_vault(home.path(), {.count = 3, .pictures = true, .versions = false});
    // Results must differ from every stored picture, or the ingest takes them for it: bytes after
    // the picture's end make them new files that still decode.
    const std::string gateway_output = picture_png(vault, 2) + "gateway", endpoint_output = picture_png(vault, 2) + "endpoint";
    ASSERT_FALSE(gateway_output.empty());

    FakeVisionServer gateway;
    gateway.on("/api/creator/models", [](const auto&) { return Reply{200, "OK", R"({"data": {"models": []}})"}; });
    gateway.on("/api/credits", [](const FakeVisionServer::Request& r) {
        if (r.header("Cookie") != "__Secure-better-auth.session_token=tok-e2e") return Reply{401, "Unauthorized", "{}"};
        return Reply{200, "OK", R"({"code": 0, "data": {"balance": 35, "history": []}})"};
    });
    gateway.on("/api/creator/assets/", [](const auto&) { return Reply{200, "OK", R"({"code": 0, "data": {"id": "up-1"}})"}; });
    gateway.on("/api/creator/quotes", [](const auto&) { return Reply{200, "OK", R"({"code": 0, "data": {"quoteId": "q-1", "credits": 4}})"}; });
    gateway.on("/api/creator/tasks/", [](const auto&) {
        return Reply{200, "OK", R"({"data": {"id": "task-e2e", "status": "success", "outputs": [{"url": "/files/out.png"}]}})"};
    });
    gateway.on("/files/out.png", [&](const auto&) { return Reply{200, "OK", gateway_output, {}, "image/png"}; });
    FakeVisionServer endpoint;
    endpoint.on("/v1/images/generations", [&](const auto&) {
        return Reply{200, "OK", R"({"data": [{"b64_json": ")" + encoding::base64_encode(endpoint_output) + R"("}]})"};
    });

    const nlohmann::json fixture = {{"gateway", gateway.url("")},
                                    {"endpoint", endpoint.url("/v1")},
                                    {"primary", bench::detail::asset_id(0)},
                                    {"reference", bench::detail::asset_id(1)}};
    const fs::path fixture_file = home / "fixture.json";
    testing::write_file(fixture_file, fixture.dump());
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), fixture_file.string()}),
              0);

    // The session went to the gateway only, the key to the endpoint only.
    std::size_t uploads = 0;
    for (const auto& r : gateway.requests()) {
        EXPECT_TRUE(r.header("Authorization").empty() || r.path == "/api/credits") << r.path;
        EXPECT_EQ(r.head.find("sk-e2e-local-key"), std::string::npos) << r.path;
        uploads += r.path == "/api/creator/assets/";
        if (r.path == "/api/creator/tasks/") {
            EXPECT_NE(r.body.find("\"idempotencyKey\":\"bv5_job_"), std::string::npos);
        }
    }
    EXPECT_EQ(uploads, 2u) << "the primary and the reference";
    ASSERT_EQ(endpoint.count("/v1/images/generations"), 1u);
    const auto generation = endpoint.requests().front();
    EXPECT_EQ(generation.header("Authorization"), "Bearer sk-e2e-local-key");
    EXPECT_NE(generation.body.find(R"("model":"gpt-image-1")"), std::string::npos) << generation.body;
    EXPECT_NE(generation.body.find(R"("size":"1536x1024")"), std::string::npos) << generation.body;

    const fs::path settings = home / "config" / "compute-gateway.json";
    EXPECT_EQ(fs::status(settings).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string text = testing::read_file(settings);
    EXPECT_NE(text.find("\"kavrino_session_token\": \"tok-e2e\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"local_base_url\": \"" + endpoint.url("/v1") + "\""), std::string::npos) << text;
}

}  // namespace
}  // namespace brevonix
