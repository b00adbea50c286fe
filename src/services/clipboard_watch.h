#pragma once
// Offering what the user copied elsewhere: the watcher that notices a copy made while the
// studio was in the background and, when its window comes back soon after, inspects the
// clipboard once and offers its content for import.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/json_codec.h"

namespace brevonix::platform {
class ClipboardReader;
}
namespace brevonix::app {
class CommandTable;
class EventSink;
}  // namespace brevonix::app

namespace brevonix::clipboard_watch {

struct ClipboardTextCandidate {
    std::string kind;  // "client_review", "svg", "html", "mermaid" or "markdown"
    std::string title;
    std::string preview;
};

// What kind of text is worth offering, by its trimmed content; nothing for a text too short,
// too long or too plain.
std::optional<ClipboardTextCandidate> classify_clipboard_text_candidate(std::string_view text);

struct ClipboardCandidateEvent {
    static constexpr std::string_view kRecordName = "ClipboardCandidateEvent";
    std::int64_t change_count = 0;
    std::string kind;
    std::string title;
    std::string preview;
    std::uint64_t char_count = 0;
    std::int64_t detected_at = 0;

    template <class F>
    void fields(F& f) {
        f.req("change_count", change_count);
        f.req("kind", kind);
        f.req("title", title);
        f.req("preview", preview);
        f.req("char_count", char_count);
        f.req("detected_at", detected_at);
    }
};

// The offer for the clipboard's content: a picture wins over text. Never fails; nothing
// without a reader, when the environment turns the clipboard off, or when the content is not
// worth offering.
std::optional<ClipboardCandidateEvent> inspect_clipboard_candidate(platform::ClipboardReader* reader,
                                                                   std::int64_t change_count, std::int64_t detected_at);

class ClipboardWatcherState {
public:
    struct Options {
        std::chrono::milliseconds poll_interval{500};
        std::function<std::int64_t()> now_ms;  // epoch milliseconds; the system clock when empty
        bool poll = true;                      // tests drive poll_once themselves
    };

    // Reads the counter, starts the polling thread and returns. `events` and `reader` must
    // outlive the watcher.
    static std::unique_ptr<ClipboardWatcherState> spawn(app::EventSink& events,
                                                        std::shared_ptr<platform::ClipboardReader> reader,
                                                        bool enabled, Options options);
    ~ClipboardWatcherState();  // stops polling and waits for running inspections

    void set_enabled(bool enabled);
    // The main window's focus changed; a return to it may make an offer.
    void handle_window_focus(bool focused);
    // The interface is ready: inspects the current clipboard once per process.
    void check_on_ready();
    // One cycle of the polling thread.
    void poll_once();
    // Waits until no inspection runs (tests and shutdown).
    void wait_for_inspections();

private:
    ClipboardWatcherState(app::EventSink& events, std::shared_ptr<platform::ClipboardReader> reader, bool enabled,
                          Options options);
    void inspect_async(std::int64_t change_count, std::int64_t detected_at);
    std::int64_t now() const;

    app::EventSink& events_;
    std::shared_ptr<platform::ClipboardReader> reader_;
    Options options_;

    struct Gate {
        std::optional<std::int64_t> pending_since_ms;
        std::int64_t last_change_count = 0;
        std::int64_t offered_change_count = 0;
        bool enabled = true;
        bool window_focused = true;
        bool ready_check_done = false;
    };
    std::mutex gate_mu_;
    Gate gate_;

    std::atomic<bool> stop_requested_{false};
    std::mutex stop_mu_;
    std::condition_variable stop_cv_;
    std::thread poller_;

    std::mutex inspections_mu_;
    std::condition_variable inspections_cv_;
    int running_inspections_ = 0;
};

// The watcher of the desktop window, while there is one.
void install_clipboard_watcher(ClipboardWatcherState* watcher);
ClipboardWatcherState* installed_clipboard_watcher();

// Implements cmd_set_clipboard_watch_enabled and cmd_check_clipboard_on_ready.
void register_clipboard_watch_commands(app::CommandTable& table);

}  // namespace brevonix::clipboard_watch
