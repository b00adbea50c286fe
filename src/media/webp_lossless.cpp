#include "media/webp_lossless.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/scratch.h"

namespace brevonix::media {

namespace {

constexpr int kMaxSide = 16384;
constexpr int kBlockBits = 5;  // predictor blocks of 32 x 32 pixels
constexpr int kGreenAlphabet = 256 + 24;
constexpr int kDistanceAlphabet = 40;
constexpr int kMaxRun = 4096;  // the longest copy one length code can say
constexpr std::size_t kMinRun = 3;
constexpr int kCacheBits = 10;
constexpr int kModeLeft = 1, kModeTop = 2, kModeSelect = 11, kModeGradient = 12;
constexpr std::array<int, 4> kModes = {kModeLeft, kModeTop, kModeSelect, kModeGradient};
constexpr std::array<int, 19> kCodeLengthOrder = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Bits go out least significant first, as the format reads them.
class BitWriter {
public:
    explicit BitWriter(std::size_t reserve) { out_.reserve(reserve); }

    [[gnu::always_inline]] void put(std::uint32_t bits, int count) {  // count <= 32, bits already within count
        acc_ |= static_cast<std::uint64_t>(bits) << used_;
        used_ += count;
        if (used_ >= 32) {
            const auto word = static_cast<std::uint32_t>(acc_);
            const char bytes[4] = {static_cast<char>(word), static_cast<char>(word >> 8), static_cast<char>(word >> 16),
                                   static_cast<char>(word >> 24)};
            out_.append(bytes, 4);
            acc_ >>= 32;
            used_ -= 32;
        }
    }

    std::string finish() {
        for (; used_ > 0; used_ -= std::min(used_, 8)) {
            out_.push_back(static_cast<char>(acc_ & 0xff));
            acc_ >>= 8;
        }
        return std::move(out_);
    }

private:
    std::string out_;
    std::uint64_t acc_ = 0;
    int used_ = 0;
};

// Lengths of a complete prefix code for the counts, none over max_length. A single used
// symbol gets length 1 (readers give it no bits at all); unused symbols get 0.
std::vector<std::uint8_t> code_lengths(const std::vector<std::uint32_t>& counts, int max_length) {
    const int n = static_cast<int>(counts.size());
    std::vector<std::uint8_t> lengths(counts.size(), 0);
    std::vector<int> used;  // least frequent first
    for (int s = 0; s < n; ++s)
        if (counts[s]) used.push_back(s);
    if (used.size() == 1) lengths[used[0]] = 1;
    if (used.size() < 2) return lengths;
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return counts[a] < counts[b]; });
    const std::size_t m = used.size();
    // Huffman's construction with two queues: the leaves in order of weight, and the joined
    // nodes, which are made in order of weight too. While the tree is too deep, rare symbols
    // are counted as more frequent than they are, which flattens it (and keeps their order).
    std::vector<std::uint64_t> weight(2 * m - 1);
    std::vector<std::size_t> parent(2 * m - 1);
    std::vector<int> depth(2 * m - 1);
    for (std::uint64_t floor = 1;; floor *= 2) {
        for (std::size_t i = 0; i < m; ++i) weight[i] = std::max<std::uint64_t>(counts[used[i]], floor);
        std::size_t leaf = 0, joined = m;  // the next of each queue
        auto take = [&](std::size_t next_node) {
            if (leaf < m && (joined == next_node || weight[leaf] <= weight[joined])) return leaf++;
            return joined++;
        };
        for (std::size_t node = m; node < 2 * m - 1; ++node) {
            const std::size_t a = take(node), b = take(node);
            weight[node] = weight[a] + weight[b];
            parent[a] = parent[b] = node;
        }
        // Parents are numbered after their children, so depths fill from the root down.
        depth[2 * m - 2] = 0;
        int deepest = 0;
        for (std::size_t node = 2 * m - 2; node-- > 0;) {
            depth[node] = depth[parent[node]] + 1;
            if (node < m) deepest = std::max(deepest, depth[node]);
        }
        if (deepest <= max_length) {
            for (std::size_t i = 0; i < m; ++i) lengths[used[i]] = static_cast<std::uint8_t>(depth[i]);
            return lengths;
        }
    }
}

