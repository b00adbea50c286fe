#pragma once
// The one cross-origin layer of the loopback interface. It never refuses a request: it only
// decides whether the answer carries the permission a browser needs to hand it to a page.
#include <string>
#include <string_view>
#include <vector>

#include "rpc/http_server.h"

namespace brevonix::rpc {

class CorsLayer {
public:
    // `server_origin` is "http://127.0.0.1:{port}"; `interface_origins` are the exact origins
    // from which the window shell serves the embedded interface.
    CorsLayer(std::string server_origin, std::vector<std::string> interface_origins);

    bool admits(std::string_view origin) const;

    // Preflights are answered here; every other request goes to `next` and its answer gets
    // the mirrored origin when the origin is admitted.
    HttpResponse handle(const HttpRequest& req, const Handler& next) const;

private:
    std::string server_origin_;
    std::vector<std::string> interface_origins_;
};

}  // namespace brevonix::rpc
