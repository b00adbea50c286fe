#include "media/rgb_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/scratch.h"

namespace brevonix::media {

namespace {

constexpr int kWeightBits = 14;
constexpr std::int32_t kOne = 1 << kWeightBits;

double cubic(double x) {
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

// For each output position along one side: the first source position it reads and `span`
// weights in fixed point, summing to exactly kOne. Every position reads the same number of
// source positions, all inside the source (those beyond its filter weigh nothing), so that the
// loops over them have a fixed length. Weights stay well under 2^15, so both passes multiply
// 16-bit factors: every position holds its nearest source pixel and that pixel's other
// neighbour, whose weights sum to at least 0.9, so normalising never lifts one above about 1.1.
struct Taps {
    int span = 1;
    std::vector<int> first;
    std::vector<std::int32_t> weights;  // span per output position
};

Taps taps_for(int in_size, int out_size) {
    const double scale = static_cast<double>(in_size) / out_size;
    const double widen = std::max(scale, 1.0);
    const double support = 2.0 * widen;
    std::vector<int> lo(static_cast<std::size_t>(out_size)), count(static_cast<std::size_t>(out_size));
    Taps t;
    for (int i = 0; i < out_size; ++i) {
        const double centre = (i + 0.5) * scale;
        lo[i] = std::clamp(static_cast<int>(centre - support + 0.5), 0, in_size - 1);
        count[i] = std::max(1, std::min(in_size, static_cast<int>(centre + support + 0.5)) - lo[i]);
        t.span = std::max(t.span, count[i]);
    }
    t.first.resize(static_cast<std::size_t>(out_size));
    t.weights.assign(static_cast<std::size_t>(out_size) * t.span, 0);
    std::vector<double> w(static_cast<std::size_t>(t.span));
    for (int i = 0; i < out_size; ++i) {
        const double centre = (i + 0.5) * scale;
        double sum = 0;
        for (int k = 0; k < count[i]; ++k) sum += w[k] = cubic((lo[i] + k - centre + 0.5) / widen);
        t.first[i] = std::min(lo[i], in_size - t.span);
        std::int32_t* out = &t.weights[static_cast<std::size_t>(i) * t.span + (lo[i] - t.first[i])];
        if (sum == 0) {
            out[0] = kOne;
            continue;
        }
        std::int32_t total = 0;
        int largest = 0;
        for (int k = 0; k < count[i]; ++k) {
            out[k] = static_cast<std::int32_t>(std::lround(w[k] / sum * kOne));
            total += out[k];
            if (out[k] > out[largest]) largest = k;
        }
        out[largest] += kOne - total;  // rounding must not tint a flat picture
    }
    return t;
}

std::uint8_t clamp_byte(std::int32_t acc) {
    return static_cast<std::uint8_t>(std::clamp((acc + (kOne >> 1)) >> kWeightBits, 0, 255));
}

#if defined(__SSE2__)
// One row of the horizontal pass for 4-byte pixels, two source pixels at a time: their channels
// interleaved as 16-bit pairs, each pair multiplied by the two weights and summed in one step.
// `weights` holds, per output position, kPairs + kOdd lane patterns (low tap, high tap; the odd
// last tap alone). Each output pixel is stored as four bytes, the fourth overwritten by the next
// pixel (the row buffer has a byte of slack at its end).
// kPairs < 0: any number of pairs, given at run time with whether a last tap is odd.
template <int kPairs, bool kOdd>
void across_row_sse2(const int* first, const __m128i* weights, const std::uint8_t* src, int out_width,
                     std::uint8_t* dst, int pairs_given = 0, bool odd_given = false) {
    const int pairs = kPairs >= 0 ? kPairs : pairs_given;
    const bool odd = kPairs >= 0 ? kOdd : odd_given;
    const int per_position = pairs + (odd ? 1 : 0);
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(kOne >> 1);
    for (int x = 0; x < out_width; ++x, weights += per_position, dst += 3) {
        const std::uint8_t* s = src + static_cast<std::size_t>(first[x]) * 4;
        __m128i acc = half;
        for (int j = 0; j < pairs; ++j, s += 8) {
            const __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), zero);
            const __m128i interleaved = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(interleaved, weights[j]));
        }
        if (odd) {
            std::int32_t last;
            std::memcpy(&last, s, 4);  // the odd last pixel alone, never a byte past the row
            const __m128i one = _mm_unpacklo_epi8(_mm_cvtsi32_si128(last), zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(one, zero), weights[pairs]));
        }
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(_mm_srai_epi32(acc, kWeightBits), zero), zero);
        const auto rgbx = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
        std::memcpy(dst, &rgbx, 4);
    }
}

