/*
 * Checks that n random bytes come out as 2n lowercase hex digits, zero included, and that 100
 * draws of 16 bytes are all different.
 */
#include "common/random_hex.h"

#include <gtest/gtest.h>

#include <set>

namespace brevonix {
namespace {

TEST(RandomHex, LengthAlphabetAndFreshness) {
    for (std::size_t n : {0u, 16u, 20u, 24u, 32u}) {
        std::string s = generate_random_hex(n);
        EXPECT_EQ(s.size(), 2 * n);
        EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
    }
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) seen.insert(generate_random_hex(16));
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace brevonix
