#include "cloud/gateway_task.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/fake_vision_server.h"
#include "support/temp_dir.h"

namespace brevonix::cloud_compute {
namespace {

namespace fs = std::filesystem;
using testing::FakeVisionServer;
using testing::TempDir;
using Reply = FakeVisionServer::Reply;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

TEST(GatewayQuote, PayloadRows) {
    const std::vector<std::string> ids{"a1", "a2"};
    const std::optional<std::string> ratio = "16:9";
    struct Case {
        const char* name;
        std::string capability, model;
        std::vector<std::string> assets;
        std::optional<std::string> mask;
        const char* expected;
    };
    const Case cases[] = {
        {"upscale", "upscale", "m", ids, std::nullopt,
         R"({"delivery":"credits","inputAssets":["a1"],"modelId":"tool-upscale-image","operation":"upscale-image","options":{"audioReferenceAssetIds":[],"count":1,"regions":[],"scale":2},"prompt":"p"})"},
        {"inpaint with a fill tool", "inpaint", "seedream-5-pro", ids, "mk",
         R"({"delivery":"credits","inputAssets":["a1"],"modelId":"tool-image-fill","operation":"local","options":{"audioReferenceAssetIds":[],"count":1,"maskAssetId":"mk","regions":[]},"prompt":"p"})"},
        {"inpaint on the model that paints masks", "inpaint", "gpt-image-2-5", ids, "mk",
         R"({"delivery":"credits","inputAssets":["a1"],"modelId":"gpt-image-2-5","operation":"local","options":{"audioReferenceAssetIds":[],"count":1,"maskAssetId":"mk","ratio":"16:9","regions":[]},"prompt":"p"})"},
        {"inpaint without a mask falls through", "inpaint", "m", ids, std::nullopt,
         R"({"delivery":"credits","inputAssets":["a1","a2"],"modelId":"m","operation":"image-to-image","options":{"audioReferenceAssetIds":[],"count":1,"ratio":"16:9","regions":[]},"prompt":"p"})"},
        {"image to video", "img2vid", "v", ids, std::nullopt,
         R"({"delivery":"credits","inputAssets":["a1"],"modelId":"v","operation":"image-to-video","options":{"audioReferenceAssetIds":[],"count":1,"ratio":"16:9","regions":[]},"prompt":"p"})"},
        {"the free model", "upscale", "flux-2-klein-4b", {}, std::nullopt,
         R"({"delivery":"free","inputAssets":[],"modelId":"flux-2-klein-4b","operation":"text-to-image","options":{"audioReferenceAssetIds":[],"count":1,"ratio":"16:9","regions":[]},"prompt":"p"})"},
        {"style transfer", "style_transfer", "m", ids, std::nullopt,
         R"({"delivery":"credits","inputAssets":["a1","a2"],"modelId":"m","operation":"style","options":{"audioReferenceAssetIds":[],"count":1,"ratio":"16:9","regions":[]},"prompt":"p"})"},
        {"text to image", "Upscale", "m", {}, std::nullopt,
         R"({"delivery":"credits","inputAssets":[],"modelId":"m","operation":"text-to-image","options":{"audioReferenceAssetIds":[],"count":1,"ratio":"16:9","regions":[]},"prompt":"p"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codec::dump_compact(build_kavrino_quote_payload(c.capability, c.model, " p ", ratio, c.assets, c.mask)),
                  c.expected)
            << c.name;

    const auto blank = build_kavrino_quote_payload("img2img", "m", "p", std::string("  "), {}, std::nullopt);
    EXPECT_FALSE(blank["options"].contains("ratio"));
    const auto spaced = build_kavrino_quote_payload("img2img", "m", "p", std::string(" 1:1"), {}, std::nullopt);
    EXPECT_EQ(spaced["options"]["ratio"], " 1:1");
    std::string long_prompt;
    for (int i = 0; i < 4100; ++i) long_prompt += "字";
    const auto cut = build_kavrino_quote_payload("img2img", "m", "  " + long_prompt + "  ", std::nullopt, {}, std::nullopt);
    EXPECT_EQ(cut["prompt"].get<std::string>(), long_prompt.substr(0, 4000 * 3));
}

TEST(GatewayUpload, ContentTypeBySignatureThenName) {
    EXPECT_EQ(upload_content_type(kPng, "x.jpg"), "image/png");
    EXPECT_EQ(upload_content_type("\xFF\xD8\xFF\xE0", "x.png"), "image/jpeg");
    EXPECT_EQ(upload_content_type(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "x"), "image/webp");
    EXPECT_EQ(upload_content_type("text", "x.JPEG"), "image/jpeg");
    EXPECT_EQ(upload_content_type("text", "x.webp"), "image/webp");
    EXPECT_EQ(upload_content_type("text", "noext"), "image/png");
}

// A gateway whose task stays pending for `pending_polls` polls, then succeeds with `outputs`.
struct ScriptedGateway {
    FakeVisionServer server;
    std::atomic<int> uploads{0};
    std::atomic<int> polls{0};
    int pending_polls = 0;
    std::string submit_status = "queued";
    std::string final_status = "success";
    std::string outputs = "[]";

    ScriptedGateway() {
        server.on("/api/creator/assets/", [this](const FakeVisionServer::Request&) {
            return Reply{200, "OK", R"({"code": 0, "data": {"id": "asset-)" + std::to_string(++uploads) + R"("}})"};
        });
        server.on("/api/creator/quotes", [](const auto&) {
            return Reply{200, "OK", R"({"code": 0, "data": {"quoteId": "q-1", "credits": 4}})"};
        });
        server.on("/api/creator/tasks/", [this](const auto&) {
            const std::string out = submit_status == "success" ? outputs : "[]";
            return Reply{200, "OK", R"({"data": {"id": "t-9", "status": ")" + submit_status + R"(", "outputs": )" + out + "}}"};
        });
        server.on("/api/creator/tasks/t-9", [this](const auto&) {
            const bool done = ++polls > pending_polls;
            return Reply{200, "OK",
                         R"({"data": {"id": "t-9", "status": ")" + (done ? final_status : std::string("running")) +
                             R"(", "outputs": )" + (done ? outputs : std::string("[]")) + "}}"};
        });
        server.on("/out/1.png", [](const auto&) {
            Reply r{200, "OK", kPng};
            r.content_type = "image/png; q=1";
            return r;
        });
        server.on("/out/missing.png", [](const auto&) { return Reply{404, "Not Found", "no"}; });
        server.on("/out/bare", [](const auto&) {
            Reply r{200, "OK", kPng};
            r.content_type = "";
            return r;
        });
    }
    ComputeGatewayConfig config(const std::string& token = "tok+1") const {
        ComputeGatewayConfig c;
        c.kavrino_base_url = server.url("//");
        c.kavrino_session_token = token;
        return c;
    }
};

