/*
 * Decides the MIME type, extension, language and media type of a file from its bytes and from what
 * was declared about it. detect_media_format gathers the hints into one Input, tries binary
 * signatures, then classifies text by content and hints, and otherwise relies on the hints alone.
 * Order carries meaning throughout, because the first matching test returns.
 * infer_media_type_from_hints works without bytes and also serves the text and fallback paths. The
 * two dimension parsers stand apart and read fixed header offsets.
 */
#include "media/format_detection.h"

#include <zip.h>

#include <array>
#include <nlohmann/json.hpp>

#include "common/text.h"
#include "media/media_types.h"

namespace brevonix::media_multimodal {

namespace {

using std::string_view;
using Opt = std::optional<string_view>;

// How much of a file the tests look at: the first for the UTF-8 check, the second for the text
// that classify_text examines, the third for zero bytes. The last also bounds the UTF-8 check in
// the MP3 test.
constexpr std::size_t kTextProbeBytes = 4096;
constexpr std::size_t kSampleBytes = 2048;
constexpr std::size_t kZeroScanBytes = 1024;
constexpr std::size_t kMatroskaWindow = 64;

// The length test comes first because substr throws when `at` lies past the end. Callers can
// therefore probe short input freely.
bool has_at(string_view bytes, std::size_t at, string_view magic) {
    return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

bool contains(string_view hay, string_view needle) { return hay.find(needle) != string_view::npos; }
bool starts_with(string_view s, string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string lower_trimmed(string_view s) { return text::to_lower(text::trim(s)); }

// The text before the first ";", trimmed and lower-cased; empty when nothing was declared.
std::string normalized_mime(Opt mime) {
    if (!mime) return {};
    // Without a ";" find returns npos and substr takes the whole string. " Text/HTML;
    // charset=utf-8" becomes "text/html".
    return lower_trimmed(mime->substr(0, mime->find(';')));
}

// Copies the text, so the result does not depend on the caller's buffer.
std::optional<std::string> owned(Opt s) { return s ? std::optional<std::string>(*s) : std::nullopt; }

// The MIME type and extension are copied, but media_type is passed on as a view; give it a literal
// or other text that outlives the result.
DetectedMediaFormat result(string_view mime, string_view ext, std::optional<std::string> language,
                           string_view media_type) {
    return {std::string(mime), std::string(ext), std::move(language), media_type};
}

// Everything the tests share: the derived values and the declared ones.
struct Input {
    // The views point at the arguments of detect_media_format, so an Input is good only during
    // that call. norm_mime is the form to compare against; `mime` is kept as declared.
    string_view bytes;
    Opt file_name;
    Opt mime;
    Opt media_type;
    Opt code_language;
    std::optional<std::string> name_ext;
    std::string norm_mime;

    // name_ext is lower case, so `e` must be too.
    bool ext_is(string_view e) const { return name_ext && *name_ext == e; }
    std::optional<string_view> declared_type() const {
        return media_type ? normalize_media_type(*media_type) : std::nullopt;
    }
    // The declared language trimmed and lower-cased when not empty, else none.
    std::optional<std::string> clean_language() const {
        if (!code_language) return std::nullopt;
        std::string l = lower_trimmed(*code_language);
        if (l.empty()) return std::nullopt;
        return l;
    }
};

// Tells ZIP-based formats apart by their entry names. If the archive does not open or its names
// decide nothing, the extension is consulted, and the last resort is plain "zip"; every path gives
// a format.
std::optional<DetectedMediaFormat> detect_zip(const Input& in) {
    bool word = false, workbook = false, container = false, mimetype = false;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 means libzip does not take ownership of the buffer, so the bytes must stay alive until
    // the archive is discarded.
    zip_source_t* source = zip_source_buffer_create(in.bytes.data(), in.bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    // A successful open hands the source to the archive. Only after a failed open does it still
    // have to be freed here.
    if (source && !archive) zip_source_free(source);
    zip_error_fini(&error);
    if (archive) {
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            // Raw names are compared as stored, without conversion to another encoding. An entry
            // without a readable name is skipped.
            const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (!raw) continue;
            const string_view name(raw);
            // A presentation part decides at once, so the archive has to be discarded before this
            // early return. The other markers are only collected, since their precedence is
            // settled after the loop.
            if (name == "ppt/presentation.xml" || starts_with(name, "ppt/slides/")) {
                zip_discard(archive);
                return result("application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx",
                              std::nullopt, "presentation");
            }
            word = word || name == "word/document.xml";
            workbook = workbook || name == "xl/workbook.xml";
            container = container || name == "META-INF/container.xml";
            mimetype = mimetype || name == "mimetype";
        }
        // Discard releases the archive and its source without writing anything.
        zip_discard(archive);
    }
    if (word)
        return result("application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx", std::nullopt,
                      "document");
    if (workbook)
        return result("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx", std::nullopt,
                      "spreadsheet");
    // container.xml alone is not enough: it needs a "mimetype" entry or the .epub extension beside
    // it. A "a.zip" with only container.xml ends as a plain archive.
    if (container && (mimetype || in.ext_is("epub")))
        return result("application/epub+zip", "epub", std::nullopt, "document");

    // From here on the entry names gave no answer, and the file's own extension is believed for
    // the formats known to be ZIP packages.
    const string_view ext = in.name_ext ? string_view(*in.name_ext) : string_view();
    if (ext == "key" || ext == "odp" || ext == "pptx")
        return result(mime_for_ext(ext), ext, std::nullopt, "presentation");
    if (ext == "ods" || ext == "xlsx") return result(mime_for_ext(ext), ext, std::nullopt, "spreadsheet");
    if (ext == "docx" || ext == "epub") return result(mime_for_ext(ext), ext, std::nullopt, "document");
    if (ext == "usdz") return result("model/vnd.usdz+zip", "usdz", std::nullopt, "model3d");
    if (ext == "xmind") return result("application/zip", "xmind", std::nullopt, "archive");
    if (ext == "sketch") return result("application/vnd.sketch", "sketch", std::nullopt, "image");
    return result("application/zip", "zip", std::nullopt, "archive");
}

// The caller has checked for at least 12 bytes, so the four-character brand at offset 8 is
// present. A brand listed here outranks the hints; brands shorter than four characters are padded
// with spaces.
DetectedMediaFormat detect_iso_media(const Input& in) {
    const string_view brand = in.bytes.substr(8, 4);
    if (brand == "heic" || brand == "heix" || brand == "mif1")
        return result("image/heic", "heic", std::nullopt, "image");
    if (brand == "avif" || brand == "avis") return result("image/avif", "avif", std::nullopt, "image");
    if (brand == "M4A " || brand == "M4B ") return result("audio/mp4", "m4a", std::nullopt, "audio");
    // A general brand says nothing about sound or picture, so the hints decide. With "isom" and
    // the MIME type "audio/mp4" the result is m4a; with no hints it is mp4.
    if (starts_with(in.norm_mime, "audio/") || in.ext_is("m4a"))
        return result("audio/mp4", "m4a", std::nullopt, "audio");
    if (brand == "qt  " || in.ext_is("mov")) return result("video/quicktime", "mov", std::nullopt, "video");
    return result("video/mp4", "mp4", std::nullopt, "video");
}

// The container's own type name is looked for in the first 64 bytes. An audio MIME type wins over
// it, and without any evidence for Matroska the answer is WebM.
DetectedMediaFormat detect_matroska(const Input& in) {
    const string_view window = in.bytes.substr(0, kMatroskaWindow);
    const bool audio = starts_with(in.norm_mime, "audio/");
    if (in.ext_is("mkv") || contains(window, "matroska")) {
        if (audio) return result("audio/webm", "webm", std::nullopt, "audio");
        // A file named .mkv whose header says "webm" is reported as WebM, so the content outranks
        // the extension here.
        if (contains(window, "webm")) return result("video/webm", "webm", std::nullopt, "video");
        return result("video/x-matroska", "mkv", std::nullopt, "video");
    }
    if (audio) return result("audio/webm", "webm", std::nullopt, "audio");
    return result("video/webm", "webm", std::nullopt, "video");
}

// Tests leading magic bytes, the first match winning. The extension and MIME type mostly refine a
// match, such as .ai for a PDF. An empty result sends the caller on to the text check.
std::optional<DetectedMediaFormat> detect_signature(const Input& in) {
    const string_view b = in.bytes;
    // Plain char may be signed, and then a comparison with 0xff would fail without this cast.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (has_at(b, 0, string_view("\x89PNG\r\n\x1a\n", 8))) return result("image/png", "png", std::nullopt, "image");
    if (has_at(b, 0, "\xff\xd8\xff")) return result("image/jpeg", "jpg", std::nullopt, "image");
    // RIFF is a shared wrapper, so the form name at offset 8 has to decide; "WAVE" is tested
    // further down.
    if (b.size() >= 12 && has_at(b, 0, "RIFF") && has_at(b, 8, "WEBP"))
        return result("image/webp", "webp", std::nullopt, "image");
    if (has_at(b, 0, "GIF89a") || has_at(b, 0, "GIF87a")) return result("image/gif", "gif", std::nullopt, "image");
    if (has_at(b, 0, "%PDF-")) {
        if (in.ext_is("ai")) return result("application/illustrator", "ai", std::nullopt, "image");
        return result("application/pdf", "pdf", std::nullopt, "document");
    }
    // The third byte is 0x03 for a normal first entry and 0x05 for an archive with no entries.
    if (b.size() >= 4 && has_at(b, 0, "PK") && (byte(2) == 0x03 || byte(2) == 0x05)) return detect_zip(in);
    // The length is given because the signature contains a zero byte, at which a view made from
    // the bare literal would end. The same holds for the TIFF and Photoshop tests.
    if (has_at(b, 0, string_view("SQLite format 3\0", 16)))
        return result("application/vnd.sqlite3", in.ext_is("db") ? "db" : "sqlite", std::nullopt, "archive");
    if (has_at(b, 0, string_view("II*\0", 4)) || has_at(b, 0, string_view("MM\0*", 4)))
        return result("image/tiff", in.ext_is("tif") ? "tif" : "tiff", std::nullopt, "image");
    if (has_at(b, 0, "icns")) return result("image/icns", "icns", std::nullopt, "image");
    if (has_at(b, 0, "8BPS")) {
        // Version 2 in the two bytes after the signature marks the large-document variant; the
        // .psb extension is accepted as well.
        const bool big = (has_at(b, 4, string_view("\0\x02", 2))) || in.ext_is("psb");
        return result("image/vnd.adobe.photoshop", big ? "psb" : "psd", std::nullopt, "image");
    }
    // Two letters are weak evidence, as ordinary text can start with "BM", so the extension must
    // agree.
    if (b.size() >= 6 && has_at(b, 0, "BM") && in.ext_is("bmp"))
        return result("image/bmp", "bmp", std::nullopt, "image");
    if (b.size() >= 12 && has_at(b, 0, "glTF")) return result("model/gltf-binary", "glb", std::nullopt, "model3d");
    // The first four bytes hold the box size, which varies, so the test starts at offset 4. Twelve
    // bytes are required because detect_iso_media reads the brand at 8 to 11.
    if (b.size() >= 12 && has_at(b, 4, "ftyp")) return detect_iso_media(in);
    if (has_at(b, 0, "\x1a\x45\xdf\xa3")) return detect_matroska(in);
    if (has_at(b, 0, "fLaC")) return result("audio/flac", "flac", std::nullopt, "audio");
    if (has_at(b, 0, "OggS")) {
        if (in.ext_is("ogv") || in.norm_mime == "video/ogg") return result("video/ogg", "ogv", std::nullopt, "video");
        // The name's extension is kept, so "a.opus" stays "opus"; a file without one gets "ogg".
        return result("audio/ogg", in.name_ext ? string_view(*in.name_ext) : "ogg", std::nullopt, "audio");
    }
    if (b.size() >= 12 && has_at(b, 0, "RIFF") && has_at(b, 8, "WAVE"))
        return result("audio/wav", "wav", std::nullopt, "audio");
    if (has_at(b, 0, "ID3")) return result("audio/mpeg", "mp3", std::nullopt, "audio");
    // An MPEG frame starts with eleven set bits, followed by version and layer. The mask demands a
    // non-zero layer: 0xFB & 0x06 is 2 and passes, while 0xE0 & 0x06 is 0 and does not.
    if (b.size() >= 2 && byte(0) == 0xff && byte(1) >= 0xe0 && (byte(1) & 0x06) != 0 &&
        !text::is_valid_utf8(b.substr(0, kMatroskaWindow)))
        return result("audio/mpeg", "mp3", std::nullopt, "audio");
    return std::nullopt;
}

// True when `window` is UTF-8 except for a character cut off at its very end.
bool valid_utf8_but_cut_end(string_view window) {
    if (text::is_valid_utf8(window)) return true;
    std::size_t lead = window.size();
    std::size_t continuation = 0;
    // Steps back over at most three continuation bytes (10xxxxxx), the most that a UTF-8 character
    // can have after its lead byte.
    while (lead > 0 && continuation < 3 && (static_cast<unsigned char>(window[lead - 1]) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    if (lead == 0) return false;
    --lead;
    const auto c = static_cast<unsigned char>(window[lead]);
    // The length that the lead byte announces. ASCII and stray bytes count as 1 and so cannot pass
    // as a cut character.
    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // If the window ends in E4 BD, one continuation byte was passed and E4 announces three bytes.
    // 3 is greater than 2, so the character is incomplete, and the text before it must be valid by
    // itself.
    return need > continuation + 1 && text::is_valid_utf8(window.substr(0, lead));
}

// Text is content without a zero byte near its start whose first 4096 bytes are UTF-8. A
// character cut by that limit is still text: only the window ends inside it.
bool looks_like_text(string_view b) {
    if (b.substr(0, kZeroScanBytes).find('\0') != string_view::npos) return false;
    const string_view window = b.substr(0, kTextProbeBytes);
    // The tolerance applies only when the window is shorter than the file. A file of 4096 bytes or
    // fewer must be valid to its last byte.
    return window.size() < b.size() ? valid_utf8_but_cut_end(window) : text::is_valid_utf8(window);
}

// Looks for a timing line among the first eight lines. The arrow alone is not enough: the line
// must also contain a comma or a dot, as in "00:00:01,000 --> 00:00:02,500".
bool is_srt(string_view sample) {
    if (!contains(sample, " --> ")) return false;
    std::size_t start = 0;
    for (int line = 0; line < 8 && start <= sample.size(); ++line) {
        std::size_t end = sample.find('\n', start);
        const bool last = end == string_view::npos;
        if (last) end = sample.size();
        string_view l = sample.substr(start, end - start);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (contains(l, "-->") && (contains(l, ",") || contains(l, "."))) return true;
        if (last) break;
        start = end + 1;
    }
    return false;
}

// Expects a lower-cased line, and so the entries must be lower case too. The space after "graph"
// keeps a word like "graphics" from matching.
bool is_mermaid_start(string_view first_line) {
    static constexpr std::array<string_view, 9> kStarts = {
        "flowchart ", "graph ", "sequencediagram", "classdiagram", "statediagram",
        "erdiagram",  "gantt",  "mindmap",         "gitgraph"};
    for (string_view s : kStarts)
        if (starts_with(first_line, s)) return true;
    return false;
}

DetectedMediaFormat classify_text(const Input& in) {
    // The sample ends on a character boundary, so a cut character does not void it.
    const string_view sample = text::truncate_utf8_bytes(in.bytes.substr(0, kSampleBytes), kSampleBytes);
    // `head` begins at the first visible character, after byte-order marks and white space, so the
    // prefix tests below need not allow for either. lower_head is the same text for tests that
    // disregard case.
    string_view head = sample;
    while (starts_with(head, "\xEF\xBB\xBF")) head.remove_prefix(3);
    head = text::trim_start(head);
    const std::string lower_head = text::to_lower(head);
    const std::string first_line = [&] {
        string_view l = head.substr(0, head.find('\n'));
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        return lower_trimmed(l);
    }();
    const auto declared_type = in.declared_type();

    // The first three tests accept content, extension or MIME type alike, so any single hint is
    // enough. They come before the extension table and therefore outrank it.
    if (in.ext_is("eps") || starts_with(lower_head, "%!ps-adobe") || in.norm_mime == "application/postscript")
        return result("application/postscript", "eps", std::nullopt, "image");
    // After an XML declaration the svg tag has to appear within the 2048-byte sample to count.
    if (starts_with(lower_head, "<svg") || (starts_with(lower_head, "<?xml") && contains(lower_head, "<svg")) ||
        in.ext_is("svg") || in.norm_mime == "image/svg+xml" || declared_type == "svg")
        return result("image/svg+xml", "svg", "svg", "svg");
    if (starts_with(lower_head, "<!doctype html") || (lower_head.size() > 4 && starts_with(lower_head, "<html")) ||
        in.ext_is("htm") || in.ext_is("html") || in.norm_mime == "text/html" || declared_type == "html")
        return result("text/html", "html", "html", "html");
    if (in.name_ext) {
        const auto t = media_type_for_ext(*in.name_ext);
        // Only types that are stored as text are taken from the extension. A text file named as a
        // picture, for example, falls through to the content tests.
        if (t == "code" || t == "diagram" || t == "model3d" || t == "spreadsheet" || t == "document" ||
            t == "subtitle") {
            // A declared language goes before the one that belongs to the extension.
            auto language = in.clean_language();
            if (!language) language = owned(code_language_for_ext(*in.name_ext));
            return result(mime_for_ext(*in.name_ext), *in.name_ext, std::move(language), *t);
        }
    }
    if (starts_with(lower_head, "webvtt")) return result("text/vtt", "vtt", "vtt", "subtitle");
    if (is_srt(sample)) return result("application/x-subrip", "srt", "srt", "subtitle");
    if (is_mermaid_start(first_line) || declared_type == "diagram")
        return result("text/mermaid", "mmd", "mermaid", "diagram");
    if (starts_with(lower_head, "<mxfile") || contains(lower_head, "<mxgraphmodel"))
        return result("application/xml", "drawio", "xml", "diagram");
    if (starts_with(head, "{") && contains(head, "\"type\"") && contains(head, "\"excalidraw\""))
        return result("application/json", "excalidraw", "json", "diagram");
    // A text may well begin with "solid ", so a facet must appear in the sample too.
    if (starts_with(lower_head, "solid ") && contains(lower_head, "facet normal"))
        return result("model/stl", "stl", std::nullopt, "model3d");
    if (declared_type == "document") {
        // The MIME type picks the extension for a declared document; anything but plain text or
        // CSV is stored as Markdown.
        const string_view ext = in.norm_mime == "text/plain" ? "txt" : in.norm_mime == "text/csv" ? "csv" : "md";
        return result(mime_for_ext(ext), ext, owned(code_language_for_ext(ext)), "document");
    }
    if (declared_type == "code") {
        // Without a declared language "txt" stands in, and default_ext_for_language turns the
        // language into the extension.
        const std::string language = in.clean_language().value_or("txt");
        const string_view ext = default_ext_for_language(language);
        return result(mime_for_ext(ext), ext, language, "code");
    }
    // A declared MIME type counts only when it leads to a document or code. Any other inferred
    // type is ignored, and the content tests below continue.
    if (!in.norm_mime.empty()) {
        const string_view t = infer_media_type_from_hints(string_view(in.norm_mime), in.file_name);
        if (t == "document") {
            const string_view ext = in.norm_mime == "text/csv" ? "csv" : in.norm_mime == "text/markdown" ? "md" : "txt";
            return result(in.norm_mime, ext, owned(code_language_for_ext(ext)), "document");
        }
        if (t == "code") {
            string_view ext = "txt";
            if (in.norm_mime == "application/json") {
                ext = "json";
            } else {
                static constexpr std::array<std::pair<string_view, string_view>, 5> kWords = {
                    {{"typescript", "ts"}, {"javascript", "js"}, {"python", "py"}, {"css", "css"}, {"xml", "xml"}}};
                // The first word found in the MIME type gives the extension:
                // "application/javascript" gives js, and a type with none of these words stays
                // txt.
                for (const auto& [word, e] : kWords) {
                    if (contains(in.norm_mime, word)) {
                        ext = e;
                        break;
                    }
                }
            }
            auto language = in.code_language ? owned(in.code_language) : owned(code_language_for_ext(ext));
            return result(in.norm_mime, ext, std::move(language), "code");
        }
    }
    // The first character is checked before the parser runs over the whole file, not just the
    // sample. Text that merely begins with a bracket fails the parse and goes on to the Markdown
    // test.
    if ((starts_with(head, "{") || starts_with(head, "[")) && nlohmann::json::accept(in.bytes) &&
        !starts_with(in.bytes, "\xEF\xBB\xBF"))  // the parser would skip a byte-order mark; JSON has none
        return result("application/json", "json", "json", "code");
    // A heading counts at the start or at the beginning of a later line within the sample.
    if (starts_with(head, "# ") || contains(head, "\n## ") || contains(head, "\n# "))
        return result("text/markdown", "md", "markdown", "document");
    return result("text/plain", "txt", std::nullopt, "document");
}

// The stored extension for a media type decided without one. Text declared as a document
// keeps a text extension rather than becoming a PDF.
string_view ext_for_type(string_view t, const std::string& norm_mime) {
    // "document" with "text/plain" gives txt, and with "text/markdown" md; without a text MIME
    // type the table below gives pdf.
    if (t == "document" && starts_with(norm_mime, "text/")) return norm_mime == "text/markdown" ? "md" : "txt";
    static constexpr std::array<std::pair<string_view, string_view>, 13> kExt = {{
        {"svg", "svg"},       {"html", "html"},    {"code", "txt"},       {"video", "mp4"},
        {"audio", "mp3"},     {"diagram", "mmd"},  {"archive", "zip"},    {"model3d", "glb"},
        {"document", "pdf"},  {"subtitle", "srt"}, {"spreadsheet", "xlsx"}, {"presentation", "pptx"},
        {"image", "png"},
    }};
    for (const auto& [type, ext] : kExt)
        if (type == t) return ext;
    // Matches the "image" default of infer_media_type_from_hints.
    return "png";
}

// Used when there are no bytes or when the bytes gave no answer. A known extension goes first,
// then the declared media type, then the inference from MIME type and name.
DetectedMediaFormat binary_fallback(const Input& in) {
    // A declared MIME type is kept as it is, even if it does not belong to the extension; the
    // table is used only when none was declared.
    const auto mime_or = [&](string_view ext) -> std::string {
        return in.norm_mime.empty() ? std::string(mime_for_ext(ext)) : in.norm_mime;
    };
    if (in.name_ext) {
        if (const auto t = media_type_for_ext(*in.name_ext)) {
            auto language = in.code_language ? owned(in.code_language) : owned(code_language_for_ext(*in.name_ext));
            return result(mime_or(*in.name_ext), *in.name_ext, std::move(language), *t);
        }
    }
    if (const auto t = in.declared_type()) {
        const string_view ext = ext_for_type(*t, in.norm_mime);
        return result(mime_or(ext), ext, owned(in.code_language), *t);
    }
    const string_view t = infer_media_type_from_hints(in.mime, in.file_name);
    // An extension that the table does not know is still kept. "x.foo" without other hints is
    // stored as foo, with the inferred type "image".
    const std::string ext = in.name_ext ? *in.name_ext : std::string(ext_for_type(t, in.norm_mime));
    return result(mime_or(ext), ext, owned(in.code_language), t);
}

// Exact comparison, so both sides must already be lower case.
bool one_of(string_view s, std::initializer_list<string_view> options) {
    for (string_view o : options)
        if (s == o) return true;
    return false;
}

// Rules 11 and 12 of the hint inference: a document unless the extension says otherwise.
string_view document_unless_ext(const std::optional<std::string>& ext) {
    if (!ext) return "document";
    const auto t = media_type_for_ext(*ext);
    // An extension of another type, such as an archive or a picture, does not overrule a MIME type
    // that says document.
    if (t && one_of(*t, {"code", "diagram", "model3d", "subtitle", "spreadsheet"})) return *t;
    return "document";
}

}  // namespace

// The content goes before the hints: signatures, then text, then the fallback. Empty input skips
// the first two, since an empty view would pass as valid text and be reported as such.
DetectedMediaFormat detect_media_format(string_view bytes, Opt file_name, Opt mime, Opt media_type,
                                        Opt code_language) {
    Input in{bytes, file_name, mime, media_type, code_language, extract_lowercase_ext(file_name),
             normalized_mime(mime)};
    if (bytes.empty()) return binary_fallback(in);
    if (auto signed_format = detect_signature(in)) return *signed_format;
    if (looks_like_text(bytes)) return classify_text(in);
    return binary_fallback(in);
}

// A ladder of rules in which the first match returns, with MIME type and extension tested side by
// side. The order settles conflicts: "video/mp4" with the name "a.svg" gives svg, because that
// rule stands above the video rule.
string_view infer_media_type_from_hints(const Opt& mime_in, const Opt& file_name) {
    const std::string mime = normalized_mime(mime_in);
    const auto ext_opt = extract_lowercase_ext(file_name);
    const string_view ext = ext_opt ? string_view(*ext_opt) : string_view();
    const auto has = [&](string_view part) { return contains(mime, part); };
    const auto ext_in = [&](std::initializer_list<string_view> list) { return ext_opt && one_of(ext, list); };

    if (mime == "image/svg+xml" || ext_in({"svg"})) return "svg";
    if (mime == "application/xhtml+xml" || mime == "text/html" || ext_in({"htm", "html"})) return "html";
    if (starts_with(mime, "video/")) return "video";
    if (starts_with(mime, "audio/")) return "audio";
    if (has("presentation") || has("powerpoint") || has("keynote") || ext_in({"ppt", "key", "odp", "pptx"}))
        return "presentation";
    if (mime == "text/tab-separated-values" || mime == "text/csv" || has("spreadsheetml") || has("ms-excel") ||
        has("opendocument.spreadsheet") || ext_in({"xls", "csv", "tsv", "ods", "xlsx"}))
        return "spreadsheet";
    if (mime == "application/x-subrip" || mime == "text/vtt" || ext_in({"srt", "vtt", "ass", "ssa", "lrc"}))
        return "subtitle";
    if (mime == "application/vnd.ant.mermaid" || mime == "text/mermaid") return "diagram";
    if (ext_in({"gv", "mm", "mmd", "dot", "puml", "opml", "drawio", "mermaid", "plantuml", "excalidraw"}))
        return "diagram";
    // "image/vnd.dxf" is a drawing format despite its prefix, so it is named here explicitly.
    if (starts_with(mime, "model/") || mime == "image/vnd.dxf" ||
        ext_in({"gltf", "usdz", "glb", "obj", "stl", "ply", "dxf"}))
        return "model3d";
    if (one_of(mime, {"application/zip", "application/gzip", "application/x-tar", "application/x-sqlite3",
                      "application/vnd.sqlite3", "application/x-zip-compressed"}) ||
        ext_in({"gz", "db", "zip", "tar", "tgz", "xmind", "sqlite"}))
        return "archive";
    // These MIME types are often declared for other kinds of text, so the extension may still
    // correct them. "text/plain" with a name whose extension counts as code gives code.
    if (one_of(mime, {"text/rtf", "text/vcard", "text/x-tex", "text/plain", "text/calendar", "text/markdown",
                      "application/pdf", "application/rtf", "application/epub+zip"}))
        return document_unless_ext(ext_opt);
    if (has("wordprocessingml") || has("msword") || ext_in({"ics", "vcf", "rst", "tex", "latex", "epub"}))
        return document_unless_ext(ext_opt);
    if (one_of(mime, {"text/css", "text/xml", "text/x-go", "text/x-rust", "text/x-swift", "text/x-python",
                      "text/javascript", "text/typescript", "application/sql", "application/xml",
                      "application/toml", "application/json", "application/x-yaml", "application/javascript",
                      "application/x-ipynb+json"})) {
        if (ext_in({"mm", "opml", "drawio", "excalidraw"})) return "diagram";
        if (ext_in({"gltf"})) return "model3d";
        return "code";
    }
    // Reached only when the MIME type matched no rule, so the general extension table gets the
    // last word before the default.
    if (ext_opt) {
        if (const auto t = media_type_for_ext(ext)) return *t;
    }
    return "image";
}

// Ten bytes are enough: six of signature, then width and height as 16-bit little-endian numbers. A
// zero side gives nothing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_gif_dimensions(string_view b) {
    if (b.size() < 10 || !(has_at(b, 0, "GIF89a") || has_at(b, 0, "GIF87a"))) return std::nullopt;
    const auto u16le = [&](std::size_t at) {
        // The low byte comes first: 0x40 0x01 is 0x40 | 0x01 << 8, or 320. The cast to unsigned
        // char prevents sign extension of bytes from 0x80 up.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
    };
    const std::uint32_t w = u16le(6), h = u16le(8);
    if (w == 0 || h == 0) return std::nullopt;
    return std::pair{w, h};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_psd_dimensions(string_view b) {
    // 22 bytes reach to the end of the width field, which starts at 18 and takes four.
    if (b.size() < 22 || !has_at(b, 0, "8BPS")) return std::nullopt;
    const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])); };
    const std::uint32_t version = byte(4) << 8 | byte(5);
    if (version != 1 && version != 2) return std::nullopt;
    const auto u32be = [&](std::size_t at) { return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3); };
    // The header stores height before width, both big-endian, while the returned pair is width
    // first. The bytes 00 00 04 00 give 1024.
    const std::uint32_t h = u32be(14), w = u32be(18);
    constexpr std::uint32_t kMaxSide = 300000;
    // Sides outside 1 to 300000 count as a damaged header and give nothing.
    if (w < 1 || w > kMaxSide || h < 1 || h > kMaxSide) return std::nullopt;
    return std::pair{w, h};
}

}  // namespace brevonix::media_multimodal
