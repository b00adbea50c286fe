#pragma once
// The shell for machines without a display: the embedded interface and the command bridge
// served on a loopback port, opened in any local browser. Every request must name the
// loopback host and port. Each address carries a one-time token: its first use sets the
// session cookie and hands the page the bridge key, which the page keeps in its tab's session
// storage; a reload brings the cookie and gets the page without the key. The page's calls,
// their answers and the studio's events share one WebSocket, opened only by the studio's own
// page with both the cookie and the key.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/core_services.h"

namespace brevonix::app {
class Dispatcher;
}
namespace brevonix::rpc {
class HttpServer;
}

namespace brevonix::shell {

// Asks the page to open a plug-in window: {label, url, title, width, height}.
inline constexpr std::string_view kOpenPluginWindowEvent = "plugin://open-window";

class BrowserShell final : public app::WindowShell {
public:
    // Binds 127.0.0.1 on `port` (0: any free port). Throws AppError when it cannot.
    explicit BrowserShell(std::uint16_t port = 0);
    ~BrowserShell() override;

    // Starts serving; calls go to `dispatcher`. `on_page_connected` runs once, on a server
    // thread, when the first page's socket has connected and so can receive events.
    void start(app::Dispatcher& dispatcher, std::function<void()> on_page_connected = {});
    // A fresh address to open, with a token that works once. Up to 16 addresses not opened yet
    // stay valid; minting more lets the oldest lapse.
    std::string new_address();
    std::uint16_t port() const;
    // Blocks until request_exit; returns the exit code.
    int wait_for_exit();
    // Closes the pages' sockets and stops serving, waiting for the requests in progress. Call it
    // before the dispatcher and the pools the calls run on go: a request still arriving would
    // otherwise wait for work that no pool will ever run. Also done by the destructor.
    void stop_serving();

    void emit(std::string_view event, const codec::json& payload) override;
    bool has_main_window() const override { return false; }
    void show_main_window() override {}
    void set_always_on_top(bool) override;
    void open_plugin_window(const app::PluginWindowRequest& request) override;
    void set_window_title(const std::string&) override {}
    void request_exit(int code) override;
    void request_restart() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brevonix::shell
