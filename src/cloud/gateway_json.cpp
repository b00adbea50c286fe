#include "cloud/gateway_json.h"

#include <limits>


namespace brevonix::cloud_compute {

namespace {
// Far beyond any answer the gateway gives; keeps a hostile answer from nesting without end.
constexpr std::size_t kMaxGatewayJsonDepth = 64;
}  // namespace

const codec::ojson* member(const codec::ojson& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    const auto it = v.find(std::string(key));
    return it == v.end() ? nullptr : &*it;
}

std::optional<std::int64_t> as_int64(const codec::ojson& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::int64_t> envelope_code(const codec::ojson& body) {
    const codec::ojson* code = member(body, "code");
    return code ? as_int64(*code) : std::nullopt;
}

const codec::ojson& envelope_payload(const codec::ojson& body) {
    const codec::ojson* data = member(body, "data");
    return data ? *data : body;
}

std::optional<std::string> text_member(const codec::ojson& v, std::string_view key) {
    const codec::ojson* m = member(v, key);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

std::optional<codec::ojson> parse_gateway_json(std::string_view body) {
    try {
        return codec::parse_text(body, nullptr, kMaxGatewayJsonDepth);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string json_error_text(std::string_view body) {
    try {
        (void)codec::parse_text(body, nullptr, kMaxGatewayJsonDepth);
    } catch (const codec::DecodeError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "not JSON";
}

}  // namespace brevonix::cloud_compute