// The horizontal pass for 4-byte pixels. The same sums, rounding and clamping as the plain
// loop, so the same bytes.
void across_rows_sse2(const Taps& across, const std::uint8_t* pixels, int height, std::size_t stride, int out_width,
                      std::uint8_t* mid) {
    const int span = across.span, pairs = span / 2;
    const bool odd = span % 2;
    const int per_position = pairs + (odd ? 1 : 0);
    const std::size_t out_row = static_cast<std::size_t>(out_width) * 3;
    // Per output position, each pair's weights as one 32-bit lane pattern, in all four lanes.
    // (New memory is aligned to 16 bytes.)
    ScratchBytes weight_bytes(static_cast<std::size_t>(out_width) * per_position * sizeof(__m128i));
    __m128i* const weights = weight_bytes.as<__m128i>();
    for (int x = 0; x < out_width; ++x) {
        const std::int32_t* w = &across.weights[static_cast<std::size_t>(x) * span];
        __m128i* out = &weights[static_cast<std::size_t>(x) * per_position];
        for (int j = 0; j < pairs; ++j)
            out[j] = _mm_set1_epi32(
                static_cast<std::int32_t>(static_cast<std::uint16_t>(w[2 * j]) |
                                          static_cast<std::uint32_t>(static_cast<std::uint16_t>(w[2 * j + 1])) << 16));
        if (odd) out[pairs] = _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint16_t>(w[span - 1])));
    }
    auto rows = [&]<int kPairs, bool kOdd>() {
        for (int y = 0; y < height; ++y)
            across_row_sse2<kPairs, kOdd>(across.first.data(), weights, pixels + static_cast<std::size_t>(y) * stride,
                                          out_width, mid + out_row * static_cast<std::size_t>(y), pairs, odd);
    };
    // The spans of shrinking by less than 2 or enlarging (4 to 6), then by up to 4 (up to 10).
    switch (span) {
        case 4: rows.template operator()<2, false>(); break;
        case 5: rows.template operator()<2, true>(); break;
        case 6: rows.template operator()<3, false>(); break;
        case 7: rows.template operator()<3, true>(); break;
        case 8: rows.template operator()<4, false>(); break;
        case 9: rows.template operator()<4, true>(); break;
        case 10: rows.template operator()<5, false>(); break;
        default: rows.template operator()<-1, false>(); break;  // wider spans
    }
}

// One output row of the vertical pass, 16 bytes at a time: the bytes of two source rows
// interleaved as 16-bit pairs, each pair multiplied by the rows' two weights and summed in one
// step, the sums kept in registers. The same sums, rounding and clamping as the plain loop.
// Returns how many bytes it wrote: a multiple of 16.
std::size_t down_row_sse2(const std::int32_t* w, int span, const std::uint8_t* rows, std::size_t row_bytes,
                          std::uint8_t* dst) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(kOne >> 1);
    std::size_t i = 0;
    for (; i + 16 <= row_bytes; i += 16) {
        __m128i sums[4] = {half, half, half, half};
        const std::uint8_t* src = rows + i;
        for (int k = 0; k < span; k += 2, src += 2 * row_bytes) {
            const bool pair = k + 1 < span;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + row_bytes)) : zero;
            const __m128i weights = _mm_set1_epi32(static_cast<std::int32_t>(
                static_cast<std::uint16_t>(w[k]) |
                static_cast<std::uint32_t>(static_cast<std::uint16_t>(pair ? w[k + 1] : 0)) << 16));
            const __m128i low = _mm_unpacklo_epi8(a, b), high = _mm_unpackhi_epi8(a, b);
            sums[0] = _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), weights));
            sums[1] = _mm_add_epi32(sums[1], _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), weights));
            sums[2] = _mm_add_epi32(sums[2], _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), weights));
            sums[3] = _mm_add_epi32(sums[3], _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), weights));
        }
        const __m128i first =
            _mm_packs_epi32(_mm_srai_epi32(sums[0], kWeightBits), _mm_srai_epi32(sums[1], kWeightBits));
        const __m128i second =
            _mm_packs_epi32(_mm_srai_epi32(sums[2], kWeightBits), _mm_srai_epi32(sums[3], kWeightBits));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(first, second));
    }
    return i;
}
#endif

}  // namespace