// A prefix code ready to write: canonical codes with their bits reversed, and the number of
// bits each symbol takes in the data (none when the code has a single symbol).
struct PrefixCode {
    std::vector<std::uint8_t> lengths;
    std::vector<std::uint16_t> codes;
    std::vector<std::uint8_t> bits;
};

PrefixCode make_code(const std::vector<std::uint32_t>& counts, int max_length) {
    PrefixCode code;
    code.lengths = code_lengths(counts, max_length);
    code.codes.assign(counts.size(), 0);
    code.bits = code.lengths;
    std::array<int, 16> per_length{};
    int used = 0;
    for (std::uint8_t len : code.lengths)
        if (len) ++per_length[len], ++used;
    if (used == 1) {
        std::fill(code.bits.begin(), code.bits.end(), 0);
        return code;
    }
    std::array<std::uint32_t, 16> next{};
    std::uint32_t value = 0;
    for (int len = 1; len < 16; ++len) {
        value = (value + static_cast<std::uint32_t>(per_length[len - 1])) << 1;
        next[len] = value;
    }
    for (std::size_t s = 0; s < counts.size(); ++s) {
        const int len = code.lengths[s];
        if (!len) continue;
        std::uint32_t c = next[len]++;
        std::uint32_t reversed = 0;
        for (int i = 0; i < len; ++i, c >>= 1) reversed = (reversed << 1) | (c & 1);
        code.codes[s] = static_cast<std::uint16_t>(reversed);
    }
    return code;
}

void put_symbol(BitWriter& out, const PrefixCode& code, int symbol) { out.put(code.codes[symbol], code.bits[symbol]); }

// Writes the code's description; returns the code to write symbols with.
PrefixCode write_code(BitWriter& out, const std::vector<std::uint32_t>& counts, int max_length) {
    PrefixCode code = make_code(counts, max_length);
    std::vector<int> used;
    for (std::size_t s = 0; s < counts.size() && used.size() < 2; ++s)
        if (code.lengths[s]) used.push_back(static_cast<int>(s));
    if (used.size() < 2 && (used.empty() || used[0] < 256)) {
        // The short form: one symbol, which is then read with no bits.
        const int symbol = used.empty() ? 0 : used[0];
        out.put(1, 1);
        out.put(0, 1);
        if (symbol < 2) {
            out.put(0, 1);
            out.put(static_cast<std::uint32_t>(symbol), 1);
        } else {
            out.put(1, 1);
            out.put(static_cast<std::uint32_t>(symbol), 8);
        }
        return code;
    }
    // The long form: the lengths, run-length coded, under a code of their own.
    struct LengthToken {
        int symbol;
        int extra;
    };
    std::vector<LengthToken> tokens;
    const auto& lengths = code.lengths;
    for (std::size_t i = 0; i < lengths.size();) {
        const int len = lengths[i];
        std::size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == len) ++run;
        i += run;
        if (len == 0) {
            while (run >= 11) {
                const std::size_t take = std::min<std::size_t>(run, 138);
                tokens.push_back({18, static_cast<int>(take - 11)});
                run -= take;
            }
            if (run >= 3) {
                tokens.push_back({17, static_cast<int>(run - 3)});
                run = 0;
            }
            for (; run > 0; --run) tokens.push_back({0, 0});
        } else {
            tokens.push_back({len, 0});
            --run;
            while (run >= 3) {
                const std::size_t take = std::min<std::size_t>(run, 6);
                tokens.push_back({16, static_cast<int>(take - 3)});
                run -= take;
            }
            for (; run > 0; --run) tokens.push_back({len, 0});
        }
    }
    std::vector<std::uint32_t> token_counts(19, 0);
    for (const auto& t : tokens) ++token_counts[t.symbol];
    const PrefixCode length_code = make_code(token_counts, 7);
    int written = 19;
    while (written > 4 && length_code.lengths[kCodeLengthOrder[written - 1]] == 0) --written;
    out.put(0, 1);
    out.put(static_cast<std::uint32_t>(written - 4), 4);
    for (int i = 0; i < written; ++i) out.put(length_code.lengths[kCodeLengthOrder[i]], 3);
    out.put(0, 1);  // every symbol of the alphabet has its length written
    for (const auto& t : tokens) {
        put_symbol(out, length_code, t.symbol);
        if (t.symbol == 16) out.put(static_cast<std::uint32_t>(t.extra), 2);
        if (t.symbol == 17) out.put(static_cast<std::uint32_t>(t.extra), 3);
        if (t.symbol == 18) out.put(static_cast<std::uint32_t>(t.extra), 7);
    }
    return code;
}

