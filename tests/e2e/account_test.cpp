// The account card driven in headless Chromium (account.mjs) against the real program, a
// scripted account service on 127.0.0.1 and a recording default web browser; then what reached
// the service and what was stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/fake_vision_server.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;
using testing::FakeVisionServer;
using Reply = FakeVisionServer::Reply;

// The user each session belongs to, by the cookie the studio sends.
std::string profile_for(const std::string& cookie) {
    if (cookie == "__Secure-better-auth.session_token=tok-mail")
        return R"({"code":0,"data":{"user":{"id":"u-mail","name":"Lin","email":"lin@example.com","image":null},"credits":1234}})";
    if (cookie == "__Secure-better-auth.session_token=tok-browser")
        return R"({"code":0,"data":{"user":{"id":"u-browser","name":"Browser User","email":"b@example.com"},"credits":77}})";
    return {};
}

TEST(AccountBrowser, EmailAndBrowserSignInThroughTheCard) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "account.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    bench::generate_home_with_vault(home.path(), {.count = 2, .pictures = true, .versions = false});
    const fs::path opened = home.path() / "opened.txt";
    testing::install_recording_browser(home.path(), opened);

    FakeVisionServer service;
    service.on("/api/auth/sign-in/email", [](const FakeVisionServer::Request& r) {
        if (r.body != R"({"email":"lin@example.com","password":"pw e2e","rememberMe":true})")
            return Reply{401, "Unauthorized", R"({"message":"Invalid email or password"})"};
        return Reply{200, "OK", R"({"redirect":false})", {}, "application/json",
                     "Set-Cookie: better-auth.session_token=tok-plain; Path=/\r\n"
                     "Set-Cookie: __Secure-better-auth.session_token=tok-mail; Path=/; Secure; HttpOnly\r\n"};
    });
    // The service asks new accounts to confirm their address before it opens a session.
    service.on("/api/auth/sign-up/email", [](const auto&) { return Reply{200, "OK", R"({"user":{}})"}; });
    service.on("/api/brevonix/me", [](const FakeVisionServer::Request& r) {
        const std::string profile = profile_for(r.header("Cookie"));
        return profile.empty() ? Reply{401, "Unauthorized", R"({"message":"Unauthorized"})"} : Reply{200, "OK", profile};
    });
    service.on("/api/creator/models", [](const auto&) { return Reply{200, "OK", R"({"data":{"models":[]}})"}; });
    service.on("/api/credits", [](const FakeVisionServer::Request& r) {
        const std::string cookie = r.header("Cookie");
        if (profile_for(cookie).empty()) return Reply{401, "Unauthorized", "{}"};
        const int balance = cookie.ends_with("tok-mail") ? 1234 : 77;
        return Reply{200, "OK", R"({"code":0,"data":{"balance":)" + std::to_string(balance) + R"(,"history":[]}})"};
    });

    const nlohmann::json fixture = {{"service", service.url("")}, {"opened", opened.string()}};
    const fs::path fixture_file = home / "fixture.json";
    testing::write_file(fixture_file, fixture.dump());
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), fixture_file.string()}),
              0);

    std::size_t sign_ins = 0, sign_ups = 0;
    for (const auto& r : service.requests()) {
        sign_ins += r.path == "/api/auth/sign-in/email";
        sign_ups += r.path == "/api/auth/sign-up/email";
        if (r.path.starts_with("/api/auth/")) {
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.header("Origin"), service.url(""));
            EXPECT_EQ(r.header("User-Agent"), "BrevonixDesktop/5.2.2");
        }
    }
    EXPECT_EQ(sign_ins, 2u) << "a wrong password, then the right one";
    EXPECT_EQ(sign_ups, 1u);

    // The browser's session is the one kept, in the owner-only settings.
    const fs::path settings = home / "config" / "compute-gateway.json";
    EXPECT_EQ(fs::status(settings).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const auto stored = nlohmann::json::parse(testing::read_file(settings));
    EXPECT_EQ(stored["kavrino_session_token"], "tok-browser");
    EXPECT_EQ(stored["kavrino_account_label"], "b@example.com");
    EXPECT_EQ(stored["kavrino_base_url"], service.url(""));
}

}  // namespace
}  // namespace brevonix
