#include "app/window_commands.h"

#include <gtest/gtest.h>

#include "app/command_table.h"
#include "common/errors.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace brevonix::app {
namespace {

struct WindowCommands : ::testing::Test {
    Runtime runtime{1, 1};
    testing::RecordingShell shell;
    testing::RecordingDesktop desktop;
    SharedState state{SharedCoreState{}};
    CoreServices core{runtime, shell, desktop, state};
    CommandTable table = build_command_table();
    Dispatcher dispatcher{table, core, runtime};
    WindowCommands() { register_window_commands(table); }
};

TEST_F(WindowCommands, ExternalLinksAreCheckedBeforeTheBrowserSeesThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"  https://example.com/a b  ", nullptr},
        {"http://", nullptr},
        {"https://example.com/x\n", nullptr},  // a trailing line feed is trimmed away first
        {"HTTPS://example.com", "仅允许在系统浏览器打开 http:// 或 https:// 链接"},
        {"file:///etc/passwd", "仅允许在系统浏览器打开 http:// 或 https:// 链接"},
        {"javascript:alert(1)", "仅允许在系统浏览器打开 http:// 或 https:// 链接"},
        {"https://exa\tmple.com", "链接包含非法控制字符"},
        {"https://exa\xC2\x85mple.com", "链接包含非法控制字符"},  // C1 control inside
    };
    std::vector<std::string> opened;
    for (const auto& [url, error] : cases) {
        auto out = dispatcher.call("cmd_open_external_url", codec::json{{"url", url}});
        if (error) {
            EXPECT_FALSE(out.ok) << url;
            EXPECT_EQ(out.text, error) << url;
        } else {
            EXPECT_TRUE(out.ok) << url << ": " << out.text;
            EXPECT_EQ(out.text, "null");
        }
    }
    ASSERT_EQ(desktop.calls.size(), 3u);
    EXPECT_EQ(desktop.calls[0].second, "https://example.com/a b");
    EXPECT_EQ(desktop.calls[2].second, "https://example.com/x");

    desktop.fail = true;
    EXPECT_EQ(dispatcher.call("cmd_open_external_url", codec::json{{"url", "https://a.b"}}).text,
              "无法在系统浏览器打开链接：no handler");
}

TEST_F(WindowCommands, RevealNeedsAnExistingPath) {
    testing::TempDir dir;
    EXPECT_EQ(dispatcher.call("cmd_reveal_in_finder", codec::json{{"fileAbsPath", (dir / "nope").string()}}).text,
              "File does not exist on disk");
    EXPECT_TRUE(desktop.calls.empty());
    EXPECT_TRUE(dispatcher.call("cmd_reveal_in_finder", codec::json{{"fileAbsPath", dir.path().string()}}).ok);
    ASSERT_EQ(desktop.calls.size(), 1u);
    EXPECT_EQ(desktop.calls[0].first, "reveal");
    EXPECT_FALSE(dispatcher.call("cmd_reveal_in_finder", codec::json::object()).ok);
}

TEST_F(WindowCommands, PinningGoesThroughTheWindowAndRebuildsTheMenus) {
    for (bool pinned : {true, false}) {
        auto out = dispatcher.call("cmd_set_window_always_on_top", codec::json{{"pinned", pinned}});
        ASSERT_TRUE(out.ok) << out.text;
        EXPECT_EQ(out.text, pinned ? "true" : "false");
        EXPECT_EQ(shell.on_top, pinned);
        EXPECT_EQ(state.read([](const SharedCoreState& s) { return s.always_on_top; }), pinned);
        ASSERT_FALSE(shell.menus.empty());
        EXPECT_EQ(shell.menus.back().always_on_top, pinned);
    }
    // A refusal changes nothing and is the call's answer.
    std::size_t syncs = shell.menus.size();
    shell.refuse_pin = true;
    auto refused = dispatcher.call("cmd_set_window_always_on_top", codec::json{{"pinned", true}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "window refused");
    EXPECT_FALSE(state.read([](const SharedCoreState& s) { return s.always_on_top; }));
    EXPECT_EQ(shell.menus.size(), syncs);
    // Without a main window (the browser shell) the call fails before the window is asked.
    shell.refuse_pin = false;
    shell.window = false;
    EXPECT_EQ(dispatcher.call("cmd_set_window_always_on_top", codec::json{{"pinned", true}}).text, "主窗口不可用");
    EXPECT_FALSE(shell.on_top);
}

TEST(UrlEncoding, QueryComponents) {
    EXPECT_EQ(url_encode_query_component("a b/\xC3\xBC~"), "a%20b%2F%C3%BC~");
    EXPECT_EQ(url_encode_query_component(""), "");
    EXPECT_EQ(url_encode_query_component("A-z.0_9"), "A-z.0_9");
}

TEST(DefaultBrowser, OnlyProgramBuiltWebLinks) {
    testing::RecordingDesktop desktop;
    open_url_in_default_browser(desktop, "https://accounts.example/login?x=1");
    EXPECT_EQ(desktop.calls.size(), 1u);
    EXPECT_THROW(open_url_in_default_browser(desktop, "file:///tmp/x"), AppError);
    EXPECT_EQ(desktop.calls.size(), 1u);
}

}  // namespace
}  // namespace brevonix::app