KavrinoTaskOptions fast_options() {
    KavrinoTaskOptions o;
    o.poll_interval = std::chrono::milliseconds(1);
    return o;
}

KavrinoTaskInput task_input(std::vector<fs::path> refs = {}) {
    KavrinoTaskInput in;
    in.idempotency_key = "bv5_job_1";
    in.capability = "img2img";
    in.model_id = "seedream-5-pro";
    in.prompt = "a harbour";
    in.reference_files = std::move(refs);
    return in;
}

TEST(GatewayTask, UploadsFourReferencesQuotesSubmitsPollsAndDownloads) {
    TempDir dir;
    std::vector<fs::path> refs;
    for (int i = 0; i < 5; ++i) {
        refs.push_back(dir / ("ref" + std::to_string(i) + ".jpg"));
        testing::write_file(refs.back(), i == 4 ? "never read" : "\xFF\xD8\xFF" + std::to_string(i));
    }
    fs::remove(refs[4]);  // the fifth is never read: a missing file does no harm
    ScriptedGateway gw;
    gw.pending_polls = 3;
    gw.outputs = R"([{"url": "/out/missing.png"}, {"url": "/out/1.png"}, {"name": "no url"}, {"url": ")" +
                 gw.server.url("/out/bare") + R"("}])";
    const KavrinoTaskResult r = invoke_kavrino_cloud_task(gw.config(), task_input(refs), fast_options());
    EXPECT_EQ(r.remote_task_id, "t-9");
    EXPECT_EQ(r.quoted_credits, 4);
    ASSERT_EQ(r.outputs.size(), 2u);
    EXPECT_EQ(r.outputs[0].bytes, kPng);
    EXPECT_EQ(r.outputs[0].mime_type, "image/png; q=1");
    EXPECT_EQ(r.outputs[1].mime_type, "image/png");
    EXPECT_EQ(gw.polls.load(), 4);

    const auto requests = gw.server.requests();
    std::vector<std::string> uploaded;
    for (const auto& q : requests)
        if (q.path == "/api/creator/assets/") {
            uploaded.push_back(q.body);
            EXPECT_EQ(q.header("Content-Type"), "image/jpeg");
            EXPECT_EQ(q.header("Origin"), gw.server.url(""));
            EXPECT_EQ(q.header("Cookie"), "__Secure-better-auth.session_token=tok%2B1");
        }
    EXPECT_EQ(uploaded, (std::vector<std::string>{"\xFF\xD8\xFF" "0", "\xFF\xD8\xFF" "1", "\xFF\xD8\xFF" "2", "\xFF\xD8\xFF" "3"}));
    for (const auto& q : requests) {
        if (q.path == "/api/creator/quotes") {
            const auto body = codec::parse_text(q.body, nullptr);
            EXPECT_EQ(body["inputAssets"], codec::ojson::parse(R"(["asset-1","asset-2","asset-3","asset-4"])"));
            EXPECT_EQ(body["operation"], "image-to-image");
        }
        if (q.path == "/api/creator/tasks/") {
            EXPECT_EQ(q.body, R"({"idempotencyKey":"bv5_job_1","quoteId":"q-1"})");
        }
        if (q.path == "/api/creator/tasks/t-9") {
            EXPECT_FALSE(q.has_header("Origin"));
        }
        if (q.path == "/out/1.png") {
            EXPECT_EQ(q.header("Cookie"), "__Secure-better-auth.session_token=tok%2B1");
        }
    }
}

