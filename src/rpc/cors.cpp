/*
 * Decides which cross-origin headers an answer carries. CorsLayer::handle asks admits about the
 * Origin, answers a preflight itself and otherwise amends what the next handler returns. A request
 * from an origin that is not admitted still runs; its answer merely lacks this layer's permission.
 */
#include "rpc/cors.h"

#include <boost/beast/core/string.hpp>

#include <algorithm>

#include "rpc/guards.h"
#include "rpc/router.h"

namespace brevonix::rpc {

namespace {

constexpr const char* kAllowMethods = "GET,HEAD,POST,OPTIONS";
constexpr const char* kAllowHeaders = "content-type,authorization,range,x-vex-meta";
constexpr const char* kExposeHeaders = "content-range,accept-ranges,content-length";

// The interface's development server; a release build has no use for it, so only debug
// builds let its pages read answers.
#ifndef NDEBUG
constexpr bool kAdmitDevServer = true;
#else
constexpr bool kAdmitDevServer = false;
#endif

}  // namespace

CorsLayer::CorsLayer(std::string server_origin, std::vector<std::string> interface_origins)
    : server_origin_(std::move(server_origin)), interface_origins_(std::move(interface_origins)) {}

bool CorsLayer::admits(std::string_view origin) const {
    // The origin is later echoed into a response header, so text with unprintable characters is
    // turned away first.
    if (!is_visible_text(origin)) return false;
    if (origin.starts_with("chrome-extension://") || origin.starts_with("moz-extension://")) return true;
    if (kAdmitDevServer && (origin == "http://localhost:1420" || origin == "http://127.0.0.1:1420")) return true;
    for (const auto& o : interface_origins_)
        if (origin == o) return true;
    return origin == server_origin_;
}

HttpResponse CorsLayer::handle(const HttpRequest& req, const Handler& next) const {
    const bool has_origin = req.has_header("origin");
    const std::string origin = req.header("origin");
    const bool admitted = has_origin && admits(origin);
    // An OPTIONS request without this header is no preflight and goes on to the next handler.
    if (req.method == "OPTIONS" && req.has_header("access-control-request-method")) {
        HttpResponse r = HttpResponse::empty(200);
        // A refused preflight also gets 200; the missing header is what makes the browser stop.
        if (admitted) r.with_header("access-control-allow-origin", origin);
        r.with_header("access-control-allow-methods", kAllowMethods);
        r.with_header("access-control-allow-headers", kAllowHeaders);
        r.with_header("vary", "origin, access-control-request-method, access-control-request-headers");
        return r;
    }
    HttpResponse r = next(req);
    amend_response(r, [admitted, origin](HttpResponse& out) {
        if (admitted) {
            // An answer open to every origin (the plug-in media route's "*") names this one
            // instead: a second header would make the browser refuse the answer.
            std::erase_if(out.headers, [](const auto& h) { return boost::beast::iequals(h.first, "access-control-allow-origin"); });
            out.with_header("access-control-allow-origin", origin);
            out.with_header("access-control-expose-headers", kExposeHeaders);
        }
        // Set for refused origins too, so that a cache does not hand one origin's answer to
        // another.
        out.with_header("vary", "origin, access-control-request-method, access-control-request-headers");
    });
    return r;
}

}  // namespace brevonix::rpc
