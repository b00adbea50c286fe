// When a copy made elsewhere is offered, and which clipboard texts are worth offering.
#include "services/clipboard_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "platform/clipboard.h"
#include "support/fake_shell.h"

namespace brevonix::clipboard_watch {
namespace {

class FakeClipboard : public platform::ClipboardReader {
public:
    std::int64_t change_count() override { return count; }
    bool has_image() override { return image; }
    std::optional<std::string> read_png() override {
        if (!image) return std::nullopt;
        return std::string("png");
    }
    std::optional<std::string> read_text() override {
        ++text_reads;
        return text;
    }
    std::atomic<std::int64_t> count{1};
    std::atomic<bool> image{false};
    std::optional<std::string> text = std::string("<svg viewBox='0 0 1 1'></svg>");
    std::atomic<int> text_reads{0};
};

class ClipboardWatcher : public ::testing::Test {
protected:
    ClipboardWatcher() { ::unsetenv("BREVONIX_TEST_NO_CLIPBOARD"); }

    void start(bool enabled = true) {
        ClipboardWatcherState::Options o;
        o.poll = false;
        o.now_ms = [this] { return now.load(); };
        watcher = ClipboardWatcherState::spawn(shell, clipboard, enabled, o);
    }
    // A copy in another program while the studio is in the background, seen by the poller.
    void copy_elsewhere() {
        ++clipboard->count;
        watcher->poll_once();
    }
    std::vector<codec::json> offers() {
        watcher->wait_for_inspections();
        std::lock_guard lock(shell.mu);
        std::vector<codec::json> out;
        for (auto& [name, payload] : shell.events)
            if (name == "vault://clipboard-candidate") out.push_back(payload);
        return out;
    }
    void come_back_after(std::int64_t ms) {
        now += ms;
        watcher->handle_window_focus(true);
    }