TEST(GatewayTask, PollingLimits) {
    struct Case {
        const char* name;
        std::string submit_status;
        int pending_polls;
        std::string final_status;
        int expected_polls;
        const char* error;  // none: succeeds
    };
    const Case cases[] = {
        {"done at submission", "success", 0, "success", 0, nullptr},
        {"done on the 40th poll", "queued", 39, "success", 40, nullptr},
        {"given up after 40", "queued", 40, "success", 40,
         "云端任务 t-9 仍在排队/处理中，已记入本地对账队列，可稍后点击「同步未签收成片」拉回"},
        {"failed", "queued", 2, "failed", 3, "Kavrino 云端算力任务终止 (failed)，冻结积分已按网关机制退回"},
        {"letter case is not final", "queued", 0, "Failed", 40,
         "云端任务 t-9 仍在排队/处理中，已记入本地对账队列，可稍后点击「同步未签收成片」拉回"},
    };
    for (const Case& c : cases) {
        ScriptedGateway gw;
        gw.submit_status = c.submit_status;
        gw.pending_polls = c.pending_polls;
        gw.final_status = c.final_status;
        gw.outputs = R"([{"url": "/out/1.png"}])";
        try {
            const KavrinoTaskResult r = invoke_kavrino_cloud_task(gw.config(), task_input(), fast_options());
            EXPECT_EQ(c.error, nullptr) << c.name;
            EXPECT_EQ(r.outputs.size(), 1u) << c.name;
        } catch (const KavrinoTaskError& e) {
            ASSERT_NE(c.error, nullptr) << c.name << ": " << e.what();
            EXPECT_EQ(std::string(e.what()), c.error) << c.name;
            EXPECT_EQ(e.remote_task_id(), "t-9") << c.name;
        }
        EXPECT_EQ(gw.polls.load(), c.expected_polls) << c.name;
    }
}

