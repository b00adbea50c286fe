// The account: the summary read from a scripted account service on 127.0.0.1, the session
// cookie of e-mail sign-in and sign-up, local validation, and the local sign-out.
#include "services/account.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_table.h"
#include "cloud/gateway_config.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "services/commands.h"
#include "support/fake_shell.h"
#include "support/fake_vision_server.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace brevonix::account {
namespace {

namespace fs = std::filesystem;
using cloud_compute::ComputeGatewayConfigPatch;
using testing::FakeVisionServer;
using Reply = FakeVisionServer::Reply;

constexpr const char* kProfile = R"({"code": 0, "data": {"user": {"id": "u1", "name": "Lin", "email": "lin@example.com"}, "credits": 12}})";

void configure(const fs::path& dir, const std::string& base, const std::string& token = {},
               const std::string& cookie_name = {}) {
    ComputeGatewayConfigPatch patch;
    patch.kavrino_base_url = base;
    if (!token.empty()) patch.kavrino_session_token = token;
    if (!cookie_name.empty()) patch.kavrino_cookie_name = cookie_name;
    (void)cloud_compute::update_compute_gateway_config(dir, patch);
}

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// --- Summary --------------------------------------------------------------------------------

TEST(AccountSummary, WithoutASessionNothingIsAsked) {
    testing::TempDir dir;
    FakeVisionServer service;
    configure(dir.path(), service.url("//"));
    const BrevonixAccountSummary summary = fetch_brevonix_account_summary(dir.path());
    EXPECT_FALSE(summary.connected);
    EXPECT_EQ(summary.base_url, service.url(""));
    EXPECT_FALSE(summary.user);
    EXPECT_EQ(summary.credits, 0);
    EXPECT_FALSE(summary.status_note);
    EXPECT_TRUE(service.requests().empty());
}

TEST(AccountSummary, CreditsWithoutAUserAreNotConnected) {
    testing::TempDir dir;
    FakeVisionServer service;
    service.on("/api/brevonix/me", [](const auto&) { return Reply{200, "OK", R"({"code":0,"data":{"credits":12}})"}; });
    // A base ending in two slashes loses both; the cookie variants would be three.
    const std::string base = "http://127.0.0.1:" + std::to_string(service.port()) + "//";
    fs::path settings = dir / "compute-gateway.json";
    testing::write_file(settings, R"({"kavrino_base_url": ")" + base +
                                      R"(", "kavrino_session_token": "a+b", "kavrino_account_label": "kept@example.com"})");
    const BrevonixAccountSummary summary = fetch_brevonix_account_summary(dir.path());
    EXPECT_FALSE(summary.connected);
    EXPECT_FALSE(summary.user);
    EXPECT_EQ(summary.credits, 12);
    EXPECT_FALSE(summary.status_note);
    EXPECT_EQ(summary.base_url, service.url(""));
    ASSERT_EQ(service.requests().size(), 1u) << "a success envelope ends the query";
    const auto request = service.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Cookie"), "__Secure-better-auth.session_token=a%2Bb");
    EXPECT_EQ(request.header("Origin"), service.url(""));
    EXPECT_EQ(request.header("User-Agent"), "BrevonixDesktop/5.2.2");
    EXPECT_EQ(cloud_compute::load_compute_gateway_config(dir.path()).kavrino_account_label, "kept@example.com");
}

TEST(AccountSummary, AProfileIsReadAndBecomesTheLabel) {
    testing::TempDir dir;
    FakeVisionServer service;
    service.on("/api/brevonix/me", [](const auto&) { return Reply{200, "OK", kProfile}; });
    configure(dir.path(), service.url(""), "tok");
    const BrevonixAccountSummary summary = fetch_brevonix_account_summary(dir.path());
    EXPECT_TRUE(summary.connected);
    ASSERT_TRUE(summary.user);
    EXPECT_EQ(*summary.user, (BrevonixUserProfile{"u1", "Lin", "lin@example.com", std::nullopt}));
    EXPECT_EQ(summary.credits, 12);
    EXPECT_EQ(cloud_compute::load_compute_gateway_config(dir.path()).kavrino_account_label, "lin@example.com");
    EXPECT_EQ(codec::dump_compact(codec::to_ordered(summary)),
              R"({"connected":true,"base_url":")" + service.url("") +
                  R"(","user":{"id":"u1","name":"Lin","email":"lin@example.com","image":null},"credits":12,"status_note":null})");
}

