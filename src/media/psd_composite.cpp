/*
 * Walks the document in stored order through a cursor that refuses reads past the end: header,
 * palette, resources, layers, then the merged picture. The header settles how many colour planes
 * are needed and the layer section whether an alpha plane follows them; only those planes are
 * copied or unpacked into one buffer. A last loop turns each pixel's samples into interleaved
 * 8-bit RGB or RGBA.
 */
#include "media/psd_composite.h"

#include <algorithm>
#include <cstddef>

namespace brevonix::media {

namespace {

// The colour modes read; bitmap (0), multichannel (7) and Lab (9) are not.
enum PsdColourMode : std::uint16_t { kPsdGrey = 1, kPsdIndexed = 2, kPsdRgb = 3, kPsdCmyk = 4, kPsdDuotone = 8 };

// Big-endian reads that fail instead of reading past the end.
class PsdCursor {
public:
    explicit PsdCursor(std::string_view bytes) : bytes_(bytes) {}

    // at_ never passes the end, so the subtraction cannot wrap; at_ + n could, with the 64-bit
    // lengths a PSB holds.
    bool has(std::uint64_t n) const { return n <= bytes_.size() - at_; }
    std::size_t at() const { return at_; }
    // Builds the value from the high byte down: 01 2C gives 1 * 256 + 44 = 300. A failed read
    // leaves the position where it was.
    std::optional<std::uint64_t> number(std::size_t width) {
        if (!has(width)) return std::nullopt;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) v = v << 8 | static_cast<unsigned char>(bytes_[at_ + i]);
        at_ += width;
        return v;
    }
    bool skip(std::uint64_t n) {
        if (!has(n)) return false;
        at_ += static_cast<std::size_t>(n);
        return true;
    }
    // Empty both when n is 0 and when too few bytes are left, so a caller has to compare the size
    // with what it asked for.
    std::string_view take(std::uint64_t n) {
        if (!has(n)) return {};
        const std::string_view out = bytes_.substr(at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        return out;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// One row of PackBits: a header n of 0..127 copies n + 1 bytes, -1..-127 repeats the next byte
// 1 - n times, -128 is nothing. A row that decodes short is padded with zeros; one that runs
// long is cut.
void unpack_psd_row(std::string_view packed, std::uint8_t* row, std::size_t row_bytes) {
    std::size_t in = 0, out = 0;
    while (in < packed.size() && out < row_bytes) {
        // The header is signed: in 02 10 20 30 FE 07, 02 copies three bytes, then FE is -2 and
        // writes 07 three times.
        const auto n = static_cast<std::int8_t>(packed[in++]);
        if (n >= 0) {
            const std::size_t count = static_cast<std::size_t>(n) + 1;
            for (std::size_t i = 0; i < count && in < packed.size() && out < row_bytes; ++i)
                row[out++] = static_cast<std::uint8_t>(packed[in++]);
        } else if (n != -128) {
            if (in >= packed.size()) break;
            const auto value = static_cast<std::uint8_t>(packed[in++]);
            const std::size_t count = static_cast<std::size_t>(1 - n);
            for (std::size_t i = 0; i < count && out < row_bytes; ++i) row[out++] = value;
        }
    }
    for (; out < row_bytes; ++out) row[out] = 0;
}

}  // namespace

bool looks_like_psd(std::string_view head) {
    // The size test comes first because bytes 4 and 5, the version, are read without another
    // check.
    if (head.size() < 6 || head.substr(0, 4) != "8BPS") return false;
    return head[4] == 0 && (head[5] == 1 || head[5] == 2);
}

std::optional<PsdComposite> decode_psd_composite(std::string_view bytes, std::uint64_t max_pixels) {
    if (!looks_like_psd(bytes)) return std::nullopt;
    PsdCursor c(bytes);
    // looks_like_psd has seen six bytes, so neither this skip nor the version read can fail.
    c.skip(4);
    const bool big = *c.number(2) == 2;  // PSB: wider lengths and byte counts
    if (!c.skip(6)) return std::nullopt;
    const auto channels = c.number(2), height = c.number(4), width = c.number(4), depth = c.number(2),
               mode = c.number(2);
    // Testing the last field covers all five: a failed read does not advance, and depth and mode
    // together need the same four bytes that a failed height or width lacked.
    if (!mode) return std::nullopt;
    const std::uint64_t side_limit = big ? 300000 : 30000;
    if (*channels < 1 || *channels > 56 || *width < 1 || *height < 1 || *width > side_limit || *height > side_limit)
        return std::nullopt;
    // At most 300000 * 300000 = 9e10, so the 64-bit product cannot overflow.
    if (*width * *height > max_pixels) return std::nullopt;
    if (*depth != 8 && *depth != 16) return std::nullopt;

    std::uint64_t colour_channels = 0;
    switch (*mode) {
    case kPsdGrey:
    case kPsdDuotone:  // the first plate, read as grey
    case kPsdIndexed: colour_channels = 1; break;
    case kPsdRgb: colour_channels = 3; break;
    case kPsdCmyk: colour_channels = 4; break;
    default: return std::nullopt;  // bitmap, multichannel, Lab
    }
    // An indexed sample picks one of 256 palette entries, so 16-bit ones are refused.
    if (*channels < colour_channels || (*mode == kPsdIndexed && *depth != 8)) return std::nullopt;

    const auto palette_length = c.number(4);
    if (!palette_length) return std::nullopt;
    const std::string_view palette = c.take(*palette_length);
    // Three tables of 256 bytes; a palette cut short comes back empty and fails here too.
    if (*mode == kPsdIndexed && palette.size() < 768) return std::nullopt;
    const auto resources_length = c.number(4);
    if (!resources_length || !c.skip(*resources_length)) return std::nullopt;

    // A negative layer count says the first channel after the colours is the composite's alpha.
    const auto layers_length = c.number(big ? 8 : 4);
    if (!layers_length || !c.has(*layers_length)) return std::nullopt;
    const std::size_t layers_end = c.at() + static_cast<std::size_t>(*layers_length);
    bool has_alpha = false;
    // Room for the inner length (4 or 8 bytes) and the 2-byte layer count, so both reads stay
    // inside the section.
    if (*layers_length >= (big ? 10u : 6u)) {
        const auto info_length = c.number(big ? 8 : 4);
        if (info_length && *info_length >= 2) {
            const auto count = c.number(2);
            // A count of -1 is stored as FFFF and turns negative only through the 16-bit cast.
            has_alpha = count && static_cast<std::int16_t>(*count) < 0 && *channels > colour_channels;
        }
    }
    if (!c.skip(layers_end - c.at())) return std::nullopt;

    const auto compression = c.number(2);
    if (!compression || *compression > 1) return std::nullopt;  // ZIP composites are not read
    const std::uint64_t needed = colour_channels + (has_alpha ? 1 : 0);
    const std::size_t w = static_cast<std::size_t>(*width), h = static_cast<std::size_t>(*height);
    const std::size_t row_bytes = w * static_cast<std::size_t>(*depth / 8);
    const std::size_t plane_bytes = row_bytes * h;

    // The needed planes at their stored depth, one after the other.
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(needed) * plane_bytes);
    if (*compression == 0) {
        for (std::uint64_t ch = 0; ch < needed; ++ch) {
            const std::string_view plane = c.take(plane_bytes);
            if (plane.size() != plane_bytes) return std::nullopt;
            std::copy(plane.begin(), plane.end(), planes.begin() + static_cast<std::ptrdiff_t>(ch * plane_bytes));
        }
    } else {
        const std::size_t count_width = big ? 4 : 2;
        // The table holds a byte count for every row of every channel, so all of it is read to
        // reach the packed data. With 4 channels of 100 rows and 3 needed, 400 counts are read and
        // 300 kept.
        const std::uint64_t rows = *channels * *height;
        if (!c.has(rows * count_width)) return std::nullopt;
        std::vector<std::uint32_t> counts(static_cast<std::size_t>(needed * *height));
        for (std::uint64_t i = 0; i < rows; ++i) {
            const auto n = *c.number(count_width);
            if (i < counts.size()) counts[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(n);
        }
        // Rows are stored channel by channel, so row i goes to i * row_bytes, the same layout as
        // the raw branch. A count of 0 is accepted and gives a row of zeros.
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const std::string_view packed = c.take(counts[i]);
            if (packed.size() != counts[i]) return std::nullopt;
            unpack_psd_row(packed, planes.data() + i * row_bytes, row_bytes);
        }
    }

    PsdComposite out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    out.bands = has_alpha ? 4 : 3;
    out.pixels.resize(w * h * out.bands);
    const std::size_t step = *depth / 8;  // 16-bit samples: the high byte comes first
    const auto sample = [&](std::size_t plane, std::size_t pixel) -> unsigned {
        return planes[plane * plane_bytes + pixel * step];
    };
    for (std::size_t p = 0; p < w * h; ++p) {
        std::uint8_t* px = out.pixels.data() + p * out.bands;
        switch (*mode) {
        case kPsdRgb:
            for (std::size_t b = 0; b < 3; ++b) px[b] = static_cast<std::uint8_t>(sample(b, p));
            break;
        case kPsdCmyk: {
            // Stored inverted (255 is no ink), so each colour is its plate times the black one.
            const unsigned k = sample(3, p);
            // Plate 200 with black 128 gives 200 * 128 / 255 = 100.
            for (std::size_t b = 0; b < 3; ++b) px[b] = static_cast<std::uint8_t>(sample(b, p) * k / 255);
            break;
        }
        case kPsdIndexed: {
            const unsigned i = sample(0, p);
            // All reds come first, then greens, then blues: index 5 reads bytes 5, 261 and 517.
            for (std::size_t b = 0; b < 3; ++b) px[b] = static_cast<std::uint8_t>(palette[b * 256 + i]);
            break;
        }
        default:
            px[0] = px[1] = px[2] = static_cast<std::uint8_t>(sample(0, p));
            break;
        }
        // Alpha is the plane right after the colours: plane 3 for RGB, plane 1 for grey.
        if (has_alpha) px[3] = static_cast<std::uint8_t>(sample(static_cast<std::size_t>(colour_channels), p));
    }
    return out;
}

}  // namespace brevonix::media
