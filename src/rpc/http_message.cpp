// The request and answer records of the loopback server.
#include "rpc/http_server.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>
#include <algorithm>
#include <charconv>
#include <unistd.h>

namespace brevonix::rpc {

std::string HttpRequest::header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
}

bool HttpRequest::has_header(const std::string& lower_name) const { return headers.contains(lower_name); }

BodyFile::~BodyFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

HttpResponse HttpResponse::text(unsigned status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("content-type", "text/plain; charset=utf-8");
    return r;
}

HttpResponse HttpResponse::json(unsigned status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("content-type", "application/json");
    return r;
}

HttpResponse HttpResponse::empty(unsigned status) {
    HttpResponse r;
    r.status = status;
    return r;
}

HttpResponse HttpResponse::later(std::function<HttpResponse()> work) {
    HttpResponse r;
    r.deferred = std::move(work);
    return r;
}

HttpResponse HttpResponse::upgrade(WebSocketHandlers handlers) {
    HttpResponse r;
    r.status = 101;
    r.websocket = std::make_shared<const WebSocketHandlers>(std::move(handlers));
    return r;
}

HttpResponse& HttpResponse::with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (boost::beast::iequals(k, name)) return v;
    return {};
}

bool format_answer_head(const HttpResponse& r, bool keep_alive, std::uint64_t body_length, std::string& out) {
    using boost::beast::iequals;
    const auto clean = [](std::string_view text) {
        return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    };
    bool has_length = false;
    for (const auto& [name, value] : r.headers) {
        if (!clean(name) || !clean(value) || iequals(name, "connection") || iequals(name, "transfer-encoding"))
            return false;
        has_length = has_length || iequals(name, "content-length");
    }
    if (r.status < 100 || r.status > 999) return false;
    char number[24];
    out.clear();
    out += "HTTP/1.1 ";
    out.append(number, std::to_chars(number, number + sizeof number, r.status).ptr);
    out += ' ';
    const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(r.status));
    out.append(reason.data(), reason.size());
    out += "\r\n";
    for (const auto& [name, value] : r.headers) {
        out += name;
        out += ": ";
        // Optional white space around a value is not part of it.
        const std::string_view v(value);
        const auto first = v.find_first_not_of(" \t");
        if (first != v.npos) out += v.substr(first, v.find_last_not_of(" \t") - first + 1);
        out += "\r\n";
    }
    if (!keep_alive) out += "Connection: close\r\n";
    if (!has_length) {
        out += "Content-Length: ";
        out.append(number, std::to_chars(number, number + sizeof number, body_length).ptr);
        out += "\r\n";
    }
    out += "\r\n";
    return true;
}

}  // namespace brevonix::rpc
