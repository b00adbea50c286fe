#include "cloud/gateway_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "cloud/gateway_client.h"
#include "common/errors.h"
#include "support/temp_dir.h"

namespace brevonix::cloud_compute {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(GatewaySettings, NoFileGivesDefaultsAndCreatesNothing) {
    TempDir dir;
    const ComputeGatewayConfigView v = compute_gateway_view(load_compute_gateway_config(dir.path()));
    EXPECT_EQ(v.default_channel, "browser_copilot");
    EXPECT_FALSE(v.local_model_enabled);
    EXPECT_EQ(v.local_model_kind, "openai_compat");
    EXPECT_EQ(v.local_base_url, "https://api.openai.com/v1");
    EXPECT_EQ(v.local_model_name, "gpt-image-1");
    EXPECT_FALSE(v.has_local_api_key);
    EXPECT_EQ(v.local_api_key_masked, "");
    EXPECT_EQ(v.kavrino_base_url, default_kavrino_base());
    EXPECT_FALSE(v.kavrino_connected);
    EXPECT_EQ(v.kavrino_token_masked, "");
    EXPECT_EQ(v.kavrino_cookie_name, "__Secure-better-auth.session_token");
    EXPECT_FALSE(v.kavrino_account_label);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(GatewaySettings, AnUnreadableFileReadsAsDefaultsAndIsMovedAsideByTheNextUpdate) {
    TempDir dir;
    const fs::path file = dir / "compute-gateway.json";
    ComputeGatewayConfig key_only;
    key_only.local_api_key = "sk-kept";
    struct Case {
        const char* text;
        ComputeGatewayConfig expected;
    };
    const Case cases[] = {
        {R"({"local_api_key": "sk-kept", "theme": "dark"})", key_only},
        {R"({"local_api_key": null, "local_model_enabled": true})", {}},
        {R"({"local_model_enabled": "yes"})", {}},
        {R"({"local_api_key": "a", "local_api_key": "b"})", {}},
        {R"({"default_channel": )", {}},
    };
    for (const Case& c : cases) {
        testing::write_file(file, c.text);
        EXPECT_EQ(load_compute_gateway_config(dir.path()), c.expected) << c.text;
    }

    ComputeGatewayConfigPatch patch;
    patch.local_model_name = "flux";
    (void)update_compute_gateway_config(dir.path(), patch);
    int aside = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with("compute-gateway.json.rejected-")) {
            ++aside;
            EXPECT_EQ(testing::read_file(e.path()), R"({"default_channel": )");
        }
    EXPECT_EQ(aside, 1);
    EXPECT_EQ(load_compute_gateway_config(dir.path()).local_model_name, "flux");
}

TEST(GatewaySettings, PatchRules) {
    ComputeGatewayConfig stored;
    stored.local_api_key = "sk-old";
    stored.kavrino_session_token = "tok-old";
    stored.kavrino_account_label = "me@example.com";
    struct Case {
        const char* name;
        const char* patch;
        std::function<void(ComputeGatewayConfig&)> expect;
    };
    const Case cases[] = {
        {"address trimmed, trailing slashes gone", R"({"local_base_url": "  http://127.0.0.1:8080/v1// "})",
         [](auto& c) { c.local_base_url = "http://127.0.0.1:8080/v1"; }},
        {"only slashes leave an empty address", R"({"kavrino_base_url": "//"})", [](auto& c) { c.kavrino_base_url = ""; }},
        {"only spaces change nothing", R"({"local_base_url": "   ", "default_channel": " "})", [](auto&) {}},
        {"a blank key keeps the stored one", R"({"local_api_key": "  "})", [](auto&) {}},
        {"a key is stored trimmed", R"({"local_api_key": " sk-new "})", [](auto& c) { c.local_api_key = "sk-new"; }},
        {"clearing wins over a new key", R"({"local_api_key": "sk-new", "clear_local_api_key": true})",
         [](auto& c) { c.local_api_key = ""; }},
        {"false flags count", R"({"local_model_enabled": false, "clear_local_api_key": false})", [](auto&) {}},
        {"clearing the token drops the label, keeps name and address", R"({"clear_kavrino_token": true})",
         [](auto& c) {
             c.kavrino_session_token = "";
             c.kavrino_account_label.reset();
         }},
        {"a label after the clear is kept", R"({"clear_kavrino_token": true, "kavrino_account_label": " new "})",
         [](auto& c) {
             c.kavrino_session_token = "";
             c.kavrino_account_label = "new";
         }},
        {"a label of spaces removes it", R"({"kavrino_account_label": "  "})", [](auto& c) { c.kavrino_account_label.reset(); }},
        {"the session's own cookie name wins",
         R"({"kavrino_session_token": "{\"data\":{\"sessionToken\":\"tk1\",\"cookie_name\":\"__Host-s\"}}",
             "kavrino_cookie_name": "other"})",
         [](auto& c) {
             c.kavrino_session_token = "tk1";
             c.kavrino_cookie_name = "__Host-s";
         }},
        {"a bare token with a name stores both", R"({"kavrino_session_token": "tk2", "kavrino_cookie_name": " sid "})",
         [](auto& c) {
             c.kavrino_session_token = "tk2";
             c.kavrino_cookie_name = "sid";
         }},
    };
    for (const Case& c : cases) {
        ComputeGatewayConfig expected = stored;
        c.expect(expected);
        const auto patch = codec::parse<ComputeGatewayConfigPatch>(c.patch);
        EXPECT_EQ(apply_compute_gateway_patch(stored, patch), expected) << c.name;
    }
}

TEST(GatewaySettings, UpdateWritesOwnerOnlyAndAnswersTheMaskedView) {
    TempDir dir;
    ComputeGatewayConfigPatch patch;
    patch.local_api_key = "sk-123456789";
    patch.kavrino_session_token = "Cookie: \"abcdefgh\"";
    const ComputeGatewayConfigView v = update_compute_gateway_config(dir.path(), patch);
    EXPECT_TRUE(v.has_local_api_key);
    EXPECT_EQ(v.local_api_key_masked, "sk-1••••6789");
    EXPECT_TRUE(v.kavrino_connected);
    EXPECT_EQ(v.kavrino_token_masked, "••••••");
    const fs::path file = dir / "compute-gateway.json";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = testing::read_file(file);
    EXPECT_TRUE(text.starts_with("{\n  \"default_channel\": \"browser_copilot\",\n  \"local_model_enabled\": false,")) << text;
    EXPECT_TRUE(text.ends_with("\"kavrino_account_label\": null\n}")) << text;
    EXPECT_EQ(load_compute_gateway_config(dir.path()).kavrino_session_token, "abcdefgh");
}

TEST(GatewaySettings, ConcurrentUpdatesKeepEveryChange) {
    TempDir dir;
    std::vector<std::thread> writers;
    for (int i = 0; i < 2; ++i)
        writers.emplace_back([&, i] {
            for (int n = 0; n < 20; ++n) {
                ComputeGatewayConfigPatch patch;
                if (i == 0)
                    patch.local_model_name = "model-" + std::to_string(n);
                else
                    patch.kavrino_account_label = "label-" + std::to_string(n);
                (void)update_compute_gateway_config(dir.path(), patch);
            }
        });
    for (auto& t : writers) t.join();
    const ComputeGatewayConfig c = load_compute_gateway_config(dir.path());
    EXPECT_EQ(c.local_model_name, "model-19");
    EXPECT_EQ(c.kavrino_account_label, "label-19");
}

TEST(GatewaySettings, UnwritableFolderFailsWithTheSaveMessage) {
    TempDir dir;
    testing::write_file(dir / "not-a-folder", "x");
    try {
        (void)update_compute_gateway_config(dir / "not-a-folder", {});
        FAIL() << "the update succeeded";
    } catch (const AppError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("保存算力网关配置失败: ")) << e.what();
    }
}

