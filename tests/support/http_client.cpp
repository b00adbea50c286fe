#include "support/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace brevonix::testing {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

template <class Message>
HttpReply reply_of(const Message& res) {
    HttpReply reply;
    reply.status = res.result_int();
    for (const auto& f : res) {
        std::string name(f.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply.headers[name] = std::string(f.value());
    }
    reply.body = res.body();
    return reply;
}

}  // namespace

HttpReply http_request(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::map<std::string, std::string>& headers, const std::string& body) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    return reply_of(res);
}

HttpReply raw_request(std::uint16_t port, const std::string& method, const std::string& target,
                      const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
                      bool send_body) {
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
    return reply_of(parser.get());
}

HttpReply streamed_request(std::uint16_t port, const std::string& method, const std::string& target,
                           const std::vector<std::pair<std::string, std::string>>& headers, std::uint64_t body_size,
                           char byte) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    std::string head = method + " " + target + " HTTP/1.1\r\n";
    for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
    head += "Content-Length: " + std::to_string(body_size) + "\r\n\r\n";
    boost::asio::write(socket, boost::asio::buffer(head));
    const std::string chunk(64 * 1024, byte);
    const int fd = socket.native_handle();
    std::uint64_t sent = 0;
    while (sent < body_size) {
        pollfd p{fd, POLLIN | POLLOUT, 0};
        if (::poll(&p, 1, 30'000) <= 0) break;
        // Anything to read (an early answer, or the end of the connection): stop sending.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) break;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), body_size - sent));
        const ssize_t n = ::send(fd, chunk.data(), want, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        sent += static_cast<std::uint64_t>(n);
    }
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    beast::error_code ec;
    http::read(socket, buffer, parser, ec);
    if (ec && !parser.is_header_done()) return {};
    return reply_of(parser.get());
}

struct HttpConnection::Socket {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket{io};
    beast::flat_buffer buffer;
};

HttpConnection::HttpConnection(std::uint16_t port) : socket_(std::make_unique<Socket>()) {
    socket_->socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::send(const std::string& method, const std::string& target,
                          const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string head = method + " " + target + " HTTP/1.1\r\n";
    for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
    head += "\r\n";
    boost::asio::write(socket_->socket, boost::asio::buffer(head));
}

void HttpConnection::send_raw(const std::string& bytes) {
    boost::asio::write(socket_->socket, boost::asio::buffer(bytes));
}

HttpReply HttpConnection::read_reply() {
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    http::read(socket_->socket, socket_->buffer, parser);
    return reply_of(parser.get());
}

std::string HttpConnection::read_until(const std::string& text) {
    std::string seen(static_cast<const char*>(socket_->buffer.data().data()), socket_->buffer.size());
    socket_->buffer.consume(socket_->buffer.size());
    char chunk[512];
    while (seen.find(text) == std::string::npos) {
        const std::size_t n = socket_->socket.read_some(boost::asio::buffer(chunk));
        seen.append(chunk, n);
    }
    return seen;
}

}  // namespace brevonix::testing
