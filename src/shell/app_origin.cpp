#include "shell/app_origin.h"

#include <fmt/format.h>

#include "app/embedded_assets.h"
#include "common/encoding.h"
#include "common/text.h"
#include "common/uri.h"

namespace brevonix::shell {

namespace {

std::string percent_decode(std::string_view s) { return text::from_utf8_lossy(encoding::percent_decode_lenient(s, false)); }

const app::EmbeddedAsset* exact(const std::string& key) {
    // find_embedded_asset reads "/" as the host page; only real keys count here.
    if (key == "/") return nullptr;
    return app::find_embedded_asset(key);
}

}  // namespace

const app::EmbeddedAsset* resolve_interface_asset(std::string_view request_path) {
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    std::string_view rest = decoded;
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) return app::find_embedded_asset("/index.html");
    std::string key = "/" + std::string(rest);
    for (const std::string& candidate : {key, key + ".html", key + "/index.html"})
        if (const app::EmbeddedAsset* a = exact(candidate)) return a;
    return app::find_embedded_asset("/index.html");
}

std::string interface_content_policy(std::string_view nonce) {
    // The command bridge travels by script messages, which no directive governs, so the policy
    // needs no channel of its own. The nonce goes to scripts only: in a style directive it would
    // switch off 'unsafe-inline' and with it every inline style attribute of the interface.
    return fmt::format(
        "default-src 'self'; "
        "script-src 'self' 'nonce-{}'; "
        "img-src 'self' data: blob: http://127.0.0.1:* http://localhost:* http://*.localhost:*; "
        "media-src 'self' data: blob: http://127.0.0.1:* http://localhost:*; "
        "frame-src 'self' data: blob: http://127.0.0.1:* http://localhost:* http://*.localhost:*; "
        "connect-src 'self' http://127.0.0.1:* http://localhost:* http://*.localhost:*; "
        "style-src 'self' 'unsafe-inline'",
        nonce);
}

std::string preview_host_content_policy() {
    return "default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval'; style-src 'unsafe-inline'; "
           "img-src data: blob:; font-src data:; media-src data: blob:; sandbox allow-scripts";
}

bool navigation_allowed(std::string_view uri_text) {
    auto parsed = uri::parse_strict(uri_text);
    if (!parsed) return false;
    std::string scheme = text::to_lower(parsed->scheme());
    if (scheme == kInterfaceScheme) return true;
    if (scheme == "about" || scheme == "data" || scheme == "blob") return true;
    if (scheme != "http") return false;
    std::string host = text::to_lower(parsed->encoded_host());
    return host == "127.0.0.1" || host == "localhost" || host.ends_with(".localhost");
}

bool shell_request_granted(std::string_view window_label, std::string_view request) {
    if (window_label == "main") return request == "shell:open_file_dialog" || request == "shell:save_file_dialog";
    if (window_label.size() > 7 && window_label.starts_with("plugin-"))
        return request == "window:close" || request == "window:set_focus" || request == "window:set_title";
    return false;
}

}  // namespace brevonix::shell
