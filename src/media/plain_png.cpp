/*
 * Decodes non-interlaced PNG pictures that need no colour conversion into 8-bit RGBA, and gives
 * nullopt for whatever it does not take. The chunks are first walked and checked into a Layout,
 * whose data views point into the caller's bytes. The zlib stream is then inflated in one call
 * into a buffer of exactly the expected size, and each row is unfiltered in place and expanded.
 * Rows have to go from top to bottom, because a row's filter may read the finished row above it.
 */
#include "media/plain_png.h"

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace brevonix::media {

namespace {

std::uint32_t be32(const unsigned char* u) {
    // PNG stores integers big-endian. Widening each byte first keeps a leading byte of 0x80 or
    // more from being shifted into the sign bit of an int.
    return std::uint32_t{u[0]} << 24 | std::uint32_t{u[1]} << 16 | std::uint32_t{u[2]} << 8 | u[3];
}

// Colour types as IHDR numbers them. For any other value channels_of gives 0, which depth_taken
// turns into a refusal.
constexpr int kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6;

int channels_of(int colour) {
    switch (colour) {
        case kGrey: return 1;
        case kRgb: return 3;
        case kPalette: return 1;
        case kGreyAlpha: return 2;
        case kRgba: return 4;
        default: return 0;
    }
}

// Depths this decoder takes: 8 bits a sample, or fewer for grey and palette
// pictures.
bool depth_taken(int colour, int depth) {
    if (colour == kGrey || colour == kPalette) return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    return channels_of(colour) > 0 && depth == 8;
}

// What the chunks say, with the compressed image data joined.
struct Layout {
    std::uint32_t width = 0, height = 0;
    int depth = 0, colour = 0;
    // Filled up to palette_size only; expand_row refuses an index beyond that.
    std::array<std::array<std::uint8_t, 4>, 256> palette{};  // RGBA
    int palette_size = 0;
    bool has_key = false;  // a transparent grey or colour (tRNS for grey and RGB pictures)
    std::array<std::uint16_t, 3> key{};
    bool has_palette_alpha = false;
    // Views into the bytes being decoded, which must outlive the Layout.
    std::vector<std::string_view> data;  // the zlib stream, in chunks
    std::size_t data_size = 0;
};

// Reads the chunks. Anything that asks for colour work, is out of order, fails
// its checksum or is not understood gives false: the general path then decides
// what the file is.
bool read_layout(std::string_view bytes, std::uint64_t max_pixels, Layout& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    // The signature takes 8 bytes and a whole IHDR chunk 25: length 4, type 4, body 13 and
    // checksum 4.
    if (size < 8 + 25 || bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return false;
    bool header = false, ended = false, palette_seen = false, key_seen = false;
    bool data_done = false;  // a chunk other than image data came after it
    for (std::size_t at = 8; !ended;) {
        // Length, type and checksum take 12 bytes beside the body. `at` never passes `size`, so
        // the subtraction cannot wrap, and a file that stops before IEND is refused here.
        if (size - at < 12) return false;
        const std::uint32_t length = be32(p + at);
        if (length > 0x7fffffffu || size - at - 12 < length) return false;
        const unsigned char* type = p + at + 4;
        const unsigned char* body = p + at + 8;
        // The checksum covers the type and the body but not the length field, hence `length + 4`
        // bytes from `type`.
        const auto crc = static_cast<std::uint32_t>(libdeflate_crc32(0, type, length + 4));
        if (crc != be32(body + length)) return false;
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        at += 12 + std::size_t{length};
        if (!header) {
            if (name != "IHDR" || length != 13) return false;
            out.width = be32(body);
            out.height = be32(body + 4);
            out.depth = body[8];
            out.colour = body[9];
            if (out.width == 0 || out.height == 0 || out.width > 0x7fffffffu || out.height > 0x7fffffffu) return false;
            // Two 31-bit sizes multiplied in 64 bits cannot overflow. This limit also bounds the
            // buffers allocated later from the same sizes.
            if (std::uint64_t{out.width} * out.height > max_pixels) return false;
            // Compression and filter method 0, not interlaced.
            if (!depth_taken(out.colour, out.depth) || body[10] != 0 || body[11] != 0 || body[12] != 0) return false;
            header = true;
            continue;
        }
        if (name == "IDAT") {
            if (data_done) return false;
            out.data.emplace_back(reinterpret_cast<const char*>(body), length);
            out.data_size += length;
            continue;
        }
        const bool data_chunks = !out.data.empty();
        // Closes the run of image data, which must be unbroken: IDAT, tEXt, IDAT is refused at the
        // second IDAT.
        if (data_chunks) data_done = true;
        if (name == "IEND") {
            ended = true;
        } else if (name == "PLTE") {
            // A palette comes once, before tRNS and the image data, with 1 to 256 entries of three
            // bytes. RGB and RGBA pictures may carry one too, but their pixels do not use it.
            if (palette_seen || data_chunks || key_seen || length == 0 || length % 3 || length > 768) return false;
            if (out.colour == kGrey || out.colour == kGreyAlpha) return false;
            palette_seen = true;
            out.palette_size = static_cast<int>(length / 3);
            for (std::size_t i = 0; i < length / 3; ++i)
                out.palette[i] = {body[3 * i], body[3 * i + 1], body[3 * i + 2], 0xff};
        } else if (name == "tRNS") {
            if (key_seen || data_chunks) return false;
            key_seen = true;
            if (out.colour == kPalette) {
                if (!palette_seen || static_cast<int>(length) > out.palette_size) return false;
                // tRNS may be shorter than the palette; the entries it does not reach keep the
                // 0xff set by PLTE.
                for (std::uint32_t i = 0; i < length; ++i) out.palette[i][3] = body[i];
                out.has_palette_alpha = true;
            } else if ((out.colour == kGrey && length == 2) || (out.colour == kRgb && length == 6)) {
                out.has_key = true;
                for (std::size_t i = 0; i < length / 2; ++i) {
                    out.key[i] = static_cast<std::uint16_t>(body[2 * i] << 8 | body[2 * i + 1]);
                    // The key is stored in 16 bits whatever the depth. At depth 2 a key of 3
                    // passes, and 4 is refused because 4 >> 2 is 1.
                    if (out.key[i] >> out.depth) return false;  // a sample the picture cannot hold
                }
            } else {
                return false;
            }
        } else if (name == "iCCP" || name == "gAMA" || name == "cHRM" || name == "sBIT") {
            return false;  // colour work
        } else if (!(name[0] & 0x20)) {
            // A clear 0x20 bit is an upper-case first letter, PNG's mark for a critical chunk; a
            // second IHDR ends here as well. Other lower-case chunks, such as tEXt, are passed
            // over.
            return false;  // a critical chunk this decoder does not know
        }
    }
    return header && !out.data.empty() && (out.colour != kPalette || palette_seen);
}

int paeth(int a, int b, int c) {
    // Distances of a, b and c from the estimate a + b - c. With a = 10, b = 20 and c = 12 the
    // estimate is 18, the distances are 8, 2 and 6, and b wins. Ties must go to a, then b, as the
    // format prescribes, or the rows decode wrongly.
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

#if defined(__SSE2__)
// Sub, average and Paeth for three- and four-byte pixels, one pixel at a time
// in 16-bit lanes (each pixel depends on the one to its left).
// Reads four bytes whatever the pixel's size: the rows are followed by slack (see kSlack).
__m128i load_pixel(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    // Spreads the four bytes over 16-bit lanes so that sums and differences do not wrap. For a
    // three-byte pixel the fourth lane holds a foreign byte, which is computed on but not stored.
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
}

template <int kBpp>
void store_pixel(std::uint8_t* p, __m128i v) {
    // The lanes are already within 0 to 255, so the saturating pack only narrows them. Copying
    // just kBpp bytes keeps the next pixel, still filtered, untouched.
    const auto packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    std::memcpy(p, &packed, kBpp);
}

// SSE2 has no 16-bit absolute value, so the larger of v and -v is taken.
__m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

template <int kBpp, int kFilter>
void unfilter_pixels(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
    const __m128i low = _mm_set1_epi16(0xff);
    // `a` is the finished pixel to the left and `c` the one above it; both count as zero before
    // the first pixel.
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (std::size_t i = 0; i + kBpp <= bytes; i += kBpp) {
        const __m128i x = load_pixel(row + i);
        __m128i predicted;
        if constexpr (kFilter == 1) {
            predicted = a;
        } else if constexpr (kFilter == 3) {
            // The sum, at most 510, fits the lane, so the halving rounds down as the filter
            // requires. SSE2's byte average would round up.
            predicted = _mm_srli_epi16(_mm_add_epi16(a, load_pixel(above + i)), 1);
        } else {
            const __m128i b = load_pixel(above + i);
            const __m128i pa = abs16(_mm_sub_epi16(b, c)), pb = abs16(_mm_sub_epi16(a, c));
            // (b - c) + (a - c) is the a + b - 2c of paeth().
            const __m128i pc = abs16(_mm_add_epi16(_mm_sub_epi16(b, c), _mm_sub_epi16(a, c)));
            // The comparisons are strict, so ties fall to a and then b. This has to stay in step
            // with paeth(), which handles the other pixel sizes.
            const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
            const __m128i c_over_b = _mm_cmpgt_epi16(pb, pc);
            const __m128i b_or_c = _mm_or_si128(_mm_and_si128(c_over_b, c), _mm_andnot_si128(c_over_b, b));
            predicted = _mm_or_si128(_mm_and_si128(not_a, b_or_c), _mm_andnot_si128(not_a, a));
            c = b;
        }
        // Keeps the sum modulo 256: 200 + 100 becomes 44. The result is also the left neighbour of
        // the next pixel.
        a = _mm_and_si128(_mm_add_epi16(x, predicted), low);
        store_pixel<kBpp>(row + i, a);
    }
}
#endif

// Undoes one row's filter; `above` is the row before, unfiltered (zeros for the
// first).
bool unfilter_row(int filter, std::uint8_t* row, const std::uint8_t* above, std::size_t bytes, int bpp) {
    const auto n = static_cast<std::size_t>(bpp);
    switch (filter) {
        case 0: return true;
        case 2:
            // This filter looks only upwards, so pixel size does not matter.
            for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
            return true;
        case 1:
        case 3:
        case 4: break;
        default: return false;
    }
#if defined(__SSE2__)
    if (bpp == 3 || bpp == 4) {
        auto run = [&]<int kBpp>() {
            if (filter == 1)
                unfilter_pixels<kBpp, 1>(row, above, bytes);
            else if (filter == 3)
                unfilter_pixels<kBpp, 3>(row, above, bytes);
            else
                unfilter_pixels<kBpp, 4>(row, above, bytes);
        };
        if (bpp == 3)
            run.template operator()<3>();
        else
            run.template operator()<4>();
        return true;
    }
#endif
    for (std::size_t i = 0; i < bytes; ++i) {
        // row[i - n] has already been unfiltered by this loop, which is why it must run forwards.
        // The first pixel sees zeros on its left.
        const int a = i >= n ? row[i - n] : 0;
        const int b = above[i];
        const int c = i >= n ? above[i - n] : 0;
        const int predicted = filter == 1 ? a : filter == 3 ? (a + b) / 2 : paeth(a, b, c);
        row[i] = static_cast<std::uint8_t>(row[i] + predicted);
    }
    return true;
}

// One unfiltered row as RGBA; false when a palette index lies outside the
// palette. `opaque` is and-ed with every alpha written.
bool expand_row(const Layout& png, const std::uint8_t* row, std::uint8_t* out, std::uint8_t& opaque) {
    const std::uint32_t width = png.width;
    std::uint8_t all = 0xff;
    switch (png.colour) {
        case kRgba:
            std::memcpy(out, row, std::size_t{width} * 4);
            for (std::uint32_t x = 0; x < width; ++x) all &= row[4 * x + 3];
            break;
        case kRgb:
            for (std::uint32_t x = 0; x < width; ++x, row += 3, out += 4) {
                out[0] = row[0];
                out[1] = row[1];
                out[2] = row[2];
                // A pixel is transparent only if all three samples equal the key; its colour is
                // kept, and only alpha becomes 0.
                out[3] = png.has_key && row[0] == png.key[0] && row[1] == png.key[1] && row[2] == png.key[2] ? 0 : 0xff;
                all &= out[3];
            }
            break;
        case kGreyAlpha:
            for (std::uint32_t x = 0; x < width; ++x, row += 2, out += 4) {
                out[0] = out[1] = out[2] = row[0];
                out[3] = row[1];
                all &= row[1];
            }
            break;
        default: {  // grey or palette, 1 to 8 bits a sample
            const int depth = png.depth;
            const unsigned mask = (1u << depth) - 1;
            const unsigned scale = 255 / mask;  // 255, 85, 17 or 1
            for (std::uint32_t x = 0; x < width; ++x, out += 4) {
                const std::size_t bit = std::size_t{x} * static_cast<std::size_t>(depth);
                // Samples are packed from the high bits down. At depth 2, x = 5 starts at bit 10:
                // byte 1, shifted right by 8 - 2 - 2 = 4.
                const unsigned v = (row[bit / 8] >> (8 - depth - static_cast<int>(bit % 8))) & mask;
                if (png.colour == kPalette) {
                    if (static_cast<int>(v) >= png.palette_size) return false;
                    std::memcpy(out, png.palette[v].data(), 4);
                } else {
                    out[0] = out[1] = out[2] = static_cast<std::uint8_t>(v * scale);
                    // The key is given at the picture's own depth, so it is compared with `v`
                    // before scaling.
                    out[3] = png.has_key && v == png.key[0] ? 0 : 0xff;
                }
                all &= out[3];
            }
        }
    }
    opaque &= all;
    return true;
}

// Bytes past the end of the rows and of the zero row, so that a pixel can always be read as
// four bytes.
constexpr std::size_t kSlack = 4;

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

std::optional<PlainPng> decode_plain_png(std::string_view bytes, std::uint64_t max_pixels) {
    Layout png;
    if (!read_layout(bytes, max_pixels, png)) return std::nullopt;
    const int bits_per_pixel = channels_of(png.colour) * png.depth;
    // Rows are padded to whole bytes: 10 pixels of 1 bit take 2 bytes. Each row in the stream also
    // starts with a filter byte, hence the 1 added below.
    const std::size_t row_bytes = (std::size_t{png.width} * static_cast<std::size_t>(bits_per_pixel) + 7) / 8;
    const std::size_t raw_size = std::size_t{png.height} * (row_bytes + 1);
    ScratchBytes raw(raw_size + kSlack);
    // Only the last row can be read past the buffer's end; for earlier rows the extra byte is the
    // next row's filter byte.
    std::memset(raw.data() + raw_size, 0, kSlack);
    // The zlib stream, joined when the file splits it into chunks.
    ScratchBytes joined;
    // read_layout refuses a file without image data, so there is a first chunk. A single chunk is
    // inflated from the caller's bytes without a copy.
    std::string_view stream = png.data.front();
    if (png.data.size() > 1) {
        joined = ScratchBytes(png.data_size);
        std::size_t at = 0;
        for (std::string_view part : png.data) {
            std::memcpy(joined.data() + at, part.data(), part.size());
            at += part.size();
        }
        stream = {reinterpret_cast<const char*>(joined.data()), png.data_size};
    }
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(libdeflate_alloc_decompressor());
    if (!inflater) return std::nullopt;
    // Because this pointer is passed, libdeflate reports success for shorter output too, so the
    // size has to be compared separately.
    std::size_t produced = 0;
    // The stream must hold exactly the image's rows; more or fewer is left to the
    // general path.
    if (libdeflate_zlib_decompress(inflater.get(), stream.data(), stream.size(), raw.data(), raw_size, &produced) !=
            LIBDEFLATE_SUCCESS ||
        produced != raw_size)
        return std::nullopt;

    PlainPng out;
    out.width = static_cast<int>(png.width);
    out.height = static_cast<int>(png.height);
    out.pixels = ScratchBytes(std::size_t{png.width} * png.height * 4);
    // Filters work on bytes: for samples packed below 8 bits, the left neighbour is simply the
    // previous byte.
    const int bpp = std::max(1, bits_per_pixel / 8);
    // The trailing parentheses zero the array. It stands in for the row above the first one, and
    // has slack because load_pixel reads it too.
    const std::unique_ptr<std::uint8_t[]> zeros(new std::uint8_t[row_bytes + kSlack]());
    const std::uint8_t* above = zeros.get();
    std::uint8_t opaque = 0xff;
    for (std::uint32_t y = 0; y < png.height; ++y) {
        std::uint8_t* row = raw.data() + std::size_t{y} * (row_bytes + 1);
        if (!unfilter_row(row[0], row + 1, above, row_bytes, bpp)) return std::nullopt;
        if (!expand_row(png, row + 1, out.pixels.data() + std::size_t{y} * png.width * 4, opaque)) return std::nullopt;
        // Points at the row just unfiltered in `raw`, so the next row predicts from finished
        // bytes.
        above = row + 1;
    }
    // An alpha below 0xff anywhere clears at least one bit of `opaque`, so this is true only if
    // some pixel is not fully opaque.
    out.alpha = opaque != 0xff;
    return out;
}

}  // namespace brevonix::media
