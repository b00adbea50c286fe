#pragma once
// Base64 (standard alphabet, canonical padding) and hexadecimal text.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::encoding {

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value of one hexadecimal digit (either case), or -1.
int hex_value(char c);
// Percent-decoding that never fails: a malformed escape stays as written, and "+" becomes a
// blank when `plus_is_space` (form encoding). The bytes are returned as decoded.
std::string percent_decode_lenient(std::string_view text, bool plus_is_space);
// Percent-encoding of one path segment or query value: every byte except the unreserved
// ASCII letters, digits and "-._~" becomes "%XX" (upper-case hexadecimal).
std::string percent_encode_component(std::string_view text);

std::string base64_encode(std::string_view bytes);
// Strict decoding: "=" padding required and canonical, no white space, unused trailing
// bits zero. Throws DecodeError naming the faulty symbol and its offset.
std::string base64_decode(std::string_view text);
// A base64 content text as clients send it: when it holds a comma only what follows the
// first comma counts (a data-URL prefix is dropped unread), surrounding white space is
// trimmed, and the rest is decoded strictly as above. Throws DecodeError.
std::string decode_base64_content(std::string_view text);

std::string hex_encode(std::string_view bytes);  // lower case
std::string hex_encode(const unsigned char* data, std::size_t size);
std::string hex_decode(std::string_view text);   // either case; throws DecodeError

}  // namespace brevonix::encoding
