/*
 * Holds the base64 and hex codecs to exact text in both directions and to a DecodeError for
 * malformed input. The base64 refusals are compared by message, so the wording, the symbol's byte
 * value and its zero-based offset are part of the contract.
 */
#include "common/encoding.h"

#include <gtest/gtest.h>

namespace brevonix::encoding {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // The last raw value needs its explicit length of 4, since a plain literal would end at the
    // zero byte.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00\x3f", 4), "//4APw=="},
    };
    for (const auto& [raw, text] : vectors) {
        EXPECT_EQ(base64_encode(raw), text);
        EXPECT_EQ(base64_decode(text), raw) << text;
    }
}

TEST(Base64, RefusesEverythingButTheCanonicalForm) {
    // In "Zh==" the h stands for 33, binary 100001, but one byte uses just its top two bits, so
    // the low four must be zero as in g (32).
    const std::pair<const char*, const char*> cases[] = {
        {"Zg", "Invalid padding"},                         // padding left off
        {"Zm9", "Invalid padding"},
        {"Z", "Invalid input length: 1"},
        {"Zg=", "Invalid padding"},
        {"Zm9v Yg==", "Invalid symbol 32, offset 4."},     // white space inside
        {"Zm=v", "Invalid symbol 61, offset 2."},          // padding in the middle
        {"Zm9v-_==", "Invalid symbol 45, offset 4."},      // the URL-safe alphabet
        {"Zh==", "Invalid last symbol 104, offset 1."},    // unused bits set
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zg===", "Invalid symbol 61, offset 2."},
    };
    for (const auto& [text, message] : cases) {
        try {
            base64_decode(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const DecodeError& e) {
            EXPECT_STREQ(e.what(), message) << text;
        }
    }
}

TEST(Hex, RoundTripsAndRefusesBadDigits) {
    EXPECT_EQ(hex_encode(std::string("\x00\x9f\xff", 3)), "009fff");
    // Decoding takes digits of either case, while encoding writes lower case.
    EXPECT_EQ(hex_decode("009FfF"), std::string("\x00\x9f\xff", 3));
    EXPECT_THROW(hex_decode("abc"), DecodeError);
    EXPECT_THROW(hex_decode("zz"), DecodeError);
}

}  // namespace
}  // namespace brevonix::encoding
