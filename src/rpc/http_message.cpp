// The request and answer records of the loopback server.
#include "rpc/http_server.h"

#include <boost/beast/core/string.hpp>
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

HttpResponse& HttpResponse::with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (boost::beast::iequals(k, name)) return v;
    return {};
}

}  // namespace brevonix::rpc
