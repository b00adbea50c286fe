#include "shell/app_origin.h"

#include <gtest/gtest.h>

#include "app/embedded_assets.h"

namespace brevonix::shell {
namespace {

const app::EmbeddedAsset& some_script() {
    for (const auto& a : app::embedded_assets())
        if (a.path.ends_with(".js")) return a;
    throw std::runtime_error("the build carries no script");
}

// "/assets/index-x.js" with every "-" written as %2D.
std::string escaped(std::string_view path) {
    std::string out;
    for (char c : path) out += c == '-' ? std::string("%2D") : std::string(1, c);
    return out;
}

TEST(AppOrigin, RequestsFindTheirFileOrTheHostPage) {
    const app::EmbeddedAsset& script = some_script();
    const std::string p(script.path);
    const std::pair<std::string, std::string_view> cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index", "/index.html"},  // ".html" added
        {p, script.path},
        {p + "/", script.path},           // one trailing slash dropped
        {p + "?v=1#x", script.path},      // query and fragment ignored
        {escaped(p), script.path},        // percent escapes undone
        {"/no/such/view", "/index.html"},  // single-page fallback
        {"/%FF%FE", "/index.html"},
    };
    for (const auto& [request, expected] : cases) {
        SCOPED_TRACE(request);
        const app::EmbeddedAsset* a = resolve_interface_asset(request);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->path, expected);
    }
}

TEST(AppOrigin, ContentPolicyAdmitsTheNonceAndLoopbackOnly) {
    std::string policy = interface_content_policy("abc123");
    EXPECT_NE(policy.find("script-src 'self' 'nonce-abc123';"), std::string::npos);
    EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
    EXPECT_EQ(policy.find("style-src 'self' 'unsafe-inline' 'nonce"), std::string::npos);
    EXPECT_NE(policy.find("media-src 'self' data: blob: http://127.0.0.1:* http://localhost:*;"), std::string::npos);
    EXPECT_EQ(policy.find("https:"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
}

TEST(AppOrigin, NavigationStaysOnTheInterfaceAndLoopback) {
    const std::pair<const char*, bool> cases[] = {
        {"brevonix-app://localhost/", true},
        {"brevonix-app://localhost/index.html?demo=1", true},
        {"about:blank", true},
        {"data:text/html,hi", true},
        {"blob:brevonix-app://localhost/1234", true},
        {"http://127.0.0.1:47831/v1/plugins/x/index.html", true},
        {"http://LOCALHOST:1420/", true},
        {"http://plugin.localhost:47831/", true},
        {"https://example.com/", false},
        {"http://example.com/", false},
        {"http://127.0.0.1.example.com/", false},
        {"file:///etc/passwd", false},
        {"brevonix://asset/a", false},
        {"", false},
    };
    for (const auto& [uri, allowed] : cases) EXPECT_EQ(navigation_allowed(uri), allowed) << uri;
}

TEST(AppOrigin, ShellRequestsByWindow) {
    struct Case {
        const char* window;
        const char* request;
        bool granted;
    };
    const Case cases[] = {
        {"main", "shell:open_file_dialog", true},
        {"main", "shell:save_file_dialog", true},
        {"main", "window:close", false},
        {"main", "window:set_title", false},
        {"main2", "shell:open_file_dialog", false},
        {"plugin-demo", "window:close", true},
        {"plugin-demo", "window:set_focus", true},
        {"plugin-demo", "window:set_title", true},
        {"plugin-demo", "shell:open_file_dialog", false},
        {"plugin-", "window:close", false},
        {"plugindemo", "window:close", false},
    };
    for (const Case& c : cases) EXPECT_EQ(shell_request_granted(c.window, c.request), c.granted) << c.window << " " << c.request;
}

}  // namespace
}  // namespace brevonix::shell