TEST(AccountSummary, AnswersAndTheirNotes) {
    const std::string expired = "登录会话已过期或未授权，请重新登录翠隼账号";
    const struct {
        int status;
        const char* body;
        bool connected;
        std::int64_t credits;
        std::optional<std::string> note;
    } cases[] = {
        {200, R"({"code":0,"data":null})", false, 0, std::nullopt},
        {401, R"({"code":0,"data":{"credits":3}})", false, 3, std::nullopt},  // the envelope decides
        {200, R"({"code":"0","data":{"credits":3}})", false, 0, expired},
        {200, R"({"code":0.5,"data":{}})", false, 0, expired},
        {200, R"({"data":{}})", false, 0, expired},
        {200, R"({"code":7,"message":"UNAUTHORIZED"})", false, 0, expired},
        {401, R"({"code":7,"message":"quota"})", false, 0, expired},
        {200, R"({"code":7,"message":"quota"})", false, 0, "同步账号状态失败：quota"},
        {502, "<html>bad gateway</html>", false, 0, "服务器返回了无法解析的响应 (HTTP 502)"},
        {200, R"({"code":0,"data":{"credits":2.5}})", false, 0, std::nullopt},
        {200, R"({"code":0,"data":{"credits":"100"}})", false, 0, std::nullopt},
        {200, R"({"code":0,"data":{"credits":-3}})", false, -3, std::nullopt},
        {200, R"({"code":0,"data":{"credits":9223372036854775808}})", false, 0, std::nullopt},
        {200, R"({"code":0,"data":{"user":{"id":1,"name":"n","email":"e"}}})", false, 0, std::nullopt},
        {200, R"({"code":0,"data":{"user":{"id":"1","name":"n"}}})", false, 0, std::nullopt},
        {200, R"({"code":0,"data":{"user":{"id":"1","name":"n","email":"e","id":"2"}}})", false, 0, std::nullopt},
        {200, R"({"code":0,"data":{"user":["1","n","e","i","x"]}})", false, 0, std::nullopt},
        {200, R"({"code":0,"data":{"user":{"id":"1","name":"n","email":"e","image":null,"plan":"pro"}}})", true, 0,
         std::nullopt},
        {200, R"({"code":0,"data":{"user":["1","n","e","https://i/x.png"],"credits":5}})", true, 5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        testing::TempDir dir;
        FakeVisionServer service;
        service.on("/api/brevonix/me", [&](const auto&) { return Reply{c.status, "X", c.body}; });
        configure(dir.path(), service.url(""), "tok", "plain.session_token");
        const BrevonixAccountSummary summary = fetch_brevonix_account_summary(dir.path());
        EXPECT_EQ(summary.connected, c.connected);
        EXPECT_EQ(summary.user.has_value(), c.connected);
        EXPECT_EQ(summary.credits, c.credits);
        EXPECT_EQ(summary.status_note, c.note);
    }
}

TEST(AccountSummary, NoAnswerEndsTheQueryWhileAnUnreadableOneTriesTheNextCookie) {
    testing::TempDir dir;
    testing::LoopbackHttpServer silent;  // closes every connection without a word
    silent.on("/api/brevonix/me", [](int, testing::LoopbackHttpServer&) {});
    silent.start();
    // "a b" has three cookie values: encoded, raw, and without the "__Secure-" prefix.
    configure(dir.path(), "http://127.0.0.1:" + std::to_string(silent.port()), "a b");
    const BrevonixAccountSummary summary = fetch_brevonix_account_summary(dir.path());
    EXPECT_FALSE(summary.connected);
    ASSERT_TRUE(summary.status_note);
    EXPECT_TRUE(summary.status_note->starts_with("暂时无法连接 127.0.0.1（离线功能不受影响）：")) << *summary.status_note;
    EXPECT_EQ(silent.requests("/api/brevonix/me"), 1);

    FakeVisionServer service;
    std::vector<std::string> cookies;
    service.on("/api/brevonix/me", [&](const FakeVisionServer::Request& r) {
        cookies.push_back(r.header("Cookie"));
        return cookies.size() == 1 ? Reply{200, "OK", "not json"} : Reply{200, "OK", kProfile};
    });
    configure(dir.path(), service.url(""));
    const BrevonixAccountSummary second = fetch_brevonix_account_summary(dir.path());
    EXPECT_TRUE(second.connected);
    EXPECT_FALSE(second.status_note);
    EXPECT_EQ(cookies, (std::vector<std::string>{"__Secure-better-auth.session_token=a%20b",
                                                 "__Secure-better-auth.session_token=a b"}));
}

TEST(AccountSummary, AnAddressThatIsNoUrlIsNoted) {
    testing::TempDir dir;
    testing::write_file(dir / "compute-gateway.json", R"({"kavrino_base_url": "kavrino", "kavrino_session_token": "t"})");
    EXPECT_EQ(fetch_brevonix_account_summary(dir.path()).status_note, "无效的网关地址配置");
}

// --- Session cookie -------------------------------------------------------------------------

TEST(SessionCookie, WhichSetCookieHeaderOpensTheSession) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    using Found = std::optional<std::pair<std::string, std::string>>;
    const std::pair<std::string, std::string> secure{"s", "__Secure-better-auth.session_token"};
    const struct {
        Headers headers;
        Found found;
    } cases[] = {
        {{{"set-cookie", "better-auth.session_token=p; Path=/"}, {"set-cookie", "__Secure-better-auth.session_token=s; Secure"}},
         secure},
        {{{"Set-Cookie", "__Secure-better-auth.session_token=s"}, {"set-cookie", "better-auth.session_token=p"}}, secure},
        {{{"set-cookie", "a.session_token=1"}, {"set-cookie", "b.session_token=2"}}, std::pair<std::string, std::string>{"2", "b.session_token"}},
        {{{"set-cookie", "a.session_token=; Path=/"}, {"set-cookie", "asession_token=x"}, {"set-cookie", ".session_token"}},
         std::nullopt},
        {{{"set-cookie", "x.session_token=a%2Bb"}}, std::pair<std::string, std::string>{"a+b", "x.session_token"}},
        {{{"set-cookie", "x.session_token=a+b&c"}}, std::pair<std::string, std::string>{"a b", "x.session_token"}},
        {{{"set-cookie", "x.session_token=\x01y"}, {"x-other", "y.session_token=z"}}, std::nullopt},
        {{{"set-cookie", "  x.session_token = v ; HttpOnly"}}, std::pair<std::string, std::string>{"v", "x.session_token"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers.front().second);
        EXPECT_EQ(extract_session_cookie_from_headers(c.headers), c.found);
    }
}

// --- E-mail sign-in and sign-up -------------------------------------------------------------

struct EmailSignIn : ::testing::Test {
    EmailSignIn() {
        configure(dir.path(), service.url("/"));
        service.on("/api/brevonix/me", [](const FakeVisionServer::Request& r) {
            if (r.header("Cookie") != "__Secure-better-auth.session_token=good") return Reply{401, "Unauthorized", "{}"};
            return Reply{200, "OK", kProfile};
        });
    }
    void answer(const std::string& path, Reply reply) {
        service.on(path, [reply](const auto&) { return reply; });
    }
    std::string stored_token() { return cloud_compute::load_compute_gateway_config(dir.path()).kavrino_session_token; }

    testing::TempDir dir;
    FakeVisionServer service;
    testing::RecordingShell shell;
};

const std::string kBothCookies =
    "Set-Cookie: better-auth.session_token=plain; Path=/\r\nSet-Cookie: __Secure-better-auth.session_token=good; "
    "Path=/; Secure; HttpOnly\r\n";

TEST_F(EmailSignIn, SecureCookieIsStoredConfirmedAndAnnounced) {
    answer("/api/auth/sign-in/email", Reply{200, "OK", "{}", {}, "application/json", kBothCookies});
    const BrevonixAccountResponse response = sign_in_with_email(dir.path(), "  lin@example.com ", "   ", shell);
    const auto sent = service.requests().front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, R"({"email":"lin@example.com","password":"   ","rememberMe":true})");
    EXPECT_EQ(sent.header("Origin"), service.url(""));
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(stored_token(), "good");
    EXPECT_EQ(cloud_compute::load_compute_gateway_config(dir.path()).kavrino_cookie_name,
              "__Secure-better-auth.session_token");
    EXPECT_TRUE(response.summary.connected);
    EXPECT_EQ(response.gateway.kavrino_account_label, "lin@example.com");
    EXPECT_TRUE(response.gateway.kavrino_connected);
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].first, "account://updated");
    EXPECT_EQ(shell.events[0].second["user"]["email"], "lin@example.com");
}