// The format's coding of lengths and distances: a symbol and some extra bits.
struct Prefixed {
    int symbol;
    int extra_bits;
    std::uint32_t extra;
};

Prefixed prefix_of(std::uint32_t value) {  // value >= 1
    if (value <= 4) return {static_cast<int>(value - 1), 0, 0};
    const std::uint32_t v = value - 1;
    const int high = std::bit_width(v) - 1;
    const int second = static_cast<int>((v >> (high - 1)) & 1);
    return {2 * high + second, high - 1, v & ((1u << (high - 1)) - 1)};
}

// Runs of a pixel equal to the one before it are copies from one pixel back (distance code 2).
constexpr std::uint32_t kDistanceOnePixelBack = 2;

// `length` pixels from `at` on, each equal to the one before it.
struct Run {
    std::size_t at;
    std::uint32_t length;
};

// The colour cache both sides keep: every pixel coded so far, at a slot given by its hash
// (none with 0 bits).
template <int kBits>
class ColourCache {
public:
    // The pixel's slot when the cache holds it there, else -1; the pixel is stored either way.
    int look_up_and_store(std::uint32_t pixel) {
        if constexpr (kBits == 0) {
            return -1;
        } else {
            const std::uint32_t slot = (pixel * 0x1e35a7bdu) >> (32 - kBits);
            if (slots_[slot] == pixel) return static_cast<int>(slot);
            slots_[slot] = pixel;
            return -1;
        }
    }

private:
    std::array<std::uint32_t, (std::size_t{1} << kBits) * (kBits > 0)> slots_{};
};

// An image's pixels under one set of five prefix codes, with a colour cache of 2^kCacheBits
// slots (none at 0); the main image also says it has no meta codes.
template <int kCacheBits>
void write_entropy_image(BitWriter& out, std::span<const std::uint32_t> pixels, bool main_image) {
    constexpr int cache_bits = kCacheBits;
    const int cached_base = kGreenAlphabet;  // cache slots follow the length codes in the green alphabet
    std::vector<std::uint32_t> green(static_cast<std::size_t>(kGreenAlphabet + (cache_bits ? 1 << cache_bits : 0)), 0),
        red(256, 0), blue(256, 0), alpha(256, 0), distance(kDistanceAlphabet, 0);
    const Prefixed distance_prefix = prefix_of(kDistanceOnePixelBack);
    const std::size_t n = pixels.size();
    // First the runs and the counts of every symbol.
    std::vector<Run> runs;
    ColourCache<kCacheBits> counting;
    for (std::size_t i = 0; i < n;) {
        const std::uint32_t p = pixels[i];
        if (const int slot = counting.look_up_and_store(p); slot >= 0) {
            ++green[static_cast<std::size_t>(cached_base + slot)];
        } else {
            ++green[(p >> 8) & 0xff];
            ++red[(p >> 16) & 0xff];
            ++blue[p & 0xff];
            ++alpha[p >> 24];
        }
        std::size_t end = i + 1;
        while (end < n && pixels[end] == p) ++end;
        std::size_t run = end - i - 1;
        ++i;
        while (run >= kMinRun) {
            const auto take = static_cast<std::uint32_t>(std::min<std::size_t>(run, kMaxRun));
            runs.push_back({i, take});
            ++green[256 + prefix_of(take).symbol];
            ++distance[distance_prefix.symbol];
            run -= take;
            i += take;
        }
    }
    out.put(cache_bits ? 1 : 0, 1);
    if (cache_bits) out.put(static_cast<std::uint32_t>(cache_bits), 4);
    if (main_image) out.put(0, 1);  // one set of codes for the whole image
    const PrefixCode g = write_code(out, green, 15);
    const PrefixCode r = write_code(out, red, 15);
    const PrefixCode b = write_code(out, blue, 15);
    const PrefixCode a = write_code(out, alpha, 15);
    const PrefixCode d = write_code(out, distance, 15);
    // Then the symbols, the cache kept exactly as in the count (the copies repeat a pixel
    // already stored).
    ColourCache<kCacheBits> writing;
    std::size_t i = 0;
    for (std::size_t k = 0; k <= runs.size(); ++k) {
        for (const std::size_t literals_end = k < runs.size() ? runs[k].at : n; i < literals_end; ++i) {
            const std::uint32_t p = pixels[i];
            if (const int slot = writing.look_up_and_store(p); slot >= 0) {
                put_symbol(out, g, cached_base + slot);
                continue;
            }
            const unsigned gs = (p >> 8) & 0xff, rs = (p >> 16) & 0xff, bs = p & 0xff, as = p >> 24;
            // Two symbols at a time: at most 30 bits each.
            out.put(g.codes[gs] | static_cast<std::uint32_t>(r.codes[rs]) << g.bits[gs], g.bits[gs] + r.bits[rs]);
            out.put(b.codes[bs] | static_cast<std::uint32_t>(a.codes[as]) << b.bits[bs], b.bits[bs] + a.bits[as]);
        }
        if (k == runs.size()) break;
        const Prefixed len = prefix_of(runs[k].length);
        put_symbol(out, g, 256 + len.symbol);
        out.put(len.extra, len.extra_bits);
        put_symbol(out, d, distance_prefix.symbol);
        out.put(distance_prefix.extra, distance_prefix.extra_bits);
        i += runs[k].length;
    }
}

