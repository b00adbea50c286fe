#pragma once
// Where in a request body the record reader stopped, so that a refusal can say "at line {}
// column {}" as well as name the faulty field. The body has already been parsed, so the value
// tree holds no positions; the text is walked again along the error's path instead.
#include <cstddef>
#include <optional>
#include <string_view>

#include "common/json_codec.h"

namespace brevonix::rpc {

struct TextPosition {
    std::size_t line = 1;    // 1-based
    std::size_t column = 1;  // 1-based byte column of the last byte read
};

// The position of the last byte the reader took before it failed with `error` on the
// well-formed JSON `text`: the end of the faulty value, the closing quote of a repeated key,
// the closing brace of an object that lacks a required key. Nothing when the path cannot be
// followed in the text (a record given in array form, a "?" step).
std::optional<TextPosition> decode_stop_position(std::string_view text, const codec::DecodeError& error);

}  // namespace brevonix::rpc
