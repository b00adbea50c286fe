#pragma once
// Reading the gateway's JSON answers: members that may be missing or of any type, integers
// within the signed 64-bit range, and the answer envelope ("code", "message", "data").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_codec.h"

namespace brevonix::cloud_compute {

// The member `key` of `v` when `v` is an object holding it; null pointer otherwise.
const codec::ojson* member(const codec::ojson& v, std::string_view key);

// The value when it is an integer within the signed 64-bit range.
std::optional<std::int64_t> as_int64(const codec::ojson& v);

// The envelope's "code" when it is such an integer.
std::optional<std::int64_t> envelope_code(const codec::ojson& body);

// The envelope's payload: "data" when present, else the whole answer.
const codec::ojson& envelope_payload(const codec::ojson& body);

// The text member `key` when it is text.
std::optional<std::string> text_member(const codec::ojson& v, std::string_view key);

// The answer parsed, or nothing when it is not JSON.
std::optional<codec::ojson> parse_gateway_json(std::string_view body);

// The parser's own text for an answer that is not JSON.
std::string json_error_text(std::string_view body);

}  // namespace brevonix::cloud_compute
