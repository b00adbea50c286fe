#include "support/websocket_client.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace brevonix::testing {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// The stream is used on its own loop only: reads run there one after the other, and a write
// is posted to it and waited for, so the answers to pings and the test's writes never overlap.
struct WebSocketClient::State {
    boost::asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    beast::flat_buffer buffer;
    // Keeps the loop running after the connection ends, so that a later write still fails.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> busy{io.get_executor()};
    std::thread loop;
    std::mutex mu;
    std::condition_variable arrived;
    std::deque<std::string> messages;
    bool ended = false;

    void read_next() {
        ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
            std::lock_guard lock(mu);
            if (ec) {
                ended = true;
                arrived.notify_all();
                return;
            }
            messages.push_back(beast::buffers_to_string(buffer.data()));
            buffer.consume(buffer.size());
            arrived.notify_all();
            read_next();
        });
    }
};

WebSocketClient::WebSocketClient(std::uint16_t port, const std::string& host, const std::string& target,
                                 const std::vector<std::pair<std::string, std::string>>& headers)
    : state_(std::make_unique<State>()) {
    auto& ws = state_->ws;
    auto& io = state_->io;
    // The connect and the handshake run on the loop under one deadline: a port taken meanwhile
    // by a server that never answers must fail the test, not hang it.
    boost::asio::steady_timer deadline(io, std::chrono::seconds(20));
    bool late = false;
    deadline.async_wait([&](beast::error_code ec) {
        if (ec) return;
        late = true;
        beast::error_code ignore;
        beast::get_lowest_layer(ws).close(ignore);
    });
    const auto run_until = [&io](const bool& finished) {
        while (!finished) io.run_one();
    };
    beast::error_code ec;
    bool finished = false;
    beast::get_lowest_layer(ws).async_connect({boost::asio::ip::make_address("127.0.0.1"), port},
                                              [&](beast::error_code e) {
                                                  ec = e;
                                                  finished = true;
                                              });
    run_until(finished);
    const bool reached = !ec && !late;
    websocket::response_type res;
    if (reached) {
        ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
            for (const auto& [name, value] : headers) req.set(name, value);
        }));
        ws.read_message_max(256ull * 1024 * 1024);
        finished = false;
        ws.async_handshake(res, host, target, [&](beast::error_code e) {
            ec = e;
            finished = true;
        });
        run_until(finished);
    }
    deadline.cancel();
    bool cancelled = false;
    boost::asio::post(io, [&cancelled] { cancelled = true; });
    run_until(cancelled);  // the timer's handler has run before the locals it uses go
    if (ec || late) {
        refused = reached && !late ? res.result_int() : 0;
        return;
    }
    refused = 101;
    if (!connected()) return;
    state_->read_next();
    state_->loop = std::thread([s = state_.get()] { s->io.run(); });
}

WebSocketClient::~WebSocketClient() {
    boost::asio::post(state_->io, [s = state_.get()] {
        beast::error_code ignore;
        beast::get_lowest_layer(s->ws).shutdown(tcp::socket::shutdown_both, ignore);
        beast::get_lowest_layer(s->ws).close(ignore);
        s->busy.reset();
    });
    if (state_->loop.joinable()) state_->loop.join();
}

void WebSocketClient::send(const std::string& text) {
    if (!connected()) throw std::logic_error("the WebSocket is not connected");
    std::promise<beast::error_code> written;
    auto done = written.get_future();
    boost::asio::post(state_->io, [s = state_.get(), &text, &written] {
        s->ws.text(true);
        s->ws.async_write(boost::asio::buffer(text),
                          [&written](beast::error_code ec, std::size_t) { written.set_value(ec); });
    });
    if (auto ec = done.get()) throw beast::system_error(ec);
}

void WebSocketClient::send_raw(const std::string& bytes) {
    if (!connected()) throw std::logic_error("the WebSocket is not connected");
    std::promise<beast::error_code> written;
    auto done = written.get_future();
    boost::asio::post(state_->io, [s = state_.get(), &bytes, &written] {
        beast::error_code ec;
        boost::asio::write(beast::get_lowest_layer(s->ws), boost::asio::buffer(bytes), ec);
        written.set_value(ec);
    });
    if (auto ec = done.get()) throw beast::system_error(ec);
}

std::optional<std::string> WebSocketClient::read(std::chrono::milliseconds wait) {
    std::unique_lock lock(state_->mu);
    state_->arrived.wait_for(lock, wait, [this] { return !state_->messages.empty() || state_->ended; });
    if (state_->messages.empty()) return std::nullopt;
    std::string out = std::move(state_->messages.front());
    state_->messages.pop_front();
    return out;
}

bool WebSocketClient::ended_within(std::chrono::milliseconds wait) {
    std::unique_lock lock(state_->mu);
    return state_->arrived.wait_for(lock, wait, [this] { return state_->ended; });
}

}  // namespace brevonix::testing