    testing::RecordingShell shell;
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::atomic<std::int64_t> now{1'700'000'000'000};
    std::unique_ptr<ClipboardWatcherState> watcher;
};

TEST_F(ClipboardWatcher, AnOutsideCopyIsOfferedOnceOnAQuickReturn) {
    start();
    watcher->handle_window_focus(false);
    copy_elsewhere();
    come_back_after(10'000);
    auto got = offers();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["change_count"], clipboard->count.load());
    EXPECT_EQ(got[0]["detected_at"], now.load());
    EXPECT_EQ(got[0]["kind"], "svg");
    EXPECT_EQ(got[0]["char_count"], 29);

    watcher->handle_window_focus(false);
    come_back_after(1'000);  // no new copy: nothing more
    EXPECT_EQ(offers().size(), 1u);
}

TEST_F(ClipboardWatcher, ACopyInsideTheStudioIsNeverOffered) {
    start();
    copy_elsewhere();  // seen while the window has focus
    watcher->handle_window_focus(false);
    come_back_after(1'000);
    EXPECT_TRUE(offers().empty());
}

TEST_F(ClipboardWatcher, AfterSixtySecondsTheCopyIsStale) {
    start();
    watcher->handle_window_focus(false);
    copy_elsewhere();
    come_back_after(61'000);
    watcher->handle_window_focus(false);
    come_back_after(1'000);
    EXPECT_TRUE(offers().empty());
    // A fresh copy and a quick return are offered again; so is one not yet polled.
    watcher->handle_window_focus(false);
    ++clipboard->count;
    come_back_after(0);
    EXPECT_EQ(offers().size(), 1u);
}

TEST_F(ClipboardWatcher, DisabledOffersKeepTheBookkeeping) {
    start(false);
    watcher->handle_window_focus(false);
    copy_elsewhere();
    come_back_after(5'000);
    EXPECT_TRUE(offers().empty());
    watcher->set_enabled(true);
    EXPECT_TRUE(offers().empty());  // enabling alone offers nothing
    // The next return decides as usual: the change is still within its minute.
    watcher->handle_window_focus(false);
    come_back_after(1'000);
    EXPECT_EQ(offers().size(), 1u);
    watcher->set_enabled(false);
    watcher->handle_window_focus(false);
    copy_elsewhere();
    come_back_after(1'000);
    EXPECT_EQ(offers().size(), 1u);
}

TEST_F(ClipboardWatcher, NothingWorthOfferingIsNotInspectedAgain) {
    clipboard->text = "short text";
    start();
    watcher->handle_window_focus(false);
    copy_elsewhere();
    come_back_after(1'000);
    EXPECT_TRUE(offers().empty());
    EXPECT_EQ(clipboard->text_reads.load(), 1);
    watcher->handle_window_focus(false);
    come_back_after(1'000);
    EXPECT_EQ(clipboard->text_reads.load(), 1);
}

TEST_F(ClipboardWatcher, TheReadyCheckRunsOncePerProcess) {
    start();
    clipboard->image = true;  // a picture wins over the text
    now += 3'600'000;         // however old the copy is
    watcher->check_on_ready();
    watcher->check_on_ready();
    auto got = offers();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["kind"], "image");
    EXPECT_EQ(got[0]["char_count"], 0);

    ClipboardWatcherState::Options o;
    o.poll = false;
    auto disabled = ClipboardWatcherState::spawn(shell, clipboard, false, o);
    disabled->check_on_ready();  // used up while disabled
    disabled->set_enabled(true);
    disabled->check_on_ready();
    disabled->wait_for_inspections();
    EXPECT_EQ(offers().size(), 1u);
}

TEST_F(ClipboardWatcher, TheEnvironmentSwitchTurnsInspectionOff) {
    for (const char* value : {"1", "TRUE", "true", "tRuE"}) {
        ::setenv("BREVONIX_TEST_NO_CLIPBOARD", value, 1);
        EXPECT_FALSE(inspect_clipboard_candidate(clipboard.get(), 1, 0)) << value;
    }
    for (const char* value : {"0", "yes", ""}) {
        ::setenv("BREVONIX_TEST_NO_CLIPBOARD", value, 1);
        EXPECT_TRUE(inspect_clipboard_candidate(clipboard.get(), 1, 0)) << value;
    }
    ::unsetenv("BREVONIX_TEST_NO_CLIPBOARD");
    EXPECT_FALSE(inspect_clipboard_candidate(nullptr, 1, 0));  // no window, no clipboard
}

TEST(ClipboardClassification, KindsInTheirOrder) {
    const std::string div79 = "<div>" + std::string(68, 'a') + "</div>";
    const struct {
        std::string text;
        std::optional<std::string> kind;
    } cases[] = {
        {"  0123456789a  ", std::nullopt},  // 11 bytes once trimmed
        {"[BREVONIX-REVIEW-V1:abc] <svg></svg>", "client_review"},
        {R"({"schema": "brevonix.client_review.v1"})", "client_review"},
        {"brevonix.client_review.v1 without quotes", std::nullopt},
        {"<svg width='1'></svg>", "svg"},
        {"<SVG width='1'></SVG>", std::nullopt},
        {"<HTML><body>x</body></HTML>", "html"},
        {"<!DOCTYPE html><p>", "html"},
        {div79, std::nullopt},
        {div79 + " ", std::nullopt},  // the trailing space is trimmed away
        {"<div>" + std::string(69, 'a') + "</div>", "html"},
        {"graph TD; A-->B", "mermaid"},
        {"Graph TD; A-->B", std::nullopt},
        {"graphTD; A-->B;;", std::nullopt},
        {"sequenceDiagram\n A->>B: hi", "mermaid"},
        {"## x" + std::string(60, ' ') + "more text", std::nullopt},
        {"# A title\n" + std::string(50, 'b'), "markdown"},
        {"# short", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = classify_clipboard_text_candidate(c.text);
        EXPECT_EQ(got ? std::optional(got->kind) : std::nullopt, c.kind) << c.text;
    }
}

TEST(ClipboardClassification, MarkdownTitleAndPreviewCountCharacters) {
    const std::string heading(60, 'h');
    std::string chinese;
    for (int i = 0; i < 130; ++i) chinese += "图";
    auto md = classify_clipboard_text_candidate("#   " + heading + "\r\n" + chinese);
    ASSERT_TRUE(md);
    EXPECT_EQ(md->title, std::string(48, 'h'));
    EXPECT_EQ(md->preview.substr(0, 64), "#   " + heading);
    EXPECT_EQ(md->preview.size(), 64 + 2 + 54 * 3);  // 120 characters: 64 + "\r\n" + 54 of 3 bytes

    auto blank = classify_clipboard_text_candidate("#    \n" + std::string(60, 'x'));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->title, "剪贴板 Markdown 文档");
    auto cn = classify_clipboard_text_candidate("# " + chinese);
    ASSERT_TRUE(cn);
    EXPECT_EQ(cn->title.size(), 48u * 3);
}

}  // namespace
}  // namespace brevonix::clipboard_watch