TEST_F(EmailSignIn, SignUpChecksLocallyAndNeedsASession) {
    EXPECT_EQ(error_of([&] { sign_up_with_email(dir.path(), "", "lin.example.com", "12345678", shell); }),
              "请输入有效的邮箱地址");
    EXPECT_EQ(error_of([&] { sign_up_with_email(dir.path(), "", "lin@example.com", "1234567", shell); }),
              "密码长度至少需要 8 位字符");
    EXPECT_EQ(error_of([&] { sign_up_with_email(dir.path(), "", "lin@example.com", "密码六个字符", shell); }),
              "密码长度至少需要 8 位字符") << "characters are counted, not bytes";
    EXPECT_EQ(error_of([&] { sign_in_with_email(dir.path(), "  ", "secret", shell); }), "请输入邮箱和密码");
    EXPECT_TRUE(service.requests().empty());

    const std::string before = testing::read_file(dir / "compute-gateway.json");
    answer("/api/auth/sign-up/email", Reply{200, "OK", "{}"});
    EXPECT_EQ(error_of([&] { sign_up_with_email(dir.path(), "  ", " lin@example.com", "12345678", shell); }),
              "注册成功，请前往邮箱查收验证邮件后再登录");
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].body, R"({"email":"lin@example.com","name":"lin","password":"12345678"})");
    EXPECT_EQ(testing::read_file(dir / "compute-gateway.json"), before);
    EXPECT_TRUE(shell.events.empty());

    answer("/api/auth/sign-up/email", Reply{200, "OK", "{}", {}, "application/json", kBothCookies});
    const auto response = sign_up_with_email(dir.path(), " 林悦 ", "lin@example.com", "12345678", shell);
    EXPECT_TRUE(response.summary.connected);
    EXPECT_EQ(service.requests()[1].body, R"({"email":"lin@example.com","name":"林悦","password":"12345678"})");
}

