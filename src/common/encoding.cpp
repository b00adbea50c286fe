#include "common/encoding.h"

#include <array>
#include <fmt/format.h>

#include "common/text.h"

namespace brevonix::encoding {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> make_reverse() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
}
constexpr auto kReverse = make_reverse();

}  // namespace

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode_lenient(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plus_is_space) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string percent_encode_component(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t n = at(i) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64_decode(std::string_view text) {
    const std::size_t len = text.size();
    // Padding may only end the text: count it, then every other byte must be a symbol.
    std::size_t pad = 0;
    while (pad < len && pad < 2 && text[len - 1 - pad] == '=') ++pad;
    const std::size_t body = len - pad;
    for (std::size_t i = 0; i < body; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (kReverse[c] < 0) throw DecodeError(fmt::format("Invalid symbol {}, offset {}.", c, i));
    }
    if (len % 4 != 0) {
        if (body % 4 == 1) throw DecodeError(fmt::format("Invalid input length: {}", len));
        throw DecodeError("Invalid padding");
    }
    if (pad > 0 && body % 4 + pad != 4) throw DecodeError("Invalid padding");

    std::string out;
    out.reserve(body / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < body; ++i) {
        acc = (acc << 6) | static_cast<uint32_t>(kReverse[static_cast<unsigned char>(text[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Canonical form: the bits left over after the last whole byte must be zero.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        std::size_t last = body - 1;
        throw DecodeError(fmt::format("Invalid last symbol {}, offset {}.",
                                      static_cast<unsigned char>(text[last]), last));
    }
    return out;
}

std::string decode_base64_content(std::string_view text) {
    if (auto comma = text.find(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
    return base64_decode(text::trim(text));
}

std::string hex_encode(const unsigned char* data, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = kHex[data[i] >> 4];
        out[2 * i + 1] = kHex[data[i] & 0xF];
    }
    return out;
}

std::string hex_encode(std::string_view bytes) {
    return hex_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) throw DecodeError("Odd number of digits");
    std::string out(text.size() / 2, '\0');
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = hex_value(text[i]);
        int lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) {
            std::size_t bad = hi < 0 ? i : i + 1;
            throw DecodeError(fmt::format("Invalid character {:?} at position {}", text[bad], bad));
        }
        out[i / 2] = static_cast<char>((hi << 4) | lo);
    }
    return out;
}

}  // namespace brevonix::encoding
