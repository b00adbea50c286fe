/*
 * Answers questions about extensions and type words by looking them up in hash tables that are
 * written as compact rows. A row's key list is split when its table is first needed, and the
 * public functions differ in how they clean the input and what they return for an unknown key. The
 * tables are not checked against each other: "avi" is a video extension in one place and unknown
 * to the general MIME and media type tables, so a new extension has to be added to each table that
 * should know it. The views handed out of the tables point at string literals and stay valid for
 * the whole run.
 */
#include "media/media_types.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/text.h"

namespace brevonix::media_multimodal {

namespace {

using Table = std::unordered_map<std::string_view, std::string_view>;

// Each row names a value and the keys, separated by single spaces, that map to it.
Table build(std::initializer_list<std::pair<std::string_view, std::string_view>> rows) {
    // Keys and values are views and no text is copied, so the rows must be literals or other text
    // that outlives the table.
    Table table;
    for (const auto& [value, keys] : rows) {
        std::size_t start = 0;
        while (start < keys.size()) {
            // For "gz tgz" the first round takes 0 to 2, "gz", and the next starts at 3, finds no
            // space and takes the rest, "tgz"; start is then 7 and the loop ends.
            std::size_t end = keys.find(' ', start);
            if (end == std::string_view::npos) end = keys.size();
            // emplace keeps an existing entry, so a key repeated in a later row is silently
            // ignored and the first row wins. Two spaces in a row would add an empty key.
            table.emplace(keys.substr(start, end - start), value);
            start = end + 1;
        }
    }
    return table;
}

// The view returned is the table's value and not part of the key, so a caller may pass a temporary
// string as the key and still return the result.
std::optional<std::string_view> lookup(const Table& table, std::string_view key) {
    const auto it = table.find(key);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// Only A to Z change. Bytes of multi-byte UTF-8 characters pass through untouched, and the result
// does not depend on the locale.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

// The keys are lower-case and mime_for_ext does not convert its input: "png" is found and "PNG" is
// not. Some extensions that have a media type, such as "java" and "kt", have no row here and get
// the general binary type.
const Table& mime_table() {
    // A static inside a function is built once, on the first call, and the language makes that
    // first call safe across threads; afterwards the table is only read.
    static const Table table = build({
        {"application/epub+zip", "epub"},
        {"application/gzip", "gz tgz"},
        {"application/illustrator", "ai"},
        {"application/json", "excalidraw json jsonl"},
        {"application/msword", "doc"},
        {"application/pdf", "pdf"},
        {"application/postscript", "eps"},
        {"application/rtf", "rtf"},
        {"application/sql", "sql"},
        {"application/toml", "toml"},
        {"application/vnd.affinity.designer", "afdesign"},
        {"application/vnd.affinity.photo", "afphoto"},
        {"application/vnd.apple.keynote", "key"},
        {"application/vnd.ms-excel", "xls"},
        {"application/vnd.ms-powerpoint", "ppt"},
        {"application/vnd.oasis.opendocument.presentation", "odp"},
        {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
        {"application/vnd.sketch", "sketch"},
        {"application/vnd.sqlite3", "db sqlite"},
        {"application/x-indesign", "indd"},
        {"application/x-ipynb+json", "ipynb"},
        {"application/x-subrip", "srt"},
        {"application/x-tar", "tar"},
        {"application/x-yaml", "yaml yml"},
        {"application/xml", "drawio mm opml xml"},
        {"application/zip", "xmind zip"},
        {"audio/aac", "aac"},
        {"audio/flac", "flac"},
        {"audio/mp4", "m4a"},
        {"audio/mpeg", "mp3"},
        {"audio/ogg", "ogg opus"},
        {"audio/wav", "wav"},
        {"image/avif", "avif"},
        {"image/bmp", "bmp"},
        {"image/gif", "gif"},
        {"image/heic", "heic"},
        {"image/heif", "heif"},
        {"image/icns", "icns"},
        {"image/jpeg", "jpeg jpg"},
        {"image/png", "png"},
        {"image/svg+xml", "svg"},
        {"image/tiff", "tif tiff"},
        {"image/vnd.adobe.photoshop", "psb psd"},
        {"image/vnd.dxf", "dxf"},
        {"image/webp", "webp"},
        {"image/x-adobe-dng", "dng"},
        {"image/x-canon-cr2", "cr2"},
        {"image/x-fuji-raf", "raf"},
        {"image/x-icon", "ico"},
        {"image/x-nikon-nef", "nef"},
        {"image/x-olympus-orf", "orf"},
        {"image/x-sony-arw", "arw"},
        {"image/x-tga", "tga"},
        {"model/gltf+json", "gltf"},
        {"model/gltf-binary", "glb"},
        {"model/obj", "obj"},
        {"model/ply", "ply"},
        {"model/stl", "stl"},
        {"model/vnd.usdz+zip", "usdz"},
        {"text/calendar", "ics"},
        {"text/css", "css less sass scss"},
        {"text/csv", "csv"},
        {"text/html", "htm html"},
        {"text/javascript", "cjs js jsx mjs"},
        {"text/markdown", "markdown md mdx"},
        {"text/mermaid", "mermaid mmd"},
        {"text/plain",
         "ass bat cfg cmd conf dot env gv ini log lrc plantuml ps1 puml regex rst ssa svelte txt vue"},
        {"text/tab-separated-values", "tsv"},
        {"text/typescript", "ts tsx"},
        {"text/vcard", "vcf"},
        {"text/vtt", "vtt"},
        {"text/x-go", "go"},
        {"text/x-python", "py"},
        {"text/x-rust", "rs"},
        {"text/x-shellscript", "bash sh zsh"},
        {"text/x-swift", "swift"},
        {"text/x-tex", "latex tex"},
        {"video/mp4", "m4v mp4"},
        {"video/ogg", "ogv"},
        {"video/quicktime", "mov"},
        {"video/webm", "webm"},
        {"video/x-matroska", "mkv"},
    });
    return table;
}

// An extension has one type here, which decides the overlapping cases: "svg" and "html" have types
// of their own and are neither image nor code, "md" is a document and "ts" is code, not video.
// Listing an extension in a second row would have no effect, because build keeps the first.
const Table& media_type_table() {
    static const Table table = build({
        {"image",
         "afdesign afphoto ai arw avif bmp cr2 dng eps gif heic heif icns ico indd jpeg jpg nef orf png psb psd "
         "raf sketch tga tif tiff webp"},
        {"video", "m4v mkv mov mp4 ogv webm"},
        {"audio", "aac flac m4a mp3 ogg opus wav"},
        {"presentation", "key odp ppt pptx"},
        {"document", "doc docx epub ics latex markdown md mdx pdf rst rtf tex txt vcf"},
        {"spreadsheet", "csv ods tsv xls xlsx"},
        {"diagram", "dot drawio excalidraw gv mermaid mm mmd opml plantuml puml"},
        {"subtitle", "ass lrc srt ssa vtt"},
        {"archive", "db gz sqlite tar tgz xmind zip"},
        {"model3d", "dxf glb gltf obj ply stl usdz"},
        {"svg", "svg"},
        {"html", "htm html"},
        {"code",
         "bash bat c cc cfg cjs cmd conf cpp cs css env go h hpp ini ipynb java js json jsonl jsx kt less log mjs "
         "php ps1 py rb regex rs sass scss sh sql svelte swift toml ts tsx vue xml yaml yml zsh"},
    });
    return table;
}

// Several extensions fold into one language: "h" counts as c, "hpp" as cpp, "sass" as scss, and
// "zsh" as bash. "ts" and "tsx" stay apart.
const Table& language_table() {
    static const Table table = build({
        {"bash", "bash sh zsh"},
        {"batch", "bat cmd"},
        {"c", "c h"},
        {"cpp", "cc cpp cxx hpp"},
        {"csharp", "cs"},
        {"css", "css"},
        {"dotenv", "env"},
        {"go", "go"},
        {"html", "htm html"},
        {"ini", "cfg conf ini"},
        {"java", "java"},
        {"javascript", "cjs js mjs"},
        {"json", "ipynb json jsonl"},
        {"jsx", "jsx"},
        {"kotlin", "kt"},
        {"latex", "latex tex"},
        {"less", "less"},
        {"log", "log"},
        {"markdown", "markdown md mdx"},
        {"mermaid", "mermaid mmd"},
        {"php", "php"},
        {"powershell", "ps1"},
        {"python", "py"},
        {"regex", "regex"},
        {"ruby", "rb"},
        {"rust", "rs"},
        {"scss", "sass scss"},
        {"sql", "sql"},
        {"svelte", "svelte"},
        {"svg", "svg"},
        {"swift", "swift"},
        {"toml", "toml"},
        {"tsx", "tsx"},
        {"typescript", "ts"},
        {"vue", "vue"},
        {"xml", "drawio mm opml xml"},
        {"yaml", "yaml yml"},
    });
    return table;
}

// Goes from a language name, or an extension used as one, to the extension for a new file. It is
// no exact inverse of language_table: "bash", "shell" and "zsh" all give "sh", "cmd" keeps its own
// extension although its language is batch, and a name without a row, such as "cpp", gets the
// fallback.
const Table& default_ext_table() {
    static const Table table = build({
        {"bat", "bat batch"},
        {"cmd", "cmd"},
        {"css", "css"},
        {"env", "dotenv env"},
        {"go", "go golang"},
        {"html", "htm html"},
        {"ini", "ini"},
        {"java", "java"},
        {"js", "javascript js"},
        {"json", "json"},
        {"jsx", "jsx"},
        {"kt", "kotlin kt"},
        {"less", "less"},
        {"log", "log"},
        {"md", "markdown md"},
        {"mmd", "mermaid mmd"},
        {"ps1", "powershell ps1"},
        {"py", "py python"},
        {"regex", "regex"},
        {"rs", "rs rust"},
        {"scss", "scss"},
        {"sh", "bash sh shell zsh"},
        {"sql", "sql"},
        {"svelte", "svelte"},
        {"svg", "svg"},
        {"swift", "swift"},
        {"tex", "latex tex"},
        {"toml", "toml"},
        {"ts", "ts typescript"},
        {"tsx", "tsx"},
        {"vue", "vue"},
        {"xml", "xml"},
        {"yaml", "yaml yml"},
    });
    return table;
}

// The values are the same thirteen names that media_type_table uses, so both lookups speak one
// vocabulary and a renamed type must change in both. Keys must be lower-case, since the word is
// lower-cased before the search, and cannot hold a space, since build splits there. Only some
// extensions are listed: "xlsx" is known, "xls" is not.
const Table& synonym_table() {
    static const Table table = build({
        {"image", "image img pic photo 图像 图片"},
        {"video", "video vid movie 视频"},
        {"audio", "audio music sound 音频"},
        {"presentation", "presentation ppt pptx slide slides 演示 幻灯片"},
        {"document", "document doc docx pdf md markdown 文档"},
        {"spreadsheet", "spreadsheet sheet table excel csv tsv xlsx 表格 数据表"},
        {"diagram", "diagram mermaid mmd drawio excalidraw 图表 架构图 流程图"},
        {"subtitle", "subtitle caption sub srt vtt lrc 字幕"},
        {"archive", "archive bundle zip tar 压缩包 工程包"},
        {"model3d", "model3d 3d mesh glb gltf obj stl 模型 3d模型"},
        {"svg", "svg vector 矢量"},
        {"html", "html htm web artifact 网页 互动网页"},
        {"code", "code script source 代码"},
    });
    return table;
}

}  // namespace

std::optional<std::string> extract_lowercase_ext(const std::optional<std::string_view>& name) {
    if (!name) return std::nullopt;
    const std::string_view trimmed = text::trim(*name);
    // Both slash styles end a folder name. The cut comes before the search for the dot, so
    // "a.b/readme" has no extension instead of "b/readme".
    const std::size_t sep = trimmed.find_last_of("/\\");
    const std::string_view last = sep == std::string_view::npos ? trimmed : trimmed.substr(sep + 1);
    // The last dot counts: "archive.tar.gz" gives "gz". A leading dot is not special, so ".env"
    // gives "env", which the tables know.
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string ext;
    // Other characters are dropped, not refused: "photo.jp_g" gives "jpg", and the query in
    // "a.png?x=1" runs into the extension as "pngx1".
    for (const char c : last.substr(dot + 1)) {
        if (c >= 'A' && c <= 'Z') {
            ext.push_back(static_cast<char>(c + 32));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            ext.push_back(c);
        }
    }
    // The length is judged after the dropping, so "name." and "name.--" both end here as empty.
    if (ext.empty() || ext.size() > 12) return std::nullopt;
    return ext;
}

std::string_view mime_for_ext(std::string_view ext) {
    // The fallback makes this usable without a check, but an unknown extension cannot be told from
    // a truly binary one; media_type_for_ext returns nothing in that case.
    return lookup(mime_table(), ext).value_or("application/octet-stream");
}

std::optional<std::string_view> media_type_for_ext(std::string_view ext) { return lookup(media_type_table(), ext); }

std::optional<std::string_view> code_language_for_ext(std::string_view ext) { return lookup(language_table(), ext); }

std::string_view default_ext_for_language(std::string_view language) {
    // " Python " is trimmed and lowered to "python" and gives "py".
    return lookup(default_ext_table(), text::to_lower(text::trim(language))).value_or("txt");
}

std::optional<std::string_view> normalize_media_type(std::string_view word) {
    // "Slides" becomes "slides" and gives "presentation". An unknown word gives nothing, so the
    // caller has to choose its own default.
    return lookup(synonym_table(), text::to_lower(text::trim(word)));
}

bool is_video_ext(std::string_view ext) {
    // "ts" is taken as video here, while media_type_for_ext calls it code; the two functions can
    // disagree on one extension, so they are not interchangeable. "avi", "flv", "wmv", "mts",
    // "m2ts" and "3gp" are known here and not there.
    static const std::unordered_set<std::string_view> kVideo = {"mp4", "mov", "m4v", "mkv", "avi", "webm", "flv",
                                                                "wmv", "ogv", "ts",  "mts", "m2ts", "3gp"};
    return kVideo.contains(ascii_lower(text::trim(ext)));
}

std::string_view video_mime_for_ext(std::string_view ext) {
    // Separate from mime_table, because it covers "avi", "flv", "wmv" and "3gp", which that one
    // lacks.
    static const Table table = build({
        {"video/webm", "webm"},
        {"video/quicktime", "mov"},
        {"video/x-matroska", "mkv"},
        {"video/x-msvideo", "avi"},
        {"video/ogg", "ogv"},
        {"video/x-flv", "flv"},
        {"video/x-ms-wmv", "wmv"},
        {"video/3gpp", "3gp"},
    });
    // The fallback covers "mp4" and "m4v" but also any other text: "txt" gives "video/mp4" too.
    // The answer means something only for an extension already known to be video. The lowered copy
    // is a temporary, yet the result stays valid because it points at the table's literals.
    return lookup(table, ascii_lower(text::trim(ext))).value_or("video/mp4");
}

bool is_pro_non_web_image_ext(std::string_view ext) {
    static const std::unordered_set<std::string_view> kPro = {
        "psd", "psb", "ai",   "eps",  "tif",    "tiff",    "bmp",      "ico", "icns", "tga", "heic",
        "heif", "indd", "sketch", "afphoto", "afdesign", "cr2", "nef", "arw", "dng",  "orf", "raf"};
    // "..PSD " is trimmed, loses both dots, is lowered to "psd" and matches. Trimming comes first
    // and is not repeated, so a space after the dot, as in ". psd", prevents a match.
    std::string_view s = text::trim(ext);
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    return kPro.contains(ascii_lower(s));
}

}  // namespace brevonix::media_multimodal
