#pragma once
// Where in a JSON text a reader stopped, so that a refusal can say "at line {} column {}" as
// well as name the faulty field, and how deeply a text nests. The readers of outside JSON
// (request bodies, manifests, imported exports) word their errors through these.
#include <cstddef>
#include <optional>
#include <string_view>

#include "common/json_codec.h"

namespace brevonix::codec {

struct TextPosition {
    std::size_t line = 1;    // 1-based
    std::size_t column = 1;  // 1-based byte column
};

// The line and column of the byte at `index` (the end of the text when it lies past it).
TextPosition text_position_at(std::string_view text, std::size_t index);

// The position of the last byte the reader took before it failed with `error` on the
// well-formed JSON `text`: the end of the faulty value, the closing quote of a repeated key,
// the closing brace of an object that lacks a required key. The tree holds no positions, so
// the text is walked again along the error's path. Nothing when the path cannot be followed in
// the text (a record given in array form, a "?" step).
std::optional<TextPosition> decode_stop_position(std::string_view text, const DecodeError& error);

// Where the value at `path` (as DecodeError names it) begins in the well-formed JSON `text`:
// for a reader that refuses a value before taking any of it. Nothing when the path cannot be
// followed.
std::optional<TextPosition> value_start_position(std::string_view text, std::string_view path);

// The opening bracket that first takes the nesting of `text` past `max_depth` levels (the
// outermost array or object is level 1), or nothing when it stays within. Strings are skipped;
// the text before that bracket is taken to be well-formed, as it is when the parser got there.
std::optional<TextPosition> first_too_deep(std::string_view text, std::size_t max_depth);

}  // namespace brevonix::codec
