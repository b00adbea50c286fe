#pragma once
// Small layered documents written byte by byte: the header, a colour table for indexed
// pictures, one resolution resource, a layer section with one full-canvas layer, and the
// composite picture, raw or run-length encoded.
#include <cstdint>
#include <string>
#include <vector>

namespace brevonix::testing {

struct PsdSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint16_t depth = 8;  // 8 or 16; 16-bit samples are written as value * 257
    std::uint16_t mode = 3;   // 1 grey, 2 indexed, 3 RGB, 4 CMYK
    // One plane of width * height samples per channel, colour channels first, then the alpha
    // plane when `alpha` is set.
    std::vector<std::vector<std::uint8_t>> planes;
    bool alpha = false;  // written as the layer's transparency, and flagged by a negative layer count
    bool rle = true;
    std::uint16_t compression_override = 0xffff;  // another composite compression code, to test refusals
    std::string palette;                          // 768 bytes for indexed pictures
};

namespace psd_detail {

inline void put(std::string& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

inline std::string row_bytes(const PsdSpec& s, const std::vector<std::uint8_t>& plane, std::uint32_t y) {
    std::string row;
    for (std::uint32_t x = 0; x < s.width; ++x) {
        const std::uint8_t v = plane[static_cast<std::size_t>(y) * s.width + x];
        if (s.depth == 16) put(row, v * 257u, 2);
        else row.push_back(static_cast<char>(v));
    }
    return row;
}

// PackBits: runs of three or more equal bytes as repeat packets, the rest as literals.
inline std::string pack_bits(const std::string& row) {
    std::string out;
    std::size_t i = 0;
    while (i < row.size()) {
        std::size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<char>(static_cast<std::int8_t>(1 - static_cast<int>(run))));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        std::size_t lit = 0;
        while (i + lit < row.size() && lit < 128) {
            if (i + lit + 2 < row.size() && row[i + lit] == row[i + lit + 1] && row[i + lit] == row[i + lit + 2]) break;
            ++lit;
        }
        out.push_back(static_cast<char>(lit - 1));
        out.append(row, i, lit);
        i += lit;
    }
    return out;
}

}  // namespace psd_detail

inline std::string psd_bytes(const PsdSpec& s) {
    using psd_detail::put;
    const std::size_t channels = s.planes.size();
    const std::size_t colour = channels - (s.alpha ? 1 : 0);
    std::string out = "8BPS";
    put(out, 1, 2);
    out.append(6, '\0');
    put(out, channels, 2);
    put(out, s.height, 4);
    put(out, s.width, 4);
    put(out, s.depth, 2);
    put(out, s.mode, 2);

    put(out, s.palette.size(), 4);
    out += s.palette;

    // Resolution info (resource 1005): 72 dpi both ways.
    std::string resources = "8BIM";
    put(resources, 1005, 2);
    put(resources, 0, 2);  // empty name, padded to even
    put(resources, 16, 4);
    for (int i = 0; i < 2; ++i) {
        put(resources, 72u << 16, 4);
        put(resources, 1, 2);
        put(resources, 1, 2);
    }
    put(out, resources.size(), 4);
    out += resources;

    // One layer over the whole canvas, its channels stored raw.
    std::string plane_data;
    std::string records;
    put(records, 0, 4);
    put(records, 0, 4);
    put(records, s.height, 4);
    put(records, s.width, 4);
    put(records, channels, 2);
    for (std::size_t ch = 0; ch < channels; ++ch) {
        const bool is_alpha = s.alpha && ch == colour;
        put(records, is_alpha ? std::size_t{0xffff} : ch, 2);
        std::string data;
        put(data, 0, 2);
        for (std::uint32_t y = 0; y < s.height; ++y) data += psd_detail::row_bytes(s, s.planes[ch], y);
        put(records, data.size(), 4);
        plane_data += data;
    }
    records += "8BIMnorm";
    records += std::string("\xff\x00\x00\x00", 4);  // opacity, clipping, flags, filler
    const std::string name = "\x07" "Layer 1";         // Pascal string, 8 bytes with its length
    put(records, 4 + 4 + name.size(), 4);
    put(records, 0, 4);  // no layer mask
    put(records, 0, 4);  // no blending ranges
    records += name;

    std::string layer_info;
    put(layer_info, s.alpha ? static_cast<std::uint16_t>(-1) : 1, 2);
    layer_info += records + plane_data;
    if (layer_info.size() % 2) layer_info.push_back('\0');
    std::string layers;
    put(layers, layer_info.size(), 4);
    layers += layer_info;
    put(layers, 0, 4);  // no global mask
    put(out, layers.size(), 4);
    out += layers;

    put(out, s.compression_override != 0xffff ? s.compression_override : s.rle ? 1 : 0, 2);
    if (!s.rle) {
        for (const auto& plane : s.planes)
            for (std::uint32_t y = 0; y < s.height; ++y) out += psd_detail::row_bytes(s, plane, y);
        return out;
    }
    std::string counts, rows;
    for (const auto& plane : s.planes) {
        for (std::uint32_t y = 0; y < s.height; ++y) {
            const std::string packed = psd_detail::pack_bits(psd_detail::row_bytes(s, plane, y));
            put(counts, packed.size(), 2);
            rows += packed;
        }
    }
    return out + counts + rows;
}

// Planes of a w x h RGB picture whose left half is `left` and right half `right`.
inline std::vector<std::vector<std::uint8_t>> two_tone_planes(std::uint32_t w, std::uint32_t h,
                                                              std::vector<std::uint8_t> left,
                                                              std::vector<std::uint8_t> right) {
    std::vector<std::vector<std::uint8_t>> planes(left.size(), std::vector<std::uint8_t>(std::size_t{w} * h));
    for (std::size_t ch = 0; ch < left.size(); ++ch)
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) planes[ch][std::size_t{y} * w + x] = x < w / 2 ? left[ch] : right[ch];
    return planes;
}

}  // namespace brevonix::testing
