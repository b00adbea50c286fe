#pragma once
// A loopback interface started in the test on a free port, with a vault whose caches live in
// the test's folder, and a raw client that sends exactly the header lines it is given.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "db/db_fixture.h"
#include "rpc/rpc_router.h"
#include "services/thumb_cache.h"

namespace brevonix::testing {

inline constexpr const char* kInternalKey = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kExtensionKey = "fedcba9876543210fedcba9876543210fedcba98";
inline constexpr const char* kMcpToken = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
inline constexpr const char* kExtToken = "ft_tok_bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
inline constexpr const char* kExtId = "abcdefghijklmnop";

struct Reply {
    unsigned status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Sends the request line, the given header lines as they are (no Host unless given) and the body.
inline Reply raw_request(std::uint16_t port, const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body = {},
                         bool send_body = true) {
    namespace beast = boost::beast;
    namespace http = beast::http;
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    std::string head = method + " " + target + " HTTP/1.1\r\n";
    for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
    if (!body.empty() || method == "POST") head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "\r\n";
    boost::asio::write(socket, boost::asio::buffer(head));
    if (send_body && !body.empty()) boost::asio::write(socket, boost::asio::buffer(body));
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    if (method == "HEAD") parser.skip(true);
    http::read(socket, buffer, parser);
    Reply r;
    r.status = parser.get().result_int();
    for (const auto& f : parser.get()) {
        std::string name(f.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        r.headers[name] = std::string(f.value());
    }
    r.body = parser.get().body();
    return r;
}

class RpcTest : public VaultTest {
protected:
    RpcTest() {
        SharedCoreState s;
        s.vault_root = vault_;
        s.vault_name = "Studio";
        s.internal_media_key = kInternalKey;
        s.extension_media_key = kExtensionKey;
        s.mcp_token = kMcpToken;
        s.config_dir = tmp_ / "config";
        s.paired_extensions.push_back({kExtId, "chrome", kExtToken, 1});
        state_ = std::make_unique<SharedState>(std::move(s));
        server_ = rpc::HttpServer::bind_loopback({0});
        port_ = server_->port();
        state_->write([&](SharedCoreState& s) { s.rpc_port = port_; });
        server_->serve(rpc::build_rpc_router({state_.get(), nullptr}), rpc::rpc_body_limit, rpc::HandlerMode::kInline);
        auto& g = perf_cache::global_thumb_cache();
        std::lock_guard lock(g.mu);
        g.cache.clear();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    // A request with a valid Host and the given extra header lines.
    Reply request(const std::string& method, const std::string& target,
                  std::vector<std::pair<std::string, std::string>> headers = {}, const std::string& body = {}) {
        headers.insert(headers.begin(), {"Host", host()});
        return raw_request(port_, method, target, headers, body);
    }
    Reply get(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}) {
        return request("GET", target, std::move(headers));
    }

    std::unique_ptr<SharedState> state_;
    std::unique_ptr<rpc::HttpServer> server_;
    std::uint16_t port_ = 0;
};

}  // namespace brevonix::testing