int channel_distance(std::uint32_t a, std::uint32_t b) {
    int sum = 0;
    for (int shift = 0; shift < 32; shift += 8)
        sum += std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
    return sum;
}

std::uint32_t subtract_pixels(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t alpha_green = 0x00ff00ffu + (a & 0xff00ff00u) - (b & 0xff00ff00u);
    const std::uint32_t red_blue = 0xff00ff00u + (a & 0x00ff00ffu) - (b & 0x00ff00ffu);
    return (alpha_green & 0xff00ff00u) | (red_blue & 0x00ff00ffu);
}

// The predictors, exactly as a reader applies them.
template <int kMode>
std::uint32_t predict(std::uint32_t left, std::uint32_t top, std::uint32_t top_left) {
    if constexpr (kMode == kModeLeft) {
        return left;
    } else if constexpr (kMode == kModeTop) {
        return top;
    } else if constexpr (kMode == kModeSelect) {
        return channel_distance(top, top_left) < channel_distance(left, top_left) ? left : top;
    } else {
        static_assert(kMode == kModeGradient);
        std::uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int v = static_cast<int>((left >> shift) & 0xff) + static_cast<int>((top >> shift) & 0xff) -
                          static_cast<int>((top_left >> shift) & 0xff);
            out |= static_cast<std::uint32_t>(std::clamp(v, 0, 255)) << shift;
        }
        return out;
    }
}

// How costly a residual looks: the size of its four channels read as signed bytes.
std::uint32_t residual_cost(std::uint32_t residual) {
    std::uint32_t sum = 0;
    for (int shift = 0; shift < 32; shift += 8)
        sum += static_cast<std::uint32_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(residual >> shift))));
    return sum;
}

#if defined(__SSE2__)
// Four predictions at once, from the pixels to the left, above and above-left of each; every
// byte as predict<kMode> gives it.
template <int kMode>
__m128i predict4(__m128i left, __m128i top, __m128i top_left) {
    if constexpr (kMode == kModeLeft) {
        return left;
    } else if constexpr (kMode == kModeTop) {
        return top;
    } else if constexpr (kMode == kModeSelect) {
        // Per pixel, the sums of the channels' distances of top and of left from top-left.
        auto distance_sums = [](__m128i a, __m128i b) {
            const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
            const __m128i low = _mm_set1_epi16(0xff);
            const __m128i pairs = _mm_add_epi16(_mm_and_si128(d, low), _mm_srli_epi16(d, 8));
            return _mm_add_epi32(_mm_and_si128(pairs, _mm_set1_epi32(0xffff)), _mm_srli_epi32(pairs, 16));
        };
        const __m128i take_left = _mm_cmplt_epi32(distance_sums(top, top_left), distance_sums(left, top_left));
        return _mm_or_si128(_mm_and_si128(take_left, left), _mm_andnot_si128(take_left, top));
    } else {
        static_assert(kMode == kModeGradient);
        const __m128i zero = _mm_setzero_si128();
        auto gradient = [&](auto unpack) {
            return _mm_sub_epi16(_mm_add_epi16(unpack(left, zero), unpack(top, zero)), unpack(top_left, zero));
        };
        return _mm_packus_epi16(gradient([](__m128i a, __m128i z) { return _mm_unpacklo_epi8(a, z); }),
                                gradient([](__m128i a, __m128i z) { return _mm_unpackhi_epi8(a, z); }));
    }
}