TEST_F(EmailSignIn, RefusalsAndTheirTexts) {
    const std::string wrong = "邮箱或密码不正确，请核对后重试（若之前用 Google 登录，请点击上方「使用浏览器 / Google 一键登录」）";
    const std::string registered = "该邮箱已注册 Kavrino / 翠隼账号，请直接切换为「登录」";
    const struct {
        bool sign_up;
        Reply reply;
        std::string error;
    } cases[] = {
        {false, {401, "X", R"({"message":"Sorry: INVALID EMAIL OR PASSWORD given"})"}, wrong},
        {false, {400, "X", R"({"message":5,"error":"Bad"})"}, "登录失败 (HTTP 400)"},
        {false, {400, "X", R"({"error":"Bad things"})"}, "Bad things"},
        {false, {500, "X", "<html>oops</html>", {}, "text/html"}, "登录失败 (HTTP 500)"},
        {true, {422, "X", R"({"message":"User already exists"})"}, registered},
        {true, {500, "X", "<html>oops</html>", {}, "text/html"}, "注册失败 (HTTP 500)"},
        {false, {200, "OK", "{}"}, "登录成功但未收到会话 Cookie，请尝试使用「浏览器 / Google 一键登录」"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.body);
        answer(c.sign_up ? "/api/auth/sign-up/email" : "/api/auth/sign-in/email", c.reply);
        EXPECT_EQ(error_of([&] {
                      if (c.sign_up)
                          sign_up_with_email(dir.path(), "n", "a@b.c", "12345678", shell);
                      else
                          sign_in_with_email(dir.path(), "a@b.c", "pw", shell);
                  }),
                  c.error);
    }
    EXPECT_EQ(stored_token(), "");
    EXPECT_TRUE(shell.events.empty());
}

TEST_F(EmailSignIn, ASessionThatTheProfileRefusesStaysStored) {
    answer("/api/auth/sign-in/email",
           Reply{200, "OK", "{}", {}, "application/json", "Set-Cookie: __Secure-better-auth.session_token=stale\r\n"});
    EXPECT_EQ(error_of([&] { sign_in_with_email(dir.path(), "a@b.c", "pw", shell); }),
              "登录会话已过期或未授权，请重新登录翠隼账号");
    EXPECT_EQ(stored_token(), "stale");
    EXPECT_EQ(cloud_compute::load_compute_gateway_config(dir.path()).kavrino_account_label, "a@b.c");
    EXPECT_TRUE(shell.events.empty());
}

