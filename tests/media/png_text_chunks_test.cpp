/*
 * Checks that inject_png_itxt_chunks places text chunks just before IEND and that
 * read_png_itxt_chunks returns them as a map from keyword to text. Output is also examined with
 * chunks_of, a separate parser that verifies CRCs, since the reader does not. Later tests cover
 * inputs that must come back unchanged, repeated injection and malformed chunks made by hand.
 */
#include "media/png_text_chunks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>

#include "media_fixtures.h"

namespace brevonix::media {
namespace {

struct Chunk {
    std::string type;
    std::string data;
    bool crc_ok = false;
};

// Big-endian read; the caller makes sure four bytes are there. Going through unsigned char stops a
// byte such as 0xff from being sign-extended over the higher bits.
std::uint32_t u32(std::string_view b, std::size_t at) {
    return std::uint32_t{static_cast<unsigned char>(b[at])} << 24 | std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16 |
           std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8 | std::uint32_t{static_cast<unsigned char>(b[at + 3])};
}

// An independent walk of the chunk list that checks every CRC.
std::vector<Chunk> chunks_of(std::string_view png) {
    std::vector<Chunk> out;
    std::size_t at = 8;
    // 12 bytes is the smallest chunk: length, type and CRC with no data. The stored length is used
    // as it stands, so pass well-formed files only.
    while (at + 12 <= png.size()) {
        const std::uint32_t len = u32(png, at);
        Chunk c{std::string(png.substr(at + 4, 4)), std::string(png.substr(at + 8, len))};
        const std::string typed = c.type + c.data;
        const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
        c.crc_ok = crc == u32(png, at + 8 + len);
        out.push_back(c);
        at += 12 + len;
    }
    return out;
}

// The three zero bytes are the compression method, an empty language tag and an empty translated
// keyword, the last two being just their terminators. The text runs to the end of the chunk and
// has no terminator.
std::string itxt(std::string_view keyword, std::string_view text, char compression_flag) {
    std::string data(keyword);
    data.push_back('\0');
    data.push_back(compression_flag);
    data.append(std::string_view("\0\0\0", 3));
    data.append(text);
    return data;
}

std::string sample_png() { return testing::png_bytes(testing::solid_image(8, 4, {10, 200, 30})); }

TEST(PngTextChunks, AssetIdAloneAddsOneValidChunkDirectlyBeforeIend) {
    const std::string png = sample_png();
    // The blank third field counts as absent, so the asset id is the only chunk added.
    const std::string out = inject_png_itxt_chunks(png, {"ast_01", std::nullopt, "   ", std::nullopt});

    const auto before = chunks_of(png);
    const auto after = chunks_of(out);
    ASSERT_EQ(after.size(), before.size() + 1);
    const Chunk& added = after[after.size() - 2];
    EXPECT_EQ(added.type, "iTXt");
    EXPECT_EQ(added.data, itxt("FoliTrove:AssetId", "ast_01", '\0'));
    EXPECT_TRUE(added.crc_ok);
    EXPECT_EQ(after.back().type, "IEND");
    // Everything else is byte for byte what it was.
    EXPECT_EQ(out.substr(0, png.size() - 12), png.substr(0, png.size() - 12));

    // The image library still reads the file to the same pixels.
    const auto original = vips::VImage::new_from_buffer(png.data(), png.size(), "");
    // With fail_on=warning libvips refuses a file it would otherwise only warn about, which makes
    // a badly formed chunk visible.
    const auto reread = vips::VImage::new_from_buffer(out.data(), out.size(), "fail_on=warning");
    EXPECT_EQ(reread.width(), 8);
    // libvips subtracts 8-bit images into a signed format, so differences in either direction
    // survive until abs.
    EXPECT_EQ((reread - original).abs().max(), 0.0);
}

TEST(PngTextChunks, WritesNonBlankFieldsInOrderKeepingWhiteSpaceAndReadsThemBack) {
    // Four fields give five chunks, because the prompt is written under both FoliTrove:UserPrompt
    // and Parameters. Spaces around it are kept; they matter only when nothing else is there.
    const PngItxtMeta meta{"ast_02", "  a fox  ", "revised", "https://example.com/x"};
    const std::string out = inject_png_itxt_chunks(sample_png(), meta);

    std::vector<std::string> keywords;
    for (const Chunk& c : chunks_of(out)) {
        if (c.type != "iTXt") continue;
        EXPECT_TRUE(c.crc_ok);
        keywords.push_back(c.data.substr(0, c.data.find('\0')));
    }
    EXPECT_EQ(keywords, (std::vector<std::string>{"FoliTrove:AssetId", "FoliTrove:UserPrompt", "Parameters",
                                                  "FoliTrove:RevisedPrompt", "FoliTrove:SourceURL"}));
    const auto read = read_png_itxt_chunks(out);
    EXPECT_EQ(read.size(), 5u);
    EXPECT_EQ(read.at("FoliTrove:UserPrompt"), "  a fox  ");
    EXPECT_EQ(read.at("Parameters"), "  a fox  ");
    EXPECT_EQ(read.at("FoliTrove:RevisedPrompt"), "revised");
    EXPECT_EQ(read.at("FoliTrove:SourceURL"), "https://example.com/x");

    const auto blank = read_png_itxt_chunks(inject_png_itxt_chunks(sample_png(), {"", " \t\n", std::nullopt, ""}));
    // The asset id is written even when empty, unlike the other fields, which are dropped when
    // blank.
    EXPECT_EQ(blank.size(), 1u);
    EXPECT_EQ(blank.at("FoliTrove:AssetId"), "");
}

TEST(PngTextChunks, LeavesInputsItCannotPlaceChunksInUnchanged) {
    const std::string png = sample_png();
    const std::string jpeg = testing::jpeg_bytes(testing::solid_image(8, 8, {1, 2, 3}));
    // The last input claims a length of 0xffffffff. In 32-bit arithmetic, adding the 12 bytes of
    // chunk overhead would wrap to 11 and appear to fit.
    const std::string cases[] = {
        jpeg,
        png.substr(0, png.size() - 12),  // no IEND
        png.substr(0, 15),
        png.substr(0, 40),                  // cut inside a chunk
        std::string("\x89PNG\r\n\x1a\n\xff\xff\xff\xff" "IHDR", 16),  // length runs past the end
    };
    // The input comes back byte for byte, so a caller can store the result without checking
    // whether anything was added.
    for (const std::string& input : cases) EXPECT_EQ(inject_png_itxt_chunks(input, {"id"}), input);
    EXPECT_EQ(inject_png_itxt_chunks("", {"id"}), "");
    EXPECT_TRUE(read_png_itxt_chunks(jpeg).empty());
    EXPECT_TRUE(read_png_itxt_chunks(png.substr(0, 19)).empty());
}

TEST(PngTextChunks, SecondInjectionAddsAnotherChunkAndTheLaterOneIsRead) {
    const std::string once = inject_png_itxt_chunks(sample_png(), {"first"});
    const std::string twice = inject_png_itxt_chunks(once, {"second"});
    int count = 0;
    for (const Chunk& c : chunks_of(twice)) count += c.type == "iTXt";
    EXPECT_EQ(count, 2);
    // Injection appends and does not replace, so both ids stay in the file and the reader lets the
    // later chunk win.
    EXPECT_EQ(read_png_itxt_chunks(twice).at("FoliTrove:AssetId"), "second");
}

// Hand-made chunks: compressed text is returned raw, malformed chunks are skipped, and
// reading stops at IEND.
TEST(PngTextChunks, ReaderTakesRawTextAndSkipsMalformedChunks) {
    const std::string png = sample_png();
    // Drops the 12 bytes of IEND so that chunks can be appended; they are put back further down,
    // ahead of the last chunk.
    std::string body = png.substr(0, png.size() - 12);
    auto add = [&](std::string_view type, const std::string& data) {
        std::string chunk;
        for (int shift : {24, 16, 8, 0}) chunk.push_back(static_cast<char>((data.size() >> shift) & 0xff));
        chunk.append(type).append(data);
        chunk.append("\0\0\0\0", 4);  // CRCs are not checked by the reader
        body += chunk;
    };
    add("iTXt", itxt("zipped", "x\x9c\x01raw", '\x01'));
    add("iTXt", "no-zero-byte");
    // Ends after the compression flag, before the method byte.
    add("iTXt", std::string("short\0\0", 7));
    // Has flag and method, but the language tag is not terminated, so there is no point where the
    // text could begin.
    add("iTXt", std::string("lang\0\0\0only-one-zero", 20));
    add("iTXt", itxt("bad\xff", "ok", '\0'));
    body += png.substr(png.size() - 12);
    add("iTXt", itxt("after", "iend", '\0'));

    const auto read = read_png_itxt_chunks(body);
    // Of the six chunks added, three are malformed and one follows IEND.
    EXPECT_EQ(read.size(), 2u);
    // 0x9c cannot start a UTF-8 sequence, so it becomes U+FFFD, the bytes EF BF BD. Keywords are
    // treated alike, as the next check shows.
    EXPECT_EQ(read.at("zipped"), "x\xEF\xBF\xBD\x01raw");  // not inflated, decoded as UTF-8
    EXPECT_EQ(read.at("bad\xEF\xBF\xBD"), "ok");
}

}  // namespace
}  // namespace brevonix::media