__m128i load4(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

// Pixels x0 to x1 of a row below the first, from column 1 on.
template <int kMode>
std::uint32_t segment_cost(const std::uint32_t* row, const std::uint32_t* above, int x0, int x1) {
    std::uint32_t sum = 0;
    int x = x0;
#if defined(__SSE2__)
    // Residuals are bytewise differences; their cost, the sum of their sizes as signed bytes.
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    for (; x + 4 <= x1; x += 4) {
        const __m128i residual =
            _mm_sub_epi8(load4(row + x), predict4<kMode>(load4(row + x - 1), load4(above + x), load4(above + x - 1)));
        const __m128i sign = _mm_cmpgt_epi8(zero, residual);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_sub_epi8(_mm_xor_si128(residual, sign), sign), zero));
    }
    sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
#endif
    for (; x < x1; ++x)
        sum += residual_cost(subtract_pixels(row[x], predict<kMode>(row[x - 1], above[x], above[x - 1])));
    return sum;
}

template <int kMode>
void segment_residuals(const std::uint32_t* row, const std::uint32_t* above, int x0, int x1, std::uint32_t* out) {
    int x = x0;
#if defined(__SSE2__)
    for (; x + 4 <= x1; x += 4)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + x),
            _mm_sub_epi8(load4(row + x), predict4<kMode>(load4(row + x - 1), load4(above + x), load4(above + x - 1))));
#endif
    for (; x < x1; ++x) out[x] = subtract_pixels(row[x], predict<kMode>(row[x - 1], above[x], above[x - 1]));
}

using SegmentCost = std::uint32_t (*)(const std::uint32_t*, const std::uint32_t*, int, int);
using SegmentResiduals = void (*)(const std::uint32_t*, const std::uint32_t*, int, int, std::uint32_t*);
constexpr std::array<SegmentCost, kModes.size()> kSegmentCosts = {segment_cost<kModes[0]>, segment_cost<kModes[1]>,
                                                                  segment_cost<kModes[2]>, segment_cost<kModes[3]>};
constexpr std::array<SegmentResiduals, kModes.size()> kSegmentResiduals = {
    segment_residuals<kModes[0]>, segment_residuals<kModes[1]>, segment_residuals<kModes[2]>,
    segment_residuals<kModes[3]>};

// Chooses each block's predictor and writes the residuals; `modes` gets one per block.
void predict_image(const std::uint32_t* argb, int width, int height, std::vector<std::uint32_t>& modes,
                   std::uint32_t* residuals) {
    constexpr int kBlock = 1 << kBlockBits;
    const int blocks_x = (width + kBlock - 1) >> kBlockBits;
    const int blocks_y = (height + kBlock - 1) >> kBlockBits;
    std::vector<std::array<std::uint32_t, kModes.size()>> costs(static_cast<std::size_t>(blocks_x) * blocks_y);
    // One row in four is enough to tell the predictors apart, at a quarter of the work.
    for (int y = 1; y < height; y += 4) {
        const std::uint32_t* row = &argb[static_cast<std::size_t>(y) * width];
        auto* block_costs = &costs[static_cast<std::size_t>(y >> kBlockBits) * blocks_x];
        for (int bx = 0; bx < blocks_x; ++bx) {
            const int x0 = std::max(1, bx * kBlock), x1 = std::min(width, (bx + 1) * kBlock);
            for (std::size_t m = 0; m < kModes.size(); ++m)
                block_costs[bx][m] += kSegmentCosts[m](row, row - width, x0, x1);
        }
    }
    std::vector<std::uint8_t> chosen(costs.size());
    modes.resize(costs.size());
    for (std::size_t i = 0; i < costs.size(); ++i) {
        chosen[i] = static_cast<std::uint8_t>(std::min_element(costs[i].begin(), costs[i].end()) - costs[i].begin());
        modes[i] = static_cast<std::uint32_t>(kModes[chosen[i]]);
    }
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = &argb[static_cast<std::size_t>(y) * width];
        std::uint32_t* out = &residuals[static_cast<std::size_t>(y) * width];
        if (y == 0) {
            out[0] = subtract_pixels(row[0], 0xff000000u);
            for (int x = 1; x < width; ++x) out[x] = subtract_pixels(row[x], row[x - 1]);
            continue;
        }
        out[0] = subtract_pixels(row[0], row[-width]);
        const std::uint8_t* block_modes = &chosen[static_cast<std::size_t>(y >> kBlockBits) * blocks_x];
        for (int bx = 0; bx < blocks_x; ++bx)
            kSegmentResiduals[block_modes[bx]](row, row - width, std::max(1, bx * kBlock),
                                               std::min(width, (bx + 1) * kBlock), out);
    }
}

