#include "services/clipboard_watch.h"

#include <array>
#include <climits>
#include <cstdio>

#include "common/ids.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "platform/clipboard.h"

namespace brevonix::clipboard_watch {

namespace {

constexpr std::size_t kMinCandidateBytes = 12;
constexpr std::size_t kMaxCandidateBytes = 2'000'000;
constexpr std::size_t kPreviewChars = 120;
constexpr std::size_t kTitleChars = 48;
constexpr std::int64_t kOfferWindowMs = 60'000;

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string markdown_title(std::string_view t) {
    std::string_view line = t.substr(0, t.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    while (line.starts_with('#')) line.remove_prefix(1);
    const std::string_view title = text::take_chars(text::trim(line), kTitleChars);
    return title.empty() ? "剪贴板 Markdown 文档" : std::string(title);
}

}  // namespace

std::optional<ClipboardTextCandidate> classify_clipboard_text_candidate(std::string_view text) {
    const std::string_view t = text::trim(text);
    if (t.size() < kMinCandidateBytes || t.size() > kMaxCandidateBytes) return std::nullopt;
    const std::string preview(text::take_chars(t, kPreviewChars));
    if (contains(t, "[BREVONIX-REVIEW-V1:") || contains(t, "\"brevonix.client_review.v1\""))
        return ClipboardTextCandidate{"client_review", "检测到客户提案审批回执",
                                      "一键回流甲方『同意定稿 / 需修改』状态与批注至资产库"};
    if (contains(t, "<svg") && contains(t, "</svg>")) return ClipboardTextCandidate{"svg", "剪贴板 SVG 矢量代码", preview};
    const std::string l = ascii_lower(t);
    if (l.starts_with("<!doctype html") || (contains(l, "<html") && contains(l, "</html>")) ||
        (contains(l, "<div") && contains(l, "</div>") && t.size() >= 80))
        return ClipboardTextCandidate{"html", "剪贴板 HTML 原型片段", preview};
    for (std::string_view start :
         {"flowchart ", "graph ", "sequenceDiagram", "classDiagram", "erDiagram", "stateDiagram"})
        if (t.starts_with(start)) return ClipboardTextCandidate{"mermaid", "剪贴板 Mermaid 架构图", preview};
    if (t.size() >= 48 && t.starts_with("# ")) return ClipboardTextCandidate{"markdown", markdown_title(t), preview};
    return std::nullopt;
}

std::optional<ClipboardCandidateEvent> inspect_clipboard_candidate(platform::ClipboardReader* reader,
                                                                   std::int64_t change_count,
                                                                   std::int64_t detected_at) {
    if (platform::clipboard_disabled_by_environment() || !reader) return std::nullopt;
    try {
        ClipboardCandidateEvent event;
        event.change_count = change_count;
        event.detected_at = detected_at;
        if (reader->has_image()) {
            event.kind = "image";
            event.title = "剪贴板新图片";
            event.preview = "检测到刚复制的图片，可一键归档至本地资产库";
            return event;
        }
        const auto text = reader->read_text();
        if (!text) return std::nullopt;
        auto candidate = classify_clipboard_text_candidate(*text);
        if (!candidate) return std::nullopt;
        event.kind = std::move(candidate->kind);
        event.title = std::move(candidate->title);
        event.preview = std::move(candidate->preview);
        event.char_count = text::char_count(*text);
        return event;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ClipboardWatcherState::ClipboardWatcherState(app::EventSink& events, std::shared_ptr<platform::ClipboardReader> reader,
                                             bool enabled, Options options)
    : events_(events), reader_(std::move(reader)), options_(std::move(options)) {
    gate_.enabled = enabled;
    gate_.last_change_count = gate_.offered_change_count = reader_->change_count();
}

std::unique_ptr<ClipboardWatcherState> ClipboardWatcherState::spawn(app::EventSink& events,
                                                                    std::shared_ptr<platform::ClipboardReader> reader,
                                                                    bool enabled, Options options) {
    std::unique_ptr<ClipboardWatcherState> w(new ClipboardWatcherState(events, std::move(reader), enabled, options));
    if (w->options_.poll) {
        w->poller_ = std::thread([self = w.get()] {
            while (!self->stop_requested_) {
                std::unique_lock lock(self->stop_mu_);
                if (self->stop_cv_.wait_for(lock, self->options_.poll_interval, [self] { return self->stop_requested_.load(); }))
                    break;
                lock.unlock();
                self->poll_once();
            }
        });
    }
    return w;
}

ClipboardWatcherState::~ClipboardWatcherState() {
    {
        std::lock_guard lock(stop_mu_);
        stop_requested_ = true;
    }
    stop_cv_.notify_all();
    if (poller_.joinable()) poller_.join();
    wait_for_inspections();
}

std::int64_t ClipboardWatcherState::now() const { return options_.now_ms ? options_.now_ms() : vault::now_ms(); }

void ClipboardWatcherState::set_enabled(bool enabled) {
    std::lock_guard lock(gate_mu_);
    gate_.enabled = enabled;
}

void ClipboardWatcherState::poll_once() {
    const std::int64_t count = reader_->change_count();
    std::lock_guard lock(gate_mu_);
    if (count == gate_.last_change_count) return;
    gate_.last_change_count = count;
    if (gate_.window_focused) {
        // A copy made while the studio is in front is the user's own doing here.
        gate_.offered_change_count = count;
        gate_.pending_since_ms.reset();
    } else {
        gate_.pending_since_ms = now();
    }
}

void ClipboardWatcherState::handle_window_focus(bool focused) {
    const std::int64_t count = reader_->change_count();
    const std::int64_t at = now();
    bool due = false;
    {
        std::lock_guard lock(gate_mu_);
        if (!focused || gate_.window_focused) {
            gate_.window_focused = focused;
            return;
        }
        if (count != gate_.last_change_count) {
            gate_.pending_since_ms = at;
            gate_.last_change_count = count;
        }
        gate_.window_focused = true;
        if (gate_.enabled && count != gate_.offered_change_count && gate_.pending_since_ms) {
            const std::int64_t since = *gate_.pending_since_ms;
            std::int64_t age = 0;
            if (__builtin_sub_overflow(at, since, &age)) age = since < 0 ? INT64_MAX : INT64_MIN;
            due = age <= kOfferWindowMs;
        }
        if (due) gate_.offered_change_count = count;
    }
    if (due) inspect_async(count, at);
}

void ClipboardWatcherState::check_on_ready() {
    const std::int64_t count = reader_->change_count();
    const std::int64_t at = now();
    {
        std::lock_guard lock(gate_mu_);
        if (gate_.ready_check_done) return;
        gate_.ready_check_done = true;
        if (count < 1 || !gate_.enabled) return;
        gate_.last_change_count = gate_.offered_change_count = count;
    }
    inspect_async(count, at);
}

void ClipboardWatcherState::inspect_async(std::int64_t change_count, std::int64_t detected_at) {
    {
        std::lock_guard lock(inspections_mu_);
        ++running_inspections_;
    }
    try {
        std::thread([this, change_count, detected_at] {
            if (auto event = inspect_clipboard_candidate(reader_.get(), change_count, detected_at)) {
                try {
                    events_.emit("vault://clipboard-candidate", codec::to_ordered(*event));
                } catch (const std::exception&) {
                }
            }
            std::lock_guard lock(inspections_mu_);
            if (--running_inspections_ == 0) inspections_cv_.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "brevonix: the clipboard could not be inspected: %s\n", e.what());
        std::lock_guard lock(inspections_mu_);
        --running_inspections_;
    }
}

void ClipboardWatcherState::wait_for_inspections() {
    std::unique_lock lock(inspections_mu_);
    inspections_cv_.wait(lock, [this] { return running_inspections_ == 0; });
}

namespace {
std::mutex installed_mu;
ClipboardWatcherState* installed = nullptr;
}  // namespace

void install_clipboard_watcher(ClipboardWatcherState* watcher) {
    std::lock_guard lock(installed_mu);
    installed = watcher;
}

ClipboardWatcherState* installed_clipboard_watcher() {
    std::lock_guard lock(installed_mu);
    return installed;
}

void register_clipboard_watch_commands(app::CommandTable& table) {
    // Without a window there is no watcher: offers are off, and both commands answer as usual.
    table.implement("cmd_set_clipboard_watch_enabled", [](app::CommandContext&, const app::CommandArgs& args) {
        const bool enabled = args.get<bool>("enabled");
        std::lock_guard lock(installed_mu);
        if (installed) installed->set_enabled(enabled);
        return codec::ojson(enabled);
    });
    table.implement("cmd_check_clipboard_on_ready", [](app::CommandContext&, const app::CommandArgs&) {
        std::lock_guard lock(installed_mu);
        if (installed) installed->check_on_ready();
        return codec::ojson(nullptr);
    });
}

}  // namespace brevonix::clipboard_watch