TEST(GatewayTask, QuotedCredits) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {R"({"quoteId": "q", "credits": "5", "costCredits": 7})", 0},
        {R"({"data": {"id": "q", "costCredits": 5}})", 5},
        {R"({"quoteId": "q", "credits": 2.5})", 0},
    };
    for (const auto& [answer, credits] : cases) {
        ScriptedGateway gw;
        gw.submit_status = "success";
        gw.outputs = R"([{"url": "/out/1.png"}])";
        gw.server.on("/api/creator/quotes", [answer = std::string(answer)](const auto&) { return Reply{200, "OK", answer}; });
        EXPECT_EQ(invoke_kavrino_cloud_task(gw.config(), task_input(), fast_options()).quoted_credits, credits) << answer;
    }
}

TEST(GatewayTask, FailuresBeforeTheTask) {
    struct Case {
        const char* name;
        std::function<void(ScriptedGateway&)> script;
        std::string token;
        const char* error;
    };
    const Case cases[] = {
        {"no session", [](ScriptedGateway&) {}, "   ",
         "尚未连接 Kavrino 官方算力账户，请在右上角「算力与积分中心」填入会话令牌或先使用 0 积分浏览器副驾"},
        {"quote status",
         [](ScriptedGateway& g) { g.server.on("/api/creator/quotes", [](const auto&) { return Reply{402, "Payment", "余额不足"}; }); },
         "t", "Kavrino 报价接口返回 HTTP 402: 余额不足"},
        {"quote rejected",
         [](ScriptedGateway& g) {
             g.server.on("/api/creator/quotes", [](const auto&) { return Reply{200, "OK", R"({"code": 3})"}; });
         },
         "t", "Kavrino 报价失败: Quote rejected"},
        {"quote without id",
         [](ScriptedGateway& g) {
             g.server.on("/api/creator/quotes", [](const auto&) { return Reply{200, "OK", R"({"code": "1", "id": 5})"}; });
         },
         "t", "Kavrino 报价未返回 quoteId"},
        {"submission without id",
         [](ScriptedGateway& g) {
             g.server.on("/api/creator/tasks/", [](const auto&) { return Reply{200, "OK", R"({"status": "queued"})"}; });
         },
         "t", "Kavrino 未返回任务 ID"},
        {"nothing downloadable",
         [](ScriptedGateway& g) {
             g.submit_status = "success";
             g.outputs = R"([{"url": "/out/missing.png"}])";
         },
         "t", "Kavrino 任务成功但未下载到可落盘产物"},
    };
    for (const Case& c : cases) {
        ScriptedGateway gw;
        c.script(gw);
        try {
            (void)invoke_kavrino_cloud_task(gw.config(c.token), task_input(), fast_options());
            ADD_FAILURE() << c.name << " succeeded";
        } catch (const KavrinoTaskError& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.name;
        }
        if (std::string(c.name) == "no session") {
            EXPECT_TRUE(gw.server.requests().empty());
        }
    }
}

TEST(GatewayTask, UploadFailures) {
    TempDir dir;
    testing::write_file(dir / "ref.png", kPng);
    ScriptedGateway gw;
    gw.server.on("/api/creator/assets/", [](const auto&) { return Reply{413, "Too Large", std::string(300, 'x')}; });
    try {
        (void)invoke_kavrino_cloud_task(gw.config(), task_input({dir / "ref.png"}), fast_options());
        FAIL();
    } catch (const KavrinoTaskError& e) {
        EXPECT_EQ(std::string(e.what()), "Kavrino 参考图上传失败 (HTTP 413): " + std::string(200, 'x'));
    }
    try {
        (void)invoke_kavrino_cloud_task(gw.config(), task_input({dir / "absent.png"}), fast_options());
        FAIL();
    } catch (const KavrinoTaskError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("读取待上传参考图失败: ")) << e.what();
    }
    gw.server.on("/api/creator/assets/", [](const auto&) { return Reply{200, "OK", R"({"code": 9, "message": "坏图"})"}; });
    try {
        (void)invoke_kavrino_cloud_task(gw.config(), task_input({dir / "ref.png"}), fast_options());
        FAIL();
    } catch (const KavrinoTaskError& e) {
        EXPECT_EQ(std::string(e.what()), "Kavrino 参考图上传被拒绝: 坏图");
    }
}

