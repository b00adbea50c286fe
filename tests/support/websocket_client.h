#pragma once
// A WebSocket client for tests against the loopback servers: the handshake with chosen headers,
// then text messages sent in turn and read, each with a deadline, by a thread of its own.
// Compiled once, in websocket_client.cpp, so that its tests do not each compile Beast's.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevonix::testing {

class WebSocketClient {
public:
    // Opens `target` on 127.0.0.1:`port`, sending `host` as the Host header and the given
    // header lines besides the handshake's own. Connected, or the status of the refusal
    // (0 when nothing listens or the connection ended without an answer) in `refused`.
    WebSocketClient(std::uint16_t port, const std::string& host, const std::string& target,
                    const std::vector<std::pair<std::string, std::string>>& headers);
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    bool connected() const { return refused == 101; }
    unsigned refused = 0;  // 101 when connected

    void send(const std::string& text);
    // Bytes written to the connection as they are, past the WebSocket framing (a frame's head
    // without its payload, say).
    void send_raw(const std::string& bytes);
    // The next message, or none when nothing came within `wait` or the connection has ended.
    std::optional<std::string> read(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // True once the server has ended the connection, waiting up to `wait` for it.
    bool ended_within(std::chrono::milliseconds wait);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace brevonix::testing
