#include "cloud/gateway_client.h"

#include "common/text.h"

namespace brevonix::cloud_compute {

namespace {

bool is_credential_header(const std::string& line) {
    const std::string name = text::to_lower(text::trim(std::string_view(line).substr(0, line.find(':'))));
    return name == "cookie" || name == "authorization" || name == "origin";
}

bool token_is_already_encoded(std::string_view token) {
    for (std::string_view seq : {"%2B", "%2b", "%2F", "%2f", "%3D", "%3d"})
        if (token.find(seq) != std::string_view::npos) return true;
    return false;
}

std::string encode_session_token(std::string_view token) {
    if (token_is_already_encoded(token)) return std::string(token);
    std::string out;
    out.reserve(token.size());
    for (char c : token) {
        switch (c) {
            case ' ': out += "%20"; break;
            case '+': out += "%2B"; break;
            case '/': out += "%2F"; break;
            case '=': out += "%3D"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

http_client::Request GatewayClient::request(std::string method, std::string url) const {
    http_client::Request r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.total_time_limit = time_limit_;
    r.connect_time_limit = std::min<std::chrono::milliseconds>(time_limit_, std::chrono::seconds(15));
    r.max_body_bytes = kMaxGatewayAnswerBytes;
    r.user_agent = user_agent_;
    r.cancel = cancel_;
    return r;
}

http_client::Response GatewayClient::send(http_client::Request request) const {
    return http_client::send_following_redirects(
        client_, std::move(request), kMaxGatewayRedirects,
        [](const std::string& from, const std::string& to, http_client::Request& next) {
            if (http_client::origin_of(from) != http_client::origin_of(to)) std::erase_if(next.headers, is_credential_header);
            return true;
        });
}

GatewayClient build_http_client(std::uint64_t time_limit_seconds, const std::atomic<bool>* cancel) {
    return GatewayClient(std::chrono::seconds(static_cast<std::int64_t>(time_limit_seconds)),
                         std::string(kGatewayUserAgent), cancel);
}

std::vector<std::string> kavrino_auth_cookie_variants(const ComputeGatewayConfig& config) {
    SessionInput session = normalize_kavrino_session_input(config.kavrino_session_token);
    if (session.token.empty()) return {};
    std::string name;
    if (session.cookie_name)
        name = *session.cookie_name;
    else if (const std::string_view stored = text::trim(config.kavrino_cookie_name); !stored.empty())
        name = std::string(stored);
    else
        name = default_kavrino_cookie_name();

    const std::string encoded = encode_session_token(session.token);
    std::vector<std::string> values{name + "=" + encoded};
    if (encoded != session.token) values.push_back(name + "=" + session.token);
    constexpr std::string_view kSecurePrefix = "__Secure-";
    if (name.size() >= kSecurePrefix.size() && name.starts_with(kSecurePrefix))
        values.push_back(name.substr(kSecurePrefix.size()) + "=" + encoded);
    return values;
}

std::string body_excerpt(const std::string& body, std::size_t max_bytes) {
    const std::string valid = text::from_utf8_lossy(body);
    return std::string(text::truncate_utf8_bytes(valid, max_bytes));
}

bool is_printable_header_value(std::string_view value) {
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    return true;
}

}  // namespace brevonix::cloud_compute
