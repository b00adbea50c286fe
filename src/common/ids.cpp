#include "common/ids.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>

#include "common/random_hex.h"
#include "common/text.h"

namespace brevonix::vault {

namespace {
constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

struct UlidState {
    std::mutex mu;
    std::uint64_t last_ms = 0;
    std::array<unsigned char, 10> last_random{};
};

UlidState& ulid_state() {
    static UlidState state;
    return state;
}

// Adds one to the 80-bit random part; false when it wrapped around.
bool increment(std::array<unsigned char, 10>& r) {
    for (int i = 9; i >= 0; --i) {
        if (++r[static_cast<std::size_t>(i)] != 0) return true;
    }
    return false;
}

std::string encode_ulid(std::uint64_t ms, const std::array<unsigned char, 10>& random) {
    // 128 bits, big-endian: 48 of time then 80 of randomness, written as 26 characters of
    // 5 bits each (the first character carries only the top 3).
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(ms >> (8 * (5 - i)));
    for (std::size_t i = 0; i < 10; ++i) bytes[6 + i] = random[i];
    auto bit = [&](unsigned b) -> unsigned { return b < 128 ? (bytes[15 - b / 8] >> (b % 8)) & 1u : 0u; };
    std::string out(26, '0');
    for (unsigned i = 0; i < 26; ++i) {
        unsigned shift = 5 * (25 - i);
        unsigned v = 0;
        for (unsigned k = 0; k < 5; ++k) v |= bit(shift + k) << k;
        out[i] = kCrockford[v];
    }
    return out;
}
}  // namespace

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string new_prefixed_id(std::string_view prefix) {
    auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms(), 0));
    std::array<unsigned char, 10> random{};
    {
        UlidState& st = ulid_state();
        std::lock_guard lock(st.mu);
        // Within one millisecond (or if the clock stepped back) continue from the last id,
        // so that ids made in a row keep their order.
        if (ms <= st.last_ms) {
            ms = st.last_ms;
            random = st.last_random;
            if (!increment(random)) {
                ++ms;
                fill_random_bytes(random.data(), random.size());
            }
        } else {
            fill_random_bytes(random.data(), random.size());
        }
        st.last_ms = ms;
        st.last_random = random;
    }
    std::string id(prefix);
    id += '_';
    id += encode_ulid(ms, random);
    return id;
}

std::string sanitize_sidecar_id(std::string_view id) {
    std::string out;
    for (char c : id) {
        if (out.size() >= 64) break;
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-';
        if (keep) out += c;
    }
    return out;
}

std::string sanitize_stored_file_name(const std::optional<std::string>& offered, std::string_view ext_in) {
    std::string_view ext_trimmed = text::trim(ext_in);
    while (!ext_trimmed.empty() && ext_trimmed.front() == '.') ext_trimmed.remove_prefix(1);
    std::string ext = text::to_lower(ext_trimmed);
    if (ext.empty()) ext = "bin";
    const std::string fallback = "original." + ext;

    if (!offered) return fallback;
    std::string_view name = text::trim(*offered);
    if (name.empty()) return fallback;

    if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name = name.substr(cut + 1);
    name = text::trim(name);

    std::string_view stem_view = name;
    if (auto dot = name.rfind('.'); dot != std::string_view::npos) stem_view = name.substr(0, dot);

    std::string stem;
    stem.reserve(stem_view.size());
    for (char c : stem_view) {
        switch (c) {
            case '\0': case '\t': case '\n': case '\r': case '"': case '*': case '/': case ':':
            case '<': case '>': case '?': case '\\': case '|':
                stem += '_';
                break;
            default:
                stem += c;
        }
    }
    std::string_view s = stem;
    auto junk = [](char c) { return c == '.' || c == ' ' || c == '_'; };
    while (!s.empty() && junk(s.front())) s.remove_prefix(1);
    while (!s.empty() && junk(s.back())) s.remove_suffix(1);
    s = text::take_chars(s, 72);
    if (s.empty() || s == "." || s == "..") return fallback;
    return std::string(s) + "." + ext;
}

}  // namespace brevonix::vault
