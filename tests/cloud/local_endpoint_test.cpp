#include "cloud/local_endpoint.h"

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "support/fake_vision_server.h"

namespace brevonix::cloud_compute {
namespace {

using testing::FakeVisionServer;
using Reply = FakeVisionServer::Reply;

const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "local-pixels";

ComputeGatewayConfig endpoint_at(const FakeVisionServer& server, const std::string& key = {}) {
    ComputeGatewayConfig c;
    c.local_base_url = server.url("/v1//");
    c.local_api_key = key;
    c.local_model_name = "configured-model";
    return c;
}

TEST(LocalEndpoint, SizeByRatio) {
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"4:3", "1536x1024"}, {"16:9", "1536x1024"}, {"21:9", "1536x1024"}, {"3:4", "1024x1536"},
        {"9:16", "1024x1536"}, {"1:1", "1024x1024"},  {"2:3", "1024x1024"},  {" 16:9", "1024x1024"},
        {std::nullopt, "1024x1024"},
    };
    for (const auto& [ratio, size] : cases) EXPECT_EQ(local_image_size(ratio), size) << ratio.value_or("none");
}

TEST(LocalEndpoint, RequestBodyAndAuthorization) {
    FakeVisionServer server;
    server.on("/v1/images/generations", [](const auto&) {
        return Reply{200, "OK",
                     R"({"data": [{"b64_json": ")" + encoding::base64_encode(kPngBytes) +
                         R"(", "url": "http://127.0.0.1:1/never", "revised_prompt": "a better harbour"}, {"b64_json": "AAAA"}]})"};
    });
    const LocalImageResult r = invoke_local_openai_compat(endpoint_at(server, "  sk-local  "), "   ", "a harbour", "16:9");
    EXPECT_EQ(r.image.bytes, kPngBytes);
    EXPECT_EQ(r.image.mime_type, "image/png");
    EXPECT_EQ(r.revised_prompt, "a better harbour");
    ASSERT_EQ(server.requests().size(), 1u);
    const auto q = server.requests()[0];
    EXPECT_EQ(q.body, R"({"model":"configured-model","n":1,"prompt":"a harbour","response_format":"b64_json","size":"1536x1024"})");
    EXPECT_EQ(q.header("Authorization"), "Bearer sk-local");
    EXPECT_EQ(q.header("User-Agent"), "BrevonixDesktop/5.1");

    (void)invoke_local_openai_compat(endpoint_at(server, "   "), " m ", "p", std::nullopt);
    const auto second = server.requests().back();
    EXPECT_FALSE(second.has_header("Authorization"));
    EXPECT_TRUE(second.body.starts_with(R"({"model":" m ",)")) << second.body;
}

TEST(LocalEndpoint, ImageByAddressOnTheEndpointMustBeAnImage) {
    FakeVisionServer server;
    server.on("/v1/images/generations", [&server](const auto&) {
        return Reply{200, "OK", R"({"data": [{"url": ")" + server.url("/files/out.png") + R"("}]})"};
    });
    server.on("/files/out.png", [](const auto&) {
        Reply r{200, "OK", kPngBytes};
        r.content_type = "image/png";
        return r;
    });
    const LocalImageResult r = invoke_local_openai_compat(endpoint_at(server, "sk"), "m", "p", std::nullopt);
    EXPECT_EQ(r.image.bytes, kPngBytes);
    EXPECT_FALSE(server.requests().back().has_header("Authorization")) << "the key goes to the generation request only";

    server.on("/files/out.png", [](const auto&) {
        Reply r{404, "Not Found", "<html>missing</html>"};
        r.content_type = "text/html";
        return r;
    });
    EXPECT_THROW((void)invoke_local_openai_compat(endpoint_at(server), "m", "p", std::nullopt), AppError);
    server.on("/files/out.png", [](const auto&) { return Reply{200, "OK", "<html>sign in first</html>"}; });
    EXPECT_THROW((void)invoke_local_openai_compat(endpoint_at(server), "m", "p", std::nullopt), AppError);
}

TEST(LocalEndpoint, Failures) {
    FakeVisionServer server;
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;
    };
    const Case cases[] = {
        {"error status", Reply{500, "Oops", std::string(300, 'e')}, "本地/BYOK 模型返回 HTTP 500: " + std::string(240, 'e')},
        {"no images", Reply{200, "OK", R"({"data": []})"}, "模型未返回任何图像数据"},
        {"neither field", Reply{200, "OK", R"({"data": [{"revised_prompt": "x"}]})"}, "模型响应中缺少 b64_json 或 url 字段"},
    };
    for (const Case& c : cases) {
        server.on("/v1/images/generations", [&c](const auto&) { return c.reply; });
        try {
            (void)invoke_local_openai_compat(endpoint_at(server), "m", "p", std::nullopt);
            ADD_FAILURE() << c.name;
        } catch (const AppError& e) {
            EXPECT_EQ(std::string(e.what()), c.expected) << c.name;
        }
    }
    server.on("/v1/images/generations", [](const auto&) { return Reply{200, "OK", "not json"}; });
    try {
        (void)invoke_local_openai_compat(endpoint_at(server), "m", "p", std::nullopt);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("解析模型返回 JSON 失败: ")) << e.what();
    }
    server.on("/v1/images/generations", [](const auto&) { return Reply{200, "OK", R"({"data": [{"b64_json": "abc"}]})"}; });
    try {
        (void)invoke_local_openai_compat(endpoint_at(server), "m", "p", std::nullopt);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("解码返回图像失败: ")) << e.what();
    }

    ComputeGatewayConfig off;
    off.local_base_url = "  ";
    try {
        (void)invoke_local_openai_compat(off, "m", "p", std::nullopt);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "请先在「算力与模型配置」启用并填写本地/BYOK 图像模型地址");
    }
    off.local_model_enabled = true;
    try {
        (void)invoke_local_openai_compat(off, "m", "p", std::nullopt);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("调用本地/BYOK 模型失败: ")) << e.what();
    }
}

}  // namespace
}  // namespace brevonix::cloud_compute
