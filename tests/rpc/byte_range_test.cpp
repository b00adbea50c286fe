/*
 * Checks how an HTTP Range header becomes a byte window, first on the parser alone and then
 * through a running server. The table test feeds header text and a file size to
 * parse_http_byte_range and compares the kind and the inclusive first and last byte. The HTTP
 * tests write audio files into the fixture's temporary folder, fetch them through the local media
 * route and compare status, headers and body with the source bytes. The last test sends its
 * requests in turn over one connection, so a reply of the wrong length would upset the next one.
 */
#include "rpc/byte_range.h"

#include <gtest/gtest.h>

#include "rpc_fixture.h"

namespace brevonix::rpc {
namespace {

using K = ByteRange::Kind;
constexpr std::uint64_t MiB = 1024 * 1024;

// A header without the exact prefix "bytes=" or without a dash is kNone; one with both but no
// usable window is kUnsatisfiable.
TEST(ByteRangeGrammar, Table) {
    const ByteRange none{K::kNone, 0, 0};
    const ByteRange unsat{K::kUnsatisfiable, 0, 0};
    struct Case {
        const char* header;
        std::uint64_t size;
        ByteRange expected;
    };
    // An open end gets at most 4 MiB and a given end at most 32 MiB, both cut to the last byte, so
    // 0-99999999 of a 10 MiB file ends at 10 MiB - 1. A suffix counts from the end: -500 of 1000
    // bytes is 500 to 999. Of several ranges only the first is used.
    const Case cases[] = {
        {"bytes=0-", 10 * MiB, {K::kRange, 0, 4 * MiB - 1}},
        {"bytes=0-99999999", 10 * MiB, {K::kRange, 0, 10 * MiB - 1}},
        {"bytes=0-99999999", 100 * MiB, {K::kRange, 0, 32 * MiB - 1}},
        {"bytes=-500", 100, {K::kRange, 0, 99}},
        {"bytes=-500", 1000, {K::kRange, 500, 999}},
        {"bytes=-0", 100, unsat},
        {"bytes=100-", 100, unsat},
        {"bytes=5-4", 100, unsat},
        {"bytes=abc-", 100, unsat},
        {"bytes=-", 100, unsat},
        {"bytes=+5-+6", 100, {K::kRange, 5, 6}},
        {"bytes=+-6", 100, unsat},
        {"bytes=18446744073709551616-", 100, unsat},
        {"bytes=0-18446744073709551615", 100, {K::kRange, 0, 99}},
        {"bytes=0-10", 0, unsat},
        {"bytes=0-1, 5-6", 10, {K::kRange, 0, 1}},
        {"  bytes= 2 - 3 ", 10, {K::kRange, 2, 3}},
        {"bytes=abc", 100, none},
        {"items=0-1", 100, none},
        {"Bytes=0-1", 100, none},
        {"bytes=5", 100, none},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_http_byte_range(c.header, c.size), c.expected) << c.header;
    // Windows saturate at the top of the number range.
    auto far = parse_http_byte_range("bytes=18446744073709551600-", UINT64_MAX);
    // The start lies 16 below 2^64, so adding 4 MiB would wrap to a small number; the end has to
    // stop at size - 1.
    EXPECT_EQ(far, (ByteRange{K::kRange, 18446744073709551600ull, UINT64_MAX - 1}));
}

class RangeOverHttp : public testing::RpcTest {
protected:
    // The local media route serves any audio file with ranges; the responder is the same for assets.
    std::string serve(const std::string& file) {
        // The path goes into the query unescaped, so file names used here must not need escaping.
        return "/v1/fs/media?k=" + std::string(testing::kInternalKey) + "&path=" + (tmp_ / file).string();
    }
};

TEST_F(RangeOverHttp, RangesWholeFilesAndHead) {
    std::string small;
    for (int i = 0; i < 100; ++i) small.push_back(static_cast<char>('a' + i % 26));
    testing::write_file(tmp_ / "small.mp3", small);
    std::string big(10 * MiB, '\0');
    // One byte in each 4096 holds its block number cut to 8 bits, so the marks repeat after 256
    // blocks, or 1 MiB.
    for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i / 4096);
    testing::write_file(tmp_ / "big.MP3", big);

    struct Case {
        const char* file;
        std::optional<std::string> range;
        unsigned status;
        std::string content_range;
        std::uint64_t first, length;
    };
    const Case cases[] = {
        {"big.MP3", "bytes=0-", 206, "bytes 0-4194303/10485760", 0, 4 * MiB},
        {"big.MP3", "bytes=6000000-6000099", 206, "bytes 6000000-6000099/10485760", 6000000, 100},
        {"small.mp3", "bytes=-500", 206, "bytes 0-99/100", 0, 100},
        {"small.mp3", "bytes=5-4", 416, "bytes */100", 0, 0},
        {"small.mp3", "abc-", 200, "", 0, 100},
        {"small.mp3", "bytes=abc-", 416, "bytes */100", 0, 0},
        {"small.mp3", "items=0-1", 200, "", 0, 100},
        {"small.mp3", std::nullopt, 200, "", 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.range.value_or("<none>"));
        std::vector<std::pair<std::string, std::string>> h;
        if (c.range) h.emplace_back("Range", *c.range);
        auto r = get(serve(c.file), h);
        const std::string& source = std::string(c.file) == "big.MP3" ? big : small;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("content-range"), c.content_range);
        EXPECT_EQ(r.header("accept-ranges"), "bytes");
        EXPECT_EQ(r.header("content-length"), std::to_string(c.length));
        EXPECT_EQ(r.body, source.substr(c.first, c.length));
        if (c.status != 416) {
            EXPECT_EQ(r.header("content-type"), "audio/mpeg");
            EXPECT_EQ(r.header("cache-control"), "private, max-age=120");
        }
    }

    // HEAD leaves the range aside: the full length is announced and no bytes follow.
    auto head = request("HEAD", serve("big.MP3"), {{"Range", "bytes=0-1"}});
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.header("content-length"), "10485760");
    EXPECT_EQ(head.body, "");

    testing::write_file(tmp_ / "empty.mp3", "");
    // An empty file has no byte to point at, so even a range from 0 is refused, while a plain GET
    // succeeds with length 0.
    EXPECT_EQ(get(serve("empty.mp3"), {{"Range", "bytes=0-10"}}).header("content-range"), "bytes */0");
    auto empty = get(serve("empty.mp3"));
    EXPECT_EQ(empty.status, 200u);
    EXPECT_EQ(empty.header("content-length"), "0");
}

TEST_F(RangeOverHttp, KeepAliveConnectionsServeRequestsInTurn) {
    testing::write_file(tmp_ / "a.mp3", std::string(300000, 'z'));
    testing::HttpConnection connection(port_);
    for (int i = 0; i < 3; ++i) {
        connection.send("GET", serve("a.mp3"), {{"Host", host()}, {"Range", "bytes=" + std::to_string(i * 1000) + "-"}});
        const auto reply = connection.read_reply();
        EXPECT_EQ(reply.status, 206u);
        // The open ranges stay below the 4 MiB window, so they run to the end of the file: 300000,
        // 299000 and 298000 bytes.
        EXPECT_EQ(reply.body.size(), 300000u - i * 1000);
        EXPECT_NE(reply.header("connection"), "close");
    }
}

}  // namespace
}  // namespace brevonix::rpc