std::vector<std::uint8_t> scale_rgb(const std::uint8_t* pixels, int width, int height, std::size_t stride, int step,
                                    int out_width, int out_height) {
    if (width < 1 || height < 1 || out_width < 1 || out_height < 1 || step < 3)
        throw std::invalid_argument("picture sizes must be positive");
    const Taps across = taps_for(width, out_width);
    const Taps down = taps_for(height, out_height);
    const std::size_t out_row = static_cast<std::size_t>(out_width) * 3;

    // Across first, every source row, into 8-bit rows of the output width.
    ScratchBytes mid(out_row * static_cast<std::size_t>(height) + 1);  // a byte of slack: see across_row_sse2
    auto across_rows = [&]<int kSpan>() {
        const int span = kSpan ? kSpan : across.span;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src = pixels + static_cast<std::size_t>(y) * stride;
            std::uint8_t* dst = &mid.data()[out_row * static_cast<std::size_t>(y)];
            for (int x = 0; x < out_width; ++x) {
                const std::int32_t* w = &across.weights[static_cast<std::size_t>(x) * span];
                const std::uint8_t* s = src + static_cast<std::size_t>(across.first[x]) * step;
                std::int32_t r = 0, g = 0, b = 0;
                for (int k = 0; k < span; ++k, s += step) {
                    r += w[k] * s[0];
                    g += w[k] * s[1];
                    b += w[k] * s[2];
                }
                dst[3 * x] = clamp_byte(r);
                dst[3 * x + 1] = clamp_byte(g);
                dst[3 * x + 2] = clamp_byte(b);
            }
        }
    };
#if defined(__SSE2__)
    if (step == 4) {
        across_rows_sse2(across, pixels, height, stride, out_width, mid.data());
    } else
#endif
        switch (across.span) {  // the usual spans, shrinking by less than 2 or enlarging
            case 4: across_rows.template operator()<4>(); break;
            case 5: across_rows.template operator()<5>(); break;
            case 6: across_rows.template operator()<6>(); break;
            default: across_rows.template operator()<0>(); break;
        }
    // Then down, a whole row at a time.
    std::vector<std::uint8_t> out(out_row * static_cast<std::size_t>(out_height));
    std::vector<std::int32_t> acc(out_row);
    for (int y = 0; y < out_height; ++y) {
        const std::int32_t* w = &down.weights[static_cast<std::size_t>(y) * down.span];
        const std::uint8_t* rows =
            mid.data() + out_row * static_cast<std::size_t>(down.first[static_cast<std::size_t>(y)]);
        std::uint8_t* dst = &out[out_row * static_cast<std::size_t>(y)];
        std::size_t i = 0;
#if defined(__SSE2__)
        i = down_row_sse2(w, down.span, rows, out_row, dst);
#endif
        // The rest of the row (or all of it): 16-bit factors, which the compiler widens in vectors.
        std::fill(acc.begin() + static_cast<std::ptrdiff_t>(i), acc.end(), 0);
        for (int k = 0; k < down.span; ++k) {
            if (!w[k]) continue;
            const std::uint8_t* src = rows + out_row * static_cast<std::size_t>(k);
            const auto weight = static_cast<std::int16_t>(w[k]);
            for (std::size_t j = i; j < out_row; ++j) acc[j] += static_cast<std::int16_t>(src[j]) * weight;
        }
        for (std::size_t j = i; j < out_row; ++j) dst[j] = clamp_byte(acc[j]);
    }
    return out;
}

}  // namespace brevonix::media
