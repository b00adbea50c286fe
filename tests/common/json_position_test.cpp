/*
 * Checks the two places where a line and column are worked out from JSON text: the nesting limit,
 * which reports the first bracket past it, and decode_stop_position, which turns the path and
 * message of a DecodeError back into a position. Lines and columns count from 1.
 */
#include "common/json_position.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json_codec.h"

namespace brevonix::codec {
namespace {

// With levels 2 this gives [[1]].
std::string nested(std::size_t levels, std::string_view inner = "1") {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

std::string parse_error_of(std::string_view text, std::size_t max_depth) {
    try {
        parse_text(text, nullptr, max_depth);
    } catch (const DecodeError& e) {
        return e.what();
    }
    return "no error";
}

TEST(JsonDepthLimit, RefusesOnlyPastTheLimitAndNamesTheBracket) {
    EXPECT_EQ(parse_error_of(nested(4), 4), "no error");
    EXPECT_EQ(parse_error_of(nested(5), 4), "parse error at line 1, column 5: nesting deeper than 4 levels");
    // Brackets inside strings are text, and the position counts lines.
    EXPECT_EQ(parse_error_of("{\"a\": \"[[[[[[\",\n \"b\": [{\"c\": [1]}]}", 3),
              "parse error at line 2, column 14: nesting deeper than 3 levels");
    // The escaped quote does not end the string, so the two brackets after it are not counted. The
    // outer bracket is level 1, and those at columns 10, 11 and 12 are levels 2, 3 and 4.
    EXPECT_EQ(parse_error_of("[\"\\\"[[\", [[[0]]]]", 3),
              "parse error at line 1, column 12: nesting deeper than 3 levels");
    // The default holds for every reader: a hostile depth is refused, not recursed into.
    EXPECT_NO_THROW(parse_text(nested(kDefaultMaxJsonDepth), nullptr));
    EXPECT_THROW(parse_text(nested(100'000), nullptr), DecodeError);
}

TEST(JsonDepthLimit, FirstTooDeepWalksTextAlone) {
    // Closing brackets lower the depth again: six are opened in all, but never more than two at
    // once.
    EXPECT_FALSE(first_too_deep("[[1],[2],[3]]", 2));
    const auto at = first_too_deep("[\n[\n[1]]]", 2);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->line, 3u);
    EXPECT_EQ(at->column, 1u);
}

TEST(JsonStopPosition, PointsAtWhereTheReaderStopped) {
    const std::string text = "{\"items\": [\n  {\"name\": \"a\"},\n  {\"name\": 5}\n], \"id\": \"x\", \"id\": \"y\"}";
    struct Case {
        const char* path;
        const char* message;
        std::size_t line, column;
    };
    // The position depends on the kind of error. A wrong type points at the value, the 5 in column
    // 12; a missing field at the closing brace of its object, column 15; a duplicate at the
    // closing quote of the second key, column 18.
    for (const Case& c : {
             Case{"items[1].name", "invalid type: integer `5`, expected a string", 3, 12},
             Case{"items[0]", "missing field `kind`", 2, 15},
             Case{"", "duplicate field `id`", 4, 18},
         }) {
        SCOPED_TRACE(c.path);
        const auto at = decode_stop_position(text, DecodeError(c.path, c.message));
        ASSERT_TRUE(at);
        EXPECT_EQ(at->line, c.line);
        EXPECT_EQ(at->column, c.column);
    }
    // A path that leads nowhere in the text gives no position: items has two elements, and "?"
    // matches no key.
    EXPECT_FALSE(decode_stop_position(text, DecodeError("items[7]", "invalid type: null, expected a map")));
    EXPECT_FALSE(decode_stop_position(text, DecodeError("?.x", "invalid value")));
}

}  // namespace
}  // namespace brevonix::codec
