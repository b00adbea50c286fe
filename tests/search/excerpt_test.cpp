#include "db/excerpt.h"

#include <gtest/gtest.h>

namespace brevonix::db {
namespace {

TEST(CleanExcerpt, CollapsesWhiteSpaceAndCutsAt200Characters) {
    EXPECT_EQ(clean_excerpt(std::nullopt), std::nullopt);
    EXPECT_EQ(clean_excerpt(" \n\t\u3000 "), std::nullopt);
    EXPECT_EQ(clean_excerpt("  first\n\n line \t two  "), "first line two");
    std::string long_text;
    for (int i = 0; i < 150; ++i) long_text += "字 ";
    const auto cut = clean_excerpt(long_text);
    ASSERT_TRUE(cut);
    // 100 characters and 100 single blanks: the cut may end on a blank.
    EXPECT_EQ(*cut, long_text.substr(0, 100 * 4));
}

}  // namespace
}  // namespace brevonix::db