// An output on another host, or one the gateway redirects there, is an outside link: it goes
// to the guarded downloader, never with the session.
TEST(GatewayTask, OutputsElsewhereGoWithoutTheSession) {
    ScriptedGateway gw;
    FakeVisionServer cdn;
    cdn.on("/file.png", [](const auto&) { return Reply{200, "OK", kPng}; });
    gw.server.on("/out/moved.png", [&cdn](const auto&) {
        Reply r{302, "Found", ""};
        r.extra_headers = "Location: " + cdn.url("/file.png") + "\r\n";
        return r;
    });
    gw.submit_status = "success";
    gw.outputs = R"([{"url": "/out/moved.png"}, {"url": ")" + cdn.url("/file.png") + R"("}])";
    std::vector<std::string> handed;
    KavrinoTaskOptions options = fast_options();
    options.fetch_outside = [&](const std::string& url) {
        handed.push_back(url);
        OutsideFetchResult r;
        r.outcome = OutsideFetchResult::Outcome::kStored;
        r.output = GeneratedImage{"outside", "image/webp"};
        return r;
    };
    // The address differs in its text only: the same origin as the gateway.
    const KavrinoTaskResult r = invoke_kavrino_cloud_task(gw.config(), task_input(), options);
    ASSERT_EQ(r.outputs.size(), 2u);
    EXPECT_EQ(handed, (std::vector<std::string>{cdn.url("/file.png"), cdn.url("/file.png")}));
    EXPECT_EQ(cdn.count("/file.png"), 0u) << "the test's downloader stood in for the guard";

    options.fetch_outside = {};
    gw.outputs = R"([{"url": ")" + cdn.url("/file.png") + R"("}])";
    EXPECT_THROW((void)invoke_kavrino_cloud_task(gw.config(), task_input(), options), KavrinoTaskError);
}

}  // namespace
}  // namespace brevonix::cloud_compute

namespace brevonix::cloud_compute {
namespace {

// A redirect within the gateway's origin keeps the credentials; one to another origin drops them.
TEST(GatewayClientRedirects, CredentialsStayOnTheirOrigin) {
    FakeVisionServer home, other;
    other.on("/landing", [](const auto&) { return Reply{200, "OK", "{}"}; });
    home.on("/same", [&home](const auto&) { return Reply{302, "Found", "", {}, "", "Location: " + home.url("/moved") + "\r\n"}; });
    home.on("/moved", [](const auto&) { return Reply{200, "OK", "{}"}; });
    home.on("/away", [&other](const auto&) { return Reply{307, "Moved", "", {}, "", "Location: " + other.url("/landing") + "\r\n"}; });
    const GatewayClient client = build_http_client(5);
    for (const char* path : {"/same", "/away"}) {
        http_client::Request r = client.request("GET", home.url(path));
        r.headers = {"Cookie: sid=1", "Authorization: Bearer k", "Origin: x", "Accept: */*"};
        EXPECT_EQ(client.send(std::move(r)).head.status, 200) << path;
    }
    const auto requests = home.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, "/moved");
    EXPECT_EQ(requests[1].header("Cookie"), "sid=1");
    ASSERT_EQ(other.requests().size(), 1u);
    const auto landed = other.requests().front();
    EXPECT_FALSE(landed.has_header("Cookie"));
    EXPECT_FALSE(landed.has_header("Authorization"));
    EXPECT_FALSE(landed.has_header("Origin"));
    EXPECT_EQ(landed.header("Accept"), "*/*");
}

}  // namespace
}  // namespace brevonix::cloud_compute