TEST(GatewaySecrets, Masking) {
    struct Case {
        const char* secret;
        const char* masked;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"12345678", "••••••"},
        {"  12345678  ", "••••••"},
        {"123456789", "1234••••6789"},
        {"一二三四五六七八九十百千", "一二三四••••九十百千"},
    };
    for (const Case& c : cases) EXPECT_EQ(mask_secret(c.secret), c.masked) << c.secret;
}

TEST(GatewaySession, PastedTextNormalisation) {
    struct Case {
        const char* text;
        SessionInput expected;
    };
    const Case cases[] = {
        {"  ", {"", std::nullopt}},
        {R"({"data": {"sessionToken": " tk ", "cookie_name": "__Secure-x"}})", {"tk", "__Secure-x"}},
        {R"({"token": "t1", "session_token": "t2"})", {"t1", std::nullopt}},
        {R"({"token": 5, "session_token": "t2"})", {R"({"token": 5, "session_token": "t2"})", std::nullopt}},
        {"__Secure-better-auth.session_token=abc.def; Path=/; HttpOnly", {"abc.def", "__Secure-better-auth.session_token"}},
        {"Cookie: \"rawtoken\"", {"rawtoken", std::nullopt}},
        {"cookie: '__Host-sid=v1'", {"v1", "__Host-sid"}},
        {"theme=dark; __Secure-better-auth.session_token=abc", {"theme=dark; __Secure-better-auth.session_token=abc", std::nullopt}},
        {"abc+def==", {"abc+def==", std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_kavrino_session_input(c.text), c.expected) << c.text;
}

TEST(GatewaySession, CookieVariants) {
    struct Case {
        const char* token;
        const char* cookie_name;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", "", {}},
        {"  ", "", {}},
        {"plain", "__Secure-better-auth.session_token",
         {"__Secure-better-auth.session_token=plain", "better-auth.session_token=plain"}},
        {"a+b=", "__Secure-better-auth.session_token",
         {"__Secure-better-auth.session_token=a%2Bb%3D", "__Secure-better-auth.session_token=a+b=",
          "better-auth.session_token=a%2Bb%3D"}},
        {"a%2fb+c", "__Secure-s", {"__Secure-s=a%2fb+c", "s=a%2fb+c"}},
        {"x y/z", "sid", {"sid=x%20y%2Fz", "sid=x y/z"}},
        {"plain", "   ", {"__Secure-better-auth.session_token=plain", "better-auth.session_token=plain"}},
        {"__Host-own=v", "ignored", {"__Host-own=v"}},
        {"t", "__Secure-", {"__Secure-=t", "=t"}},
    };
    for (const Case& c : cases) {
        ComputeGatewayConfig config;
        config.kavrino_session_token = c.token;
        config.kavrino_cookie_name = c.cookie_name;
        EXPECT_EQ(kavrino_auth_cookie_variants(config), c.expected) << c.token << " / " << c.cookie_name;
    }
}

}  // namespace
}  // namespace brevonix::cloud_compute
