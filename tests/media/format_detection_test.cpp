/*
 * Feeds small byte strings, with optional hints for file name, MIME type, media type and language,
 * to detect_media_format and compares the four fields of its answer. Most tests are tables passed
 * to run, grouped by the evidence that decides: binary signatures, zip entries, text markers,
 * declared values, and hints alone when the content says nothing. The boundary test builds strings
 * whose characters straddle the sampling windows. Two further tests call
 * infer_media_type_from_hints and the GIF and PSD header parsers directly.
 */
#include "media/format_detection.h"

#include <gtest/gtest.h>

#include "zip_fixture.h"

namespace brevonix::media_multimodal {
namespace {

using std::nullopt;
using namespace std::string_literals;
using Opt = std::optional<std::string_view>;

// One row of a table. The four optional columns follow the argument order of detect_media_format,
// and {} in one of them means that the hint is absent. expected lists MIME type, extension, code
// language and media type in that order, and nullopt as its language demands that none is
// reported.
struct Case {
    const char* name;
    std::string bytes;
    Opt file_name = nullopt;
    Opt mime = nullopt;
    Opt media_type = nullopt;
    Opt language = nullopt;
    DetectedMediaFormat expected;
};

// Uses EXPECT rather than ASSERT so that a failing row does not hide the rows after it; the name
// is the only thing that identifies the row in the output.
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const auto got = detect_media_format(c.bytes, c.file_name, c.mime, c.media_type, c.language);
        EXPECT_EQ(got.mime, c.expected.mime) << c.name;
        EXPECT_EQ(got.ext, c.expected.ext) << c.name;
        EXPECT_EQ(got.code_language, c.expected.code_language) << c.name;
        EXPECT_EQ(got.media_type, c.expected.media_type) << c.name;
    }
}

