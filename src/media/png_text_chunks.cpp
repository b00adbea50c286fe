/*
 * Adds keyword and text pairs to a PNG held in memory and collects such pairs again. Writing and
 * reading both walk the chunk list from byte 8, just past the signature; a chunk takes 12 bytes
 * (length, type, CRC) plus its data. The writer looks for IEND, copies the bytes before it,
 * appends the new chunks and copies the rest. The reader gathers iTXt texts until it meets IEND or
 * a chunk that runs past the end of the input. No state is kept between calls.
 */
#include "media/png_text_chunks.h"

#include <zlib.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "common/text.h"

namespace brevonix::media {

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// The caller makes sure that four bytes exist at this position. The step through unsigned char
// matters: a plain char may be negative, and its sign bits would spoil the higher bytes.
std::uint32_t read_u32_be(std::string_view bytes, std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

void append_u32_be(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>((v >> 24) & 0xff));
    out.push_back(static_cast<char>((v >> 16) & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
    out.push_back(static_cast<char>(v & 0xff));
}

bool is_blank(const std::optional<std::string>& value) {
    return !value || text::trim(*value).empty();
}

void append_itxt_chunk(std::string& out, std::string_view keyword, std::string_view value) {
    std::string chunk = "iTXt";
    chunk.append(keyword);
    // Keyword terminator, compression flag and method, empty language tag and empty
    // translated keyword, each of the last two with its terminator.
    chunk.append(std::string_view("\0\0\0\0\0", 5));
    chunk.append(value);
    // The length counts the data alone, so the four type letters are taken off; the CRC below
    // covers type and data but not the length field.
    append_u32_be(out, static_cast<std::uint32_t>(chunk.size() - 4));
    out.append(chunk);
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes a 32-bit length; chunk data this large is split so the CRC stays exact.
    const auto* p = reinterpret_cast<const Bytef*>(chunk.data());
    std::size_t left = chunk.size();
    while (left > 0) {
        const auto step = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        crc = ::crc32(crc, p, step);
        p += step;
        left -= step;
    }
    append_u32_be(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string inject_png_itxt_chunks(std::string_view bytes, const PngItxtMeta& meta) {
    if (bytes.empty()) return {};
    if (bytes.size() <= 15 || bytes.substr(0, 8) != kPngSignature) return std::string(bytes);

    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    // The pairs are views into meta, not copies. The asset id goes in without the blank test that
    // the optional fields pass.
    pairs.emplace_back("FoliTrove:AssetId", meta.asset_id);
    if (!is_blank(meta.user_prompt)) {
        pairs.emplace_back("FoliTrove:UserPrompt", *meta.user_prompt);
        pairs.emplace_back("Parameters", *meta.user_prompt);
    }
    if (!is_blank(meta.revised_prompt)) pairs.emplace_back("FoliTrove:RevisedPrompt", *meta.revised_prompt);
    if (!is_blank(meta.source_url)) pairs.emplace_back("FoliTrove:SourceURL", *meta.source_url);

    std::size_t offset = 8;
    std::optional<std::size_t> insert_at;
    // A chunk reaching past the end stops the walk, so offset stays within the input and this
    // unsigned subtraction cannot wrap.
    while (bytes.size() - offset >= 12) {
        if (bytes.substr(offset + 4, 4) == "IEND") {
            insert_at = offset;
            break;
        }
        // Computed in 64 bits so that a length near 2^32 cannot wrap. A first chunk with 13 data
        // bytes gives 8 + 12 + 13 = 33.
        const std::uint64_t next = std::uint64_t{offset} + 12 + read_u32_be(bytes, offset);
        if (next > bytes.size()) break;
        offset = static_cast<std::size_t>(next);
    }
    if (!insert_at) return std::string(bytes);

    std::string out;
    out.reserve(bytes.size() + 512);
    out.append(bytes.substr(0, *insert_at));
    for (const auto& [keyword, value] : pairs) append_itxt_chunk(out, keyword, value);
    out.append(bytes.substr(*insert_at));
    return out;
}

std::unordered_map<std::string, std::string> read_png_itxt_chunks(std::string_view bytes) {
    std::unordered_map<std::string, std::string> found;
    if (bytes.size() < 20 || bytes.substr(0, 8) != kPngSignature) return found;

    std::size_t offset = 8;
    while (bytes.size() - offset >= 12) {
        const std::uint32_t length = read_u32_be(bytes, offset);
        const std::string_view type = bytes.substr(offset + 4, 4);
        const std::uint64_t crc_end = std::uint64_t{offset} + 12 + length;
        if (crc_end > bytes.size()) break;
        if (type == "IEND") break;
        if (type == "iTXt") {
            const std::string_view data = bytes.substr(offset + 8, length);
            const std::size_t key_end = data.find('\0');
            // Past the keyword's zero: compression flag, method, then two zero-terminated
            // fields (language tag and translated keyword) before the text.
            if (key_end != std::string_view::npos && data.size() - key_end - 1 >= 3) {
                // The search starts past the flag and method bytes, which may themselves be zero.
                // With keyword "Parameters" and text "a" as written above, key_end is 10, lang_end
                // 13 and translated_end 14, so the text starts at 15.
                const std::size_t lang_end = data.find('\0', key_end + 3);
                const std::size_t translated_end =
                    lang_end == std::string_view::npos ? lang_end : data.find('\0', lang_end + 1);
                if (translated_end != std::string_view::npos) {
                    found[text::from_utf8_lossy(data.substr(0, key_end))] =
                        text::from_utf8_lossy(data.substr(translated_end + 1));
                }
            }
        }
        offset = static_cast<std::size_t>(crc_end);
    }
    return found;
}

}  // namespace brevonix::media
