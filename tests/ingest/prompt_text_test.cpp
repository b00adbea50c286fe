#include "ingest/prompt_text.h"

#include <gtest/gtest.h>

namespace brevonix::vault {
namespace {

TEST(CleanPromptText, Cases) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {" \n\t\n  ", ""},
        {"a\ntext\nb", "a\nb"},                       // marker line dropped, no empty line left
        {"a\ntext\\   \nb", "a\nb"},                  // with its backslash and trailing spaces
        {"a\ntext \\\nb", "a\ntext\nb"},              // a space before the backslash keeps the line
        {"a\n  text\nb", "a\n  text\nb"},             // leading spaces keep it too
        {"a\n\\\nb", "a\n\nb"},                       // a lone backslash becomes an empty line
        {"line\\\nnext", "line\nnext"},               // one trailing backslash removed
        {"line\\\\\nnext", "line\\\nnext"},           // only one of two
        {"a\n\n\n\nb", "a\n\nb"},                     // runs of line breaks cut to two
        {"a\n\nb", "a\n\nb"},
        {"\\*\\*bold\\*\\*", "**bold**"},             // escaped Markdown emphasis
        {"\\\\#tag", "\\#tag"},                       // each pass runs once
        {"a\\ text\\b", "a\nb"},                      // the inline marker becomes a line break
        {"context\\ word", "con word"},               // "text\" inside a word is removed
        {"keep \\q and \\(x\\) \\[y\\] \\~ \\> \\| \\. \\- \\_", "keep \\q and (x) [y] ~ > | . - _"},
        {"win\r\ndows\r\n", "win\ndows"},             // CR LF becomes LF, no CR left
        {"old\rmac\r", "old\rmac"},                   // a lone CR is no line break
    };
    for (const auto& c : cases) EXPECT_EQ(clean_prompt_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace brevonix::vault
