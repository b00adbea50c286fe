#include "shell/gtk/clipboard_reader.h"

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "shell/gtk/callback_guard.h"
#include "shell/gtk/gtk_shell_internal.h"

namespace brevonix::shell {

namespace {

// A reply that never comes (the window's thread is gone or stuck) must not hold the caller.
constexpr auto kAnswerTimeout = std::chrono::seconds(5);

class GtkClipboardReader final : public platform::ClipboardReader,
                                 public std::enable_shared_from_this<GtkClipboardReader> {
public:
    GtkClipboardReader() : clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)), gtk_thread_(std::this_thread::get_id()) {}

    void connect() {
        // The signal's data is a heap-held weak handle, released with the connection.
        auto* weak = new std::weak_ptr<GtkClipboardReader>(weak_from_this());
        g_signal_connect_data(
            clipboard_, "owner-change", G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer data) {
                if (auto self = static_cast<std::weak_ptr<GtkClipboardReader>*>(data)->lock()) ++self->count_;
            }),
            weak, [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<GtkClipboardReader>*>(data); },
            GConnectFlags(0));
    }

    std::int64_t change_count() override { return count_.load(); }

    bool has_image() override {
        return on_gtk<bool>([](GtkClipboard* c) { return gtk_clipboard_wait_is_image_available(c) != FALSE; });
    }

    std::optional<std::string> read_png() override {
        return on_gtk<std::optional<std::string>>([](GtkClipboard* c) -> std::optional<std::string> {
            GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(c);
            if (!pixbuf) return std::nullopt;
            gchar* buffer = nullptr;
            gsize size = 0;
            GError* error = nullptr;
            const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
            g_object_unref(pixbuf);
            if (!saved) {
                std::string why = error ? error->message : "the picture could not be encoded";
                if (error) g_error_free(error);
                throw platform::ClipboardReadError(why);
            }
            std::string out(buffer, size);
            g_free(buffer);
            return out;
        });
    }

    std::optional<std::string> read_text() override {
        return on_gtk<std::optional<std::string>>([](GtkClipboard* c) -> std::optional<std::string> {
            gchar* text = gtk_clipboard_wait_for_text(c);
            if (!text) return std::nullopt;
            std::string out(text);
            g_free(text);
            return out;
        });
    }

private:
    // GTK's clipboard belongs to the window's thread: the question is asked there.
    template <class T, class F>
    T on_gtk(F ask) {
        if (std::this_thread::get_id() == gtk_thread_) return ask(clipboard_);
        auto promise = std::make_shared<std::promise<T>>();
        auto answer = promise->get_future();
        post_to_gtk([self = shared_from_this(), promise, ask] {
            try {
                promise->set_value(ask(self->clipboard_));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        if (answer.wait_for(kAnswerTimeout) != std::future_status::ready)
            throw platform::ClipboardReadError("the window did not answer");
        return answer.get();
    }

    GtkClipboard* clipboard_;
    std::thread::id gtk_thread_;
    // A fresh start counts as one change: whatever the clipboard holds then is the user's
    // latest copy, which the interface's ready check may offer.
    std::atomic<std::int64_t> count_{1};
};

}  // namespace

std::shared_ptr<platform::ClipboardReader> make_gtk_clipboard_reader() {
    auto reader = std::make_shared<GtkClipboardReader>();
    reader->connect();
    return reader;
}

}  // namespace brevonix::shell