// Takes ints so that zero bytes and values above 127 can be listed directly; a plain string
// literal would end at its first zero when converted to std::string.
std::string bin(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// Builds the start of an MP4-family file: a four-byte box size, the type ftyp, the brand at bytes
// 8 to 11, then four zeros. The brand must be exactly four characters, which is why M4A and qt are
// padded with spaces. The size field says 24 although only 16 bytes exist, so detection has to
// manage with a box that runs past the data.
std::string ftyp(std::string_view brand) {
    return bin({0, 0, 0, 0x18}) + "ftyp" + std::string(brand) + bin({0, 0, 0, 0});
}

// Builds an EBML header holding a DocType element whose length byte, 0x88, announces eight bytes.
// The word matroska fills them exactly; webm takes four and the zeros appended here fill the rest.
// A longer doctype would need another length byte.
std::string ebml(std::string_view doctype) {
    return bin({0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x82, 0x88}) + std::string(doctype) + bin({0, 0, 0, 0});
}

// The answer for readable text that carries no marker and no useful hint; several tables share it.
const DetectedMediaFormat kPlain{"text/plain", "txt", nullopt, "document"};

TEST(FormatDetection, BinarySignatures) {
    // Just the eight-byte signature and four zeros, with no image header, so the row passes on the
    // signature alone.
    const std::string png = bin({0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0});
    // Literals that contain zero bytes carry the s suffix or an explicit length, otherwise they
    // would be cut short. Some signatures settle the format alone: PNG stays PNG despite a text
    // name, MIME type and media type. Others need a hint. An isom file is video by default, but
    // turns into m4a when the name ends in .m4a or the declared MIME type is audio, compared
    // without regard to case or parameters. A PDF named .ai becomes an Illustrator image, and the
    // Ogg and Matroska rows also follow their hints.
    run({
        {"PNG wins over a name", png, "notes.txt", "text/plain", "document", {}, {"image/png", "png", nullopt, "image"}},
        {"JPEG of three bytes", bin({0xff, 0xd8, 0xff}), {}, {}, {}, {}, {"image/jpeg", "jpg", nullopt, "image"}},
        {"WebP", "RIFF\x10\0\0\0WEBPVP8 "s, {}, {}, {}, {}, {"image/webp", "webp", nullopt, "image"}},
        {"GIF87a", "GIF87a\x01\0\x01\0"s, {}, {}, {}, {}, {"image/gif", "gif", nullopt, "image"}},
        {"PDF", "%PDF-1.7\n", {}, {}, {}, {}, {"application/pdf", "pdf", nullopt, "document"}},
        {"PDF named .ai", "%PDF-1.7\n", "logo.ai", {}, {}, {}, {"application/illustrator", "ai", nullopt, "image"}},
        {"SQLite", std::string("SQLite format 3\0", 16), {}, {}, {}, {},
         {"application/vnd.sqlite3", "sqlite", nullopt, "archive"}},
        {"SQLite named .db", std::string("SQLite format 3\0", 16), "x.db", {}, {}, {},
         {"application/vnd.sqlite3", "db", nullopt, "archive"}},
        {"TIFF little-endian named .tif", bin({'I', 'I', 42, 0, 8, 0}), "a.tif", {}, {}, {},
         {"image/tiff", "tif", nullopt, "image"}},
        {"TIFF big-endian", bin({'M', 'M', 0, 42, 0, 8}), {}, {}, {}, {}, {"image/tiff", "tiff", nullopt, "image"}},
        {"icns", "icns\0\0\0\x10"s, {}, {}, {}, {}, {"image/icns", "icns", nullopt, "image"}},
        {"PSB by version", "8BPS" + bin({0, 2, 0, 0}), {}, {}, {}, {},
         {"image/vnd.adobe.photoshop", "psb", nullopt, "image"}},
        {"PSD", "8BPS" + bin({0, 1, 0, 0}), {}, {}, {}, {}, {"image/vnd.adobe.photoshop", "psd", nullopt, "image"}},
        {"BMP only by name", "BM" + bin({0, 0, 0, 0}), "x.bmp", {}, {}, {}, {"image/bmp", "bmp", nullopt, "image"}},
        {"glTF binary", "glTF" + bin({2, 0, 0, 0, 0, 0, 0, 0}), {}, {}, {}, {},
         {"model/gltf-binary", "glb", nullopt, "model3d"}},
        {"HEIC", ftyp("heic"), {}, {}, {}, {}, {"image/heic", "heic", nullopt, "image"}},
        {"AVIF", ftyp("avif"), {}, {}, {}, {}, {"image/avif", "avif", nullopt, "image"}},
        {"M4A brand", ftyp("M4A "), {}, {}, {}, {}, {"audio/mp4", "m4a", nullopt, "audio"}},
        {"isom named .m4a", ftyp("isom"), "clip.m4a", {}, {}, {}, {"audio/mp4", "m4a", nullopt, "audio"}},
        {"isom declared audio with parameters", ftyp("isom"), "clip.bin", "Audio/MP4; codecs=\"mp4a.40.2\"", {}, {},
         {"audio/mp4", "m4a", nullopt, "audio"}},
        {"QuickTime brand", ftyp("qt  "), {}, {}, {}, {}, {"video/quicktime", "mov", nullopt, "video"}},
        {"isom", ftyp("isom"), {}, {}, {}, {}, {"video/mp4", "mp4", nullopt, "video"}},
        {"WebM", ebml("webm"), {}, {}, {}, {}, {"video/webm", "webm", nullopt, "video"}},
        {"Matroska", ebml("matroska"), {}, {}, {}, {}, {"video/x-matroska", "mkv", nullopt, "video"}},
        {"Matroska declared audio", ebml("matroska"), {}, "audio/webm", {}, {}, {"audio/webm", "webm", nullopt, "audio"}},
        {"short EBML header", bin({0x1a, 0x45, 0xdf, 0xa3, 0x80}), {}, {}, {}, {}, {"video/webm", "webm", nullopt, "video"}},
        {"FLAC", "fLaC\0\0\0\x22"s, {}, {}, {}, {}, {"audio/flac", "flac", nullopt, "audio"}},
        {"Ogg named .opus", "OggS\0\x02"s, "voice.opus", {}, {}, {}, {"audio/ogg", "opus", nullopt, "audio"}},
        {"Ogg without a name", "OggS\0\x02"s, {}, {}, {}, {}, {"audio/ogg", "ogg", nullopt, "audio"}},
        {"Ogg video", "OggS\0\x02"s, {}, "video/ogg", {}, {}, {"video/ogg", "ogv", nullopt, "video"}},
        {"WAV", "RIFF\x10\0\0\0WAVEfmt "s, {}, {}, {}, {}, {"audio/wav", "wav", nullopt, "audio"}},
        {"ID3", "ID3\x04", {}, {}, {}, {}, {"audio/mpeg", "mp3", nullopt, "audio"}},
        {"MPEG frame sync", bin({0xff, 0xfb, 0x90, 0x64}), {}, {}, {}, {}, {"audio/mpeg", "mp3", nullopt, "audio"}},
    });
}

TEST(FormatDetection, ZipPackagesToldApartByTheirEntries) {
    using testing::zip_bytes;
    // The Word part is stored first, so a detector that stopped at the first known entry would
    // answer docx.
    const std::string pptx = zip_bytes({{"word/document.xml", "<w/>"}, {"ppt/slides/slide1.xml", "<p/>"}});
    const std::string docx = zip_bytes({{"[Content_Types].xml", "<t/>"}, {"word/document.xml", "<w/>"}});
    const std::string xlsx = zip_bytes({{"xl/workbook.xml", "<x/>"}});
    // Here the mimetype entry proves an e-book without any name, unlike container_only below,
    // which needs the .epub ending.
    const std::string epub = zip_bytes({{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", "<c/>"}});
    const std::string container_only = zip_bytes({{"META-INF/container.xml", "<c/>"}});
    const std::string plain = zip_bytes({{"readme.txt", "hi"}});
    // Has the local-header signature of a zip but no directory to list, so its entries cannot be
    // read and only the file name is left to go by.
    const std::string broken = "PK\x03\x04 this is not really an archive";
    const DetectedMediaFormat zip{"application/zip", "zip", nullopt, "archive"};
    // Known entries come before the name: the Word package called x.zip is still docx. When the
    // entries say nothing, the name may refine the answer, as .usdz and .sketch do for an archive
    // holding only a readme. The .xmind row changes just the extension and keeps the zip MIME
    // type. Without a telling entry or name the result is the plain archive.
    run({
        {"slides win whatever the order", pptx, {}, {}, {}, {},
         {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx", nullopt, "presentation"}},
        {"word document", docx, "x.zip", {}, {}, {},
         {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx", nullopt, "document"}},
        {"workbook", xlsx, {}, {}, {}, {},
         {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx", nullopt, "spreadsheet"}},
        {"e-book with mimetype", epub, {}, {}, {}, {}, {"application/epub+zip", "epub", nullopt, "document"}},
        {"container only, named .zip", container_only, "book.zip", {}, {}, {}, zip},
        {"container only, named .epub", container_only, "book.epub", {}, {}, {},
         {"application/epub+zip", "epub", nullopt, "document"}},
        {"other archive", plain, {}, {}, {}, {}, zip},
        {"unreadable, named .key", broken, "deck.key", {}, {}, {},
         {"application/vnd.apple.keynote", "key", nullopt, "presentation"}},
        {"unreadable, named .ods", broken, "t.ods", {}, {}, {},
         {"application/vnd.oasis.opendocument.spreadsheet", "ods", nullopt, "spreadsheet"}},
        {"named .usdz", plain, "m.usdz", {}, {}, {}, {"model/vnd.usdz+zip", "usdz", nullopt, "model3d"}},
        {"named .xmind", plain, "m.xmind", {}, {}, {}, {"application/zip", "xmind", nullopt, "archive"}},
        {"named .sketch", plain, "d.sketch", {}, {}, {}, {"application/vnd.sketch", "sketch", nullopt, "image"}},
        {"unreadable, no name", broken, {}, {}, {}, {}, zip},
    });
}

TEST(FormatDetection, TextMarkers) {
    // A counter line, then a time range with commas before the milliseconds. The table also has an
    // arrow without times, which must stay plain text.
    const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";
    // Markers are looked for in the content, but some yield to the name: an HTML doctype beats .md
    // and gives way to .svg. Byte-order marks and blanks before an svg tag are skipped, even two
    // marks in a row, whereas JSON behind a single mark stays plain text. A lone brace is not
    // enough for JSON. The name a.py supplies the type for unmarked text, and the declared
    // language is trimmed and lowercased, so " PY " gives py. An image name on text is ignored.
    run({
        {"one byte", "a", {}, {}, {}, {}, kPlain},
        {"image name on text", "hello", "photo.png", {}, {}, {}, kPlain},
        {"EPS", "%!PS-Adobe-3.0 EPSF-3.0\n", {}, {}, {}, {}, {"application/postscript", "eps", nullopt, "image"}},
        {"SVG after byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF  <svg xmlns='x'/>", {}, {}, {}, {},
         {"image/svg+xml", "svg", "svg", "svg"}},
        {"SVG inside XML", "<?xml version='1.0'?>\n<svg/>", {}, {}, {}, {}, {"image/svg+xml", "svg", "svg", "svg"}},
        {"doctype named .md is HTML", "<!DOCTYPE HTML><p>x", "notes.md", {}, {}, {},
         {"text/html", "html", "html", "html"}},
        {"doctype named .svg is SVG", "<!DOCTYPE HTML><p>x", "drawing.svg", {}, {}, {},
         {"image/svg+xml", "svg", "svg", "svg"}},
        {"code by name, declared language cleaned", "x = 1", "a.py", {}, {}, " PY ", {"text/x-python", "py", "py", "code"}},
        {"code by name without a MIME row", "int x;", "a.c", {}, {}, {}, {"application/octet-stream", "c", "c", "code"}},
        {"spreadsheet by name", "a,b\n1,2", "t.csv", {}, {}, {}, {"text/csv", "csv", nullopt, "spreadsheet"}},
        {"WebVTT", "WEBVTT\n\n00:01.000 --> 00:02.000\nhi", {}, {}, {}, {}, {"text/vtt", "vtt", "vtt", "subtitle"}},
        {"SubRip", srt, {}, {}, {}, {}, {"application/x-subrip", "srt", "srt", "subtitle"}},
        {"arrow without a time", "a --> b\n", {}, {}, {}, {}, kPlain},
        {"Mermaid", "  Graph TD\n  A-->B", {}, {}, {}, {}, {"text/mermaid", "mmd", "mermaid", "diagram"}},
        {"declared diagram", "A B", {}, {}, "流程图", {}, {"text/mermaid", "mmd", "mermaid", "diagram"}},
        {"draw.io", "<mxfile host='x'><diagram/></mxfile>", {}, {}, {}, {},
         {"application/xml", "drawio", "xml", "diagram"}},
        {"Excalidraw", "{\"type\": \"excalidraw\", \"elements\": []}", {}, {}, {}, {},
         {"application/json", "excalidraw", "json", "diagram"}},
        {"ASCII STL", "solid cube\n facet normal 0 0 1\n", {}, {}, {}, {}, {"model/stl", "stl", nullopt, "model3d"}},
        {"JSON object", "{}", {}, {}, {}, {}, {"application/json", "json", "json", "code"}},
        {"JSON array", " [1, 2]\n", {}, {}, {}, {}, {"application/json", "json", "json", "code"}},
        {"lone brace", "{", {}, {}, {}, {}, kPlain},
        {"JSON after a byte-order mark", "\xEF\xBB\xBF{}", {}, {}, {}, {}, kPlain},
        {"Markdown heading", "# Title\ntext", {}, {}, {}, {}, {"text/markdown", "md", "markdown", "document"}},
        {"Markdown subheading", "intro\n## Part", {}, {}, {}, {}, {"text/markdown", "md", "markdown", "document"}},
    });
}

TEST(FormatDetection, DeclaredValuesForText) {
    // A declared media type is accepted under several spellings, among them Chinese words and
    // short forms such as doc and script. It can be combined with a MIME type: text/csv declared
    // as a document keeps the csv extension but is filed as a document. A declared
    // application/json is believed even for text that does not parse. Declared text/plain stops
    // the search, so {"a":1} stays plain, while image/png on the same text is passed over and the
    // content gives JSON.
    run({
        {"declared document as CSV", "a,b", {}, "text/csv", "文档", {}, {"text/csv", "csv", nullopt, "document"}},
        {"declared document", "words", {}, {}, "doc", {}, {"text/markdown", "md", "markdown", "document"}},
        {"declared code with language", "print(1)", {}, {}, "code", " Python ", {"text/x-python", "py", "python", "code"}},
        {"declared code without language", "x", {}, {}, "script", {}, {"text/plain", "txt", "txt", "code"}},
        {"declared JSON MIME on non-JSON", "not json", {}, "application/json", {}, {},
         {"application/json", "json", "json", "code"}},
        {"code MIME keeps the declared language as given", "x", {}, "Text/X-Python; charset=utf-8", {}, "",
         {"text/x-python", "py", "", "code"}},
        {"markdown MIME", "plain words", {}, "text/markdown", {}, {}, {"text/markdown", "md", "markdown", "document"}},
        {"plain MIME", "{\"a\":1}", {}, "text/plain", {}, {}, {"text/plain", "txt", nullopt, "document"}},
        {"image MIME goes on to the content", "{\"a\":1}", {}, "image/png", {}, {}, {"application/json", "json", "json", "code"}},
    });
}

TEST(FormatDetection, EmptyAndBinaryContentFallBackOnHints) {
    // Begins with a zero byte and matches no signature, so none of the rows using it can be
    // decided by content.
    const std::string binary = bin({0, 1, 2, 3, 4});
    // With nothing to go on the answer is image/png. Otherwise name, MIME type and media type each
    // fill in what they can: x.py with a declared text/plain keeps that MIME type, in lower case,
    // and takes its extension and code type from the name. The declared language is passed through
    // untouched here, so " Py " keeps its blanks and capital, unlike in the text-marker table. An
    // unknown extension is kept as it is, with a generic MIME type and the image media type.
    run({
        {"empty, no hints", "", {}, {}, {}, {}, {"image/png", "png", nullopt, "image"}},
        {"empty named .md", "", "notes.md", {}, {}, {}, {"text/markdown", "md", "markdown", "document"}},
        // Declared text is stored as text, not as a PDF.
        {"empty declared text/plain", "", {}, "text/plain", {}, {}, {"text/plain", "txt", nullopt, "document"}},
        {"empty declared text/markdown", "", {}, "text/markdown", {}, {}, {"text/markdown", "md", nullopt, "document"}},
        {"empty declared PDF", "", {}, "application/pdf", {}, {}, {"application/pdf", "pdf", nullopt, "document"}},
        {"binary named .py", binary, "x.py", {}, {}, {}, {"text/x-python", "py", "python", "code"}},
        {"binary named .py, declared MIME and language kept", binary, "x.py", "Text/Plain", {}, " Py ",
         {"text/plain", "py", " Py ", "code"}},
        {"binary declared video", binary, {}, {}, "movie", {}, {"video/mp4", "mp4", nullopt, "video"}},
        {"binary declared code keeps language", binary, {}, {}, "code", "Rust", {"text/plain", "txt", "Rust", "code"}},
        {"binary with an unknown extension", binary, "blob.xyz", {}, {}, {},
         {"application/octet-stream", "xyz", nullopt, "image"}},
        {"binary with only a MIME", binary, {}, "application/zip", {}, {}, {"application/zip", "zip", nullopt, "archive"}},
    });
}

TEST(FormatDetection, Utf8AtTheSniffBoundary) {
    // Three-byte characters after a two-byte lead: the 4096-byte window ends inside one.
    std::string chinese = "ab";
    while (chinese.size() < 5000) chinese += "汉";
    // The 2 is the length of the "ab" prefix, so it must change along with it. 4094 leaves a
    // remainder of 2 when divided by 3, which means the window ends after two bytes of a
    // three-byte character.
    ASSERT_NE((4096 - 2) % 3, 0);
    // Twelve bytes before the characters: both the 2048-byte sample and the window cut one.
    std::string heading = "# 标题\nabc";
    while (heading.size() < 5000) heading += "汉";
    // Confirms that the prefix takes 12 bytes: 2 for "# ", 6 for the two characters, 1 for the
    // newline and 3 for abc. Then 2048 - 12 leaves remainder 2 and 4096 - 12 leaves remainder 1,
    // so both cuts fall inside a character.
    ASSERT_EQ(heading.substr(0, 12), "# 标题\nabc");
    // A character cut by the window is still text, and the sample keeps its markers.
    run({
        {"cut at 4096", chinese, {}, {}, {}, {}, kPlain},
        {"cut at 2048 and 4096", heading, {}, {}, {}, {}, {"text/markdown", "md", "markdown", "document"}},
    });
    // A real fault inside the window is binary.
    std::string broken = chinese;
    // Offset 100 is the last byte of a three-byte character, and 0xff never occurs in valid UTF-8.
    // It lies far from the window's end, so it cannot be excused as a cut.
    broken[100] = '\xff';
    // Once judged binary, the text gets the image default unless a declared type says otherwise,
    // as the second row shows.
    run({{"invalid inside", broken, {}, {}, {}, {}, {"image/png", "png", nullopt, "image"}},
         {"invalid inside, declared text", broken, {}, "text/plain", {}, {}, kPlain}});
    // Content that ends inside a character is not text.
    run({{"ends mid-character", std::string("ab\xE6\xB1"), {}, {}, {}, {}, {"image/png", "png", nullopt, "image"}}});
    // A zero byte in the first 1024 bytes makes it binary; later ones do not.
    std::string late_zero(2000, 'x');
    // Position 1500 is past the zero-byte check but still inside the 4096-byte window, so the byte
    // is seen as valid UTF-8 and accepted.
    late_zero[1500] = '\0';
    std::string early_zero = late_zero;
    early_zero[10] = '\0';
    run({{"zero byte late", late_zero, {}, {}, {}, {}, kPlain},
         {"zero byte early", early_zero, "x.txt", {}, {}, {}, {"text/plain", "txt", nullopt, "document"}}});
}

TEST(FormatDetection, MediaTypeFromHints) {
    // Columns are MIME type, file name and expected media type. Generic types let the extension
    // refine them: text/plain with a.py is code and application/json with x.gltf is a 3D model,
    // yet text/plain with a.png remains a document. An .svg name wins even over audio/ogg. The
    // MIME type is trimmed, lowercased and stripped of parameters before it is compared, and with
    // no hints at all the answer is image.
    const std::tuple<Opt, Opt, std::string_view> cases[] = {
        {nullopt, nullopt, "image"},
        {"text/plain", nullopt, "document"},
        {"text/plain", "a.py", "code"},
        {"text/plain", "a.png", "document"},
        {"application/json", "x.excalidraw", "diagram"},
        {"application/json", "x.gltf", "model3d"},
        {"application/json", "x.json", "code"},
        {" Video/MP4; codecs=x", nullopt, "video"},
        {"audio/ogg", "x.svg", "svg"},
        {"application/vnd.ms-powerpoint", nullopt, "presentation"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", nullopt, "document"},
        {nullopt, "x.tex", "document"},
        {nullopt, "x.puml", "diagram"},
        {"text/mermaid", nullopt, "diagram"},
        {"application/x-zip-compressed", nullopt, "archive"},
        {nullopt, "x.mp3", "audio"},
        {"application/postscript", nullopt, "image"},
        {"application/xhtml+xml", nullopt, "html"},
        {"image/vnd.dxf", nullopt, "model3d"},
    };
    // The hints are printed on failure because these rows have no names; a dash stands for an
    // absent one.
    for (const auto& [mime, name, expected] : cases)
        EXPECT_EQ(infer_media_type_from_hints(mime, name), expected) << mime.value_or("-") << " " << name.value_or("-");
}

TEST(FormatDetection, HeaderDimensions) {
    // GIF stores width and height as little-endian 16-bit values after the six-byte signature:
    // 0x40, 0x01 is 0x0140 = 320 and 0xf0, 0x00 is 240. Ten bytes are enough.
    EXPECT_EQ(parse_gif_dimensions("GIF89a" + bin({0x40, 0x01, 0xf0, 0x00})), std::pair(320u, 240u));
    // A zero width is refused, and so are a header one byte short and a version other than those
    // GIF defines.
    EXPECT_FALSE(parse_gif_dimensions("GIF89a" + bin({0, 0, 0xf0, 0x00})));
    EXPECT_FALSE(parse_gif_dimensions("GIF89a" + bin({1, 0, 1})));
    EXPECT_FALSE(parse_gif_dimensions("GIF90a" + bin({1, 0, 1, 0})));

    // Lays out the first 22 bytes of a PSD header: signature, version at bytes 4 and 5, filler up
    // to byte 13, then height and width as big-endian 32-bit values. Height comes first in the
    // file, so the arguments keep that order.
    auto psd = [](int version, std::uint32_t h, std::uint32_t w) {
        std::string s = "8BPS" + bin({0, version, 0, 0, 0, 0, 0, 0, 0, 0});
        for (std::uint32_t v : {h, w})
            for (int shift : {24, 16, 8, 0}) s.push_back(static_cast<char>((v >> shift) & 0xff));
        return s;
    };
    // The parser returns width before height, the reverse of the stored order.
    EXPECT_EQ(parse_psd_dimensions(psd(1, 600, 800)), std::pair(800u, 600u));
    // Version 2 is accepted as well, and a side of 300,000 is still within range; the 300,001
    // below is refused.
    EXPECT_EQ(parse_psd_dimensions(psd(2, 300000, 1)), std::pair(1u, 300000u));
    EXPECT_FALSE(parse_psd_dimensions(psd(3, 600, 800)));
    EXPECT_FALSE(parse_psd_dimensions(psd(1, 300001, 800)));
    EXPECT_FALSE(parse_psd_dimensions(psd(1, 600, 0)));
    // 21 bytes cut off the last byte of the width, so there is no complete size to return.
    EXPECT_FALSE(parse_psd_dimensions(psd(1, 600, 800).substr(0, 21)));
}

}  // namespace
}  // namespace brevonix::media_multimodal