TEST_F(EmailSignIn, PasswordsGoOnlyOverHttpsOrToThisMachine) {
    configure(dir.path(), "http://accounts.example.com");
    EXPECT_EQ(error_of([&] { sign_in_with_email(dir.path(), "a@b.c", "pw", shell); }),
              "连接 accounts.example.com 登录服务失败：账号密码只通过 https:// 发送（本机调试地址除外）");
    configure(dir.path(), "http://127.0.0.1:9");  // nothing listens there
    EXPECT_TRUE(error_of([&] { sign_up_with_email(dir.path(), "", "a@b.c", "12345678", shell); })
                    .starts_with("连接 127.0.0.1 注册服务失败："));
}

// --- Commands -------------------------------------------------------------------------------

struct AccountCommands : ::testing::Test {
    static SharedCoreState in(const fs::path& dir) {
        SharedCoreState s;
        s.config_dir = dir;
        return s;
    }
    AccountCommands() { services::register_services_commands(table); }
    codec::json call(std::string_view name, codec::json args = codec::json::object()) {
        auto out = dispatcher.call(name, std::move(args));
        EXPECT_TRUE(out.ok) << name << ": " << out.text;
        return out.ok ? codec::json::parse(out.text) : codec::json();
    }

    testing::TempDir dir;
    app::Runtime runtime{1, 1};
    testing::RecordingShell shell;
    testing::RecordingDesktop desktop;
    SharedState state{in(dir.path())};
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::Dispatcher dispatcher{table, core, runtime};
};

TEST_F(AccountCommands, SummaryThenLocalSignOut) {
    FakeVisionServer service;
    service.on("/api/brevonix/me", [](const auto&) { return Reply{200, "OK", kProfile}; });
    configure(dir.path(), service.url("/"), "tok", "my.session_token");
    ComputeGatewayConfigPatch local;
    local.local_api_key = "sk-local";
    local.local_model_enabled = true;
    (void)cloud_compute::update_compute_gateway_config(dir.path(), local);

    const auto summary = call("cmd_account_get_summary");
    EXPECT_EQ(summary["summary"]["connected"], true);
    EXPECT_EQ(summary["gateway"]["kavrino_account_label"], "lin@example.com") << "the label the query wrote";
    EXPECT_TRUE(shell.events.empty()) << "reading the summary announces nothing";

    const auto out = call("cmd_account_sign_out");
    EXPECT_EQ(out["summary"], (codec::json{{"base_url", service.url("")}, {"connected", false}, {"credits", 0},
                                           {"status_note", nullptr}, {"user", nullptr}}));
    EXPECT_EQ(out["gateway"]["kavrino_connected"], false);
    const auto stored = cloud_compute::load_compute_gateway_config(dir.path());
    EXPECT_EQ(stored.kavrino_session_token, "");
    EXPECT_FALSE(stored.kavrino_account_label);
    EXPECT_EQ(stored.kavrino_base_url, service.url(""));
    EXPECT_EQ(stored.kavrino_cookie_name, "my.session_token");
    EXPECT_EQ(stored.local_api_key, "sk-local");
    EXPECT_TRUE(stored.local_model_enabled);
    EXPECT_EQ(service.count("/api/brevonix/me"), 1u) << "the sign-out asks nothing";
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].first, "account://updated");
    EXPECT_EQ(shell.events[0].second, out["summary"]);

    // Signed out already: the same again, announced again.
    EXPECT_EQ(call("cmd_account_sign_out")["summary"], out["summary"]);
    EXPECT_EQ(shell.events.size(), 2u);
    EXPECT_FALSE(call("cmd_account_get_summary")["summary"]["status_note"].is_string());
}

TEST_F(AccountCommands, SignInArgumentsAreRequired) {
    const auto out = dispatcher.call("cmd_account_sign_in_email", {{"email", "a@b.c"}});
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.text.find("password"), std::string::npos) << out.text;
}

}  // namespace
}  // namespace brevonix::account