void put_le32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

std::string encode_lossless_webp(const std::uint8_t* pixels, int width, int height, int bands, std::size_t stride) {
    if (!pixels || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || bands < 1 || bands > 4 ||
        stride < static_cast<std::size_t>(width) * static_cast<std::size_t>(bands))
        throw std::invalid_argument("picture cannot be written as lossless WebP");
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // ARGB words, green already taken from red and blue; left uninitialised, since every word is
    // written before it is read.
    ScratchBytes argb_bytes(count * sizeof(std::uint32_t)), residual_bytes(count * sizeof(std::uint32_t));
    std::uint32_t* const argb = argb_bytes.as<std::uint32_t>();
    std::uint32_t* const residuals = residual_bytes.as<std::uint32_t>();
    std::uint32_t alpha_all = 0xff;
    auto convert = [&]<int kBands>() {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src = pixels + static_cast<std::size_t>(y) * stride;
            std::uint32_t* dst = &argb[static_cast<std::size_t>(y) * width];
            for (int x = 0; x < width; ++x, src += kBands) {
                const std::uint32_t g = kBands <= 2 ? src[0] : src[1];
                const std::uint32_t r = src[0] - g, b = kBands <= 2 ? 0 : src[2] - g;
                const std::uint32_t a = kBands == 2 ? src[1] : kBands == 4 ? src[3] : 0xff;
                alpha_all &= a;
                dst[x] = a << 24 | (r & 0xff) << 16 | g << 8 | (b & 0xff);
            }
        }
    };
    switch (bands) {
        case 1: convert.template operator()<1>(); break;
        case 2: convert.template operator()<2>(); break;
        case 3: convert.template operator()<3>(); break;
        default: convert.template operator()<4>(); break;
    }
    const bool has_alpha = alpha_all != 0xff;
    std::vector<std::uint32_t> modes;
    predict_image(argb, width, height, modes, residuals);
    for (auto& m : modes) m <<= 8;  // the predictor image keeps each block's mode in green

    BitWriter out(count * 2 + 1024);
    out.put(0x2f, 8);
    out.put(static_cast<std::uint32_t>(width - 1), 14);
    out.put(static_cast<std::uint32_t>(height - 1), 14);
    out.put(has_alpha ? 1 : 0, 1);
    out.put(0, 3);
    out.put(1, 1);  // subtract green
    out.put(2, 2);
    out.put(1, 1);  // predictor
    out.put(0, 2);
    out.put(kBlockBits - 2, 3);
    write_entropy_image<0>(out, modes, false);
    out.put(0, 1);  // no further transform
    write_entropy_image<kCacheBits>(out, {residuals, count}, true);
    const std::string data = out.finish();

    const std::size_t padded = data.size() + (data.size() & 1);
    std::string file(20, '\0');
    std::memcpy(file.data(), "RIFF", 4);
    put_le32(file, 4, static_cast<std::uint32_t>(4 + 8 + padded));
    std::memcpy(file.data() + 8, "WEBPVP8L", 8);
    put_le32(file, 16, static_cast<std::uint32_t>(data.size()));
    file.reserve(20 + padded);
    file += data;
    if (data.size() & 1) file.push_back('\0');
    return file;
}

}  // namespace brevonix::media
