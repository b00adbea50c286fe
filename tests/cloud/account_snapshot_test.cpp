#include "cloud/account_snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cloud/gateway_config.h"
#include "common/errors.h"
#include "support/fake_vision_server.h"
#include "support/temp_dir.h"

namespace brevonix::cloud_compute {
namespace {

using testing::FakeVisionServer;
using testing::TempDir;
using Reply = FakeVisionServer::Reply;

void point_at(const TempDir& dir, const FakeVisionServer& gateway, const std::string& token) {
    ComputeGatewayConfigPatch patch;
    patch.kavrino_base_url = gateway.url("/");
    if (!token.empty()) patch.kavrino_session_token = token;
    (void)update_compute_gateway_config(dir.path(), patch);
}

TEST(GatewaySnapshot, WithoutASessionOnlyTheCatalogueIsAsked) {
    TempDir dir;
    FakeVisionServer gateway;
    gateway.on("/api/creator/models", [](const auto&) { return Reply{200, "OK", R"({"data": {"models": []}})"}; });
    point_at(dir, gateway, "");
    const KavrinoAccountSnapshot snap = fetch_kavrino_account_snapshot(dir.path());
    EXPECT_FALSE(snap.connected);
    EXPECT_EQ(snap.base_url, gateway.url(""));
    EXPECT_EQ(snap.models, fallback_kavrino_models());
    EXPECT_EQ(snap.models.size(), 6u);
    EXPECT_FALSE(snap.status_note);
    ASSERT_EQ(gateway.requests().size(), 1u);
    EXPECT_FALSE(gateway.requests()[0].has_header("Cookie"));
    EXPECT_EQ(gateway.requests()[0].header("User-Agent"), "BrevonixDesktop/5.1");
}

TEST(GatewaySnapshot, UnreachableGatewayNotesItAndKeepsTheBuiltIns) {
    TempDir dir;
    std::uint16_t port = 0;
    {
        FakeVisionServer gone;
        port = gone.port();
    }
    ComputeGatewayConfigPatch patch;
    patch.kavrino_base_url = "http://127.0.0.1:" + std::to_string(port);
    (void)update_compute_gateway_config(dir.path(), patch);
    const KavrinoAccountSnapshot snap = fetch_kavrino_account_snapshot(dir.path());
    EXPECT_EQ(snap.status_note, "暂未连通 " + default_kavrino_host() + " 实时模型目录，已加载内置推荐列表");
    EXPECT_EQ(snap.models, fallback_kavrino_models());
}

TEST(GatewaySnapshot, LiveModelEntries) {
    const auto body = codec::parse_text(R"({"models": [
        {"id": "m1", "brand": "KAVRINO", "costCredits": 3, "supportsReference": false},
        {"id": "m2", "label": "Two", "brand": "BFL", "mediaType": "video", "costCredits": "3", "credits": 2, "maxReferences": 2},
        {"id": "gpt-image-2-5-hd", "name": 7, "baseCredits": -1, "maxReferences": 0, "available": false},
        {"name": "no id"}, "not an object"]})",
                                        nullptr);
    const auto models = parse_kavrino_models_response(body);
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(models[0].name, "m1");
    EXPECT_EQ(models[0].provider_label, "Kavrino");
    EXPECT_EQ(models[0].media_type, "image");
    EXPECT_EQ(models[0].credits_estimate, 3u);
    EXPECT_FALSE(models[0].supports_refs);
    EXPECT_EQ(models[1].name, "Two");
    EXPECT_EQ(models[1].provider_label, "Kavrino · BFL");
    EXPECT_EQ(models[1].media_type, "video");
    EXPECT_EQ(models[1].credits_estimate, 10u) << "a text costCredits decides, even with credits present";
    EXPECT_TRUE(models[1].supports_refs);
    EXPECT_EQ(models[2].name, "gpt-image-2-5-hd");
    EXPECT_EQ(models[2].credits_estimate, 10u);
    EXPECT_FALSE(models[2].supports_refs);
    EXPECT_TRUE(models[2].supports_mask);
    EXPECT_FALSE(models[2].available);
}

TEST(GatewaySnapshot, CreditAnswers) {
    struct Case {
        const char* body;
        std::optional<std::int64_t> balance;  // none: rejected
        std::size_t history = 0;
    };
    std::string fifty = R"({"balance": 1, "history": [)";
    for (int i = 0; i < 50; ++i) fifty += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i) + "}";
    fifty += "]}";
    const Case cases[] = {
        {R"({"code": 401})", std::nullopt},
        {R"({"code": 0, "data": {"balance": 35, "history": [{"a": 1}]}})", 35, 1},
        {R"({"code": "7", "balance": {"available": 120, "remaining": 80}})", 120},
        {R"({"balance": {"remaining": 80}})", 80},
        {R"({"balance": 2.5})", 0},
        {R"({"data": {}})", 0},
        {fifty.c_str(), 1, 20},
    };
    for (const Case& c : cases) {
        const auto body = codec::parse_text(c.body, nullptr);
        if (!c.balance) {
            EXPECT_THROW((void)parse_kavrino_credits_response(body), AppError) << c.body;
            continue;
        }
        const KavrinoCredits credits = parse_kavrino_credits_response(body);
        EXPECT_EQ(credits.balance, *c.balance) << c.body;
        EXPECT_EQ(credits.history.size(), c.history) << c.body;
    }
}

TEST(GatewaySnapshot, TheSecondCookieValueConnectsWithTheBearerHeader) {
    TempDir dir;
    FakeVisionServer gateway;
    gateway.on("/api/creator/models", [](const auto&) {
        return Reply{200, "OK", R"({"models": [{"id": "live-1", "name": "Live", "costCredits": 5}]})"};
    });
    gateway.on("/api/credits", [](const FakeVisionServer::Request& r) {
        if (!r.has_header("Authorization")) return Reply{401, "Unauthorized", "{}"};
        return Reply{200, "OK", R"({"code": 0, "data": {"balance": 35, "history": [{"delta": -4}]}})"};
    });
    point_at(dir, gateway, "tok-1");
    const KavrinoAccountSnapshot snap = fetch_kavrino_account_snapshot(dir.path());
    EXPECT_TRUE(snap.connected);
    EXPECT_EQ(snap.balance, 35);
    ASSERT_EQ(snap.recent_history.size(), 1u);
    EXPECT_FALSE(snap.status_note);
    ASSERT_EQ(snap.models.size(), 1u);
    EXPECT_EQ(snap.models[0].id, "live-1");
    const auto requests = gateway.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].header("Cookie"), "__Secure-better-auth.session_token=tok-1");
    EXPECT_EQ(requests[1].header("Origin"), gateway.url(""));
    EXPECT_FALSE(requests[1].has_header("Authorization"));
    EXPECT_EQ(requests[2].header("Cookie"), "better-auth.session_token=tok-1");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer tok-1");
}

TEST(GatewaySnapshot, RejectionsBecomeTheNote) {
    TempDir dir;
    FakeVisionServer gateway;
    gateway.on("/api/creator/models", [](const auto&) { return Reply{500, "Oops", "down"}; });
    gateway.on("/api/credits", [](const auto&) { return Reply{200, "OK", R"({"code": 401, "message": "expired"})"}; });
    point_at(dir, gateway, "tok-1");
    const KavrinoAccountSnapshot snap = fetch_kavrino_account_snapshot(dir.path());
    EXPECT_FALSE(snap.connected);
    EXPECT_EQ(snap.balance, 0);
    EXPECT_EQ(snap.models, fallback_kavrino_models());
    EXPECT_EQ(snap.status_note, "Kavrino 账户鉴权未通过 (expired)，请确认浏览器已登录 " + default_kavrino_host() +
                                    " 后重新复制 /api/auth/token 页面全部内容");
    EXPECT_EQ(gateway.count("/api/credits"), 2u);
}

TEST(GatewaySnapshot, ACreditRequestWithoutAnswerStopsTheAttempts) {
    TempDir dir;
    FakeVisionServer gateway;
    gateway.on("/api/creator/models", [](const auto&) { return Reply{200, "OK", "{}"}; });
    gateway.on("/api/credits", [](const auto&) {
        Reply r{200, "OK", "{}"};
        r.delay = std::chrono::milliseconds(3'000);
        return r;
    });
    point_at(dir, gateway, "tok-1");
    const KavrinoAccountSnapshot snap = fetch_kavrino_account_snapshot(dir.path(), 1);
    ASSERT_TRUE(snap.status_note);
    EXPECT_TRUE(snap.status_note->starts_with("查询 Kavrino 积分余额失败: ")) << *snap.status_note;
    EXPECT_EQ(gateway.count("/api/credits"), 1u);
}

TEST(GatewaySnapshot, ARaisedCancelEndsTheRequestsAtOnce) {
    TempDir dir;
    FakeVisionServer gateway;
    gateway.on("/api/creator/models", [](const auto&) {
        Reply r{200, "OK", "{}"};
        r.delay = std::chrono::milliseconds(8'000);
        return r;
    });
    point_at(dir, gateway, "tok-1");
    std::atomic<bool> cancel{false};
    std::thread raise([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    const KavrinoAccountSnapshot snap = fetch_kavrino_account_snapshot(dir.path(), 12, &cancel);
    raise.join();
    // Without the flag the catalogue alone would have waited its 8 s and the credits after it.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
    EXPECT_EQ(snap.models, fallback_kavrino_models());
}

}  // namespace
}  // namespace brevonix::cloud_compute
