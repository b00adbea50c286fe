/*
 * Pins the lookups that turn file names, extensions, language names and category words into MIME
 * types, media types and default extensions. Each test walks a table of inputs and expected
 * answers and prints the failing input. The tables also fix how strict each lookup is about case,
 * blanks and leading dots, which differs between the functions, so a caller cannot swap one for
 * another without preparing its input.
 */
#include "media/media_types.h"

#include <gtest/gtest.h>

namespace brevonix::media_multimodal {
namespace {

// Only the last dot of the last path segment counts, with both slashes as separators, so
// a/b.c/readme has no extension. Characters other than ASCII letters and digits are dropped before
// the length is judged: "final version" is 13 characters long but leaves 12, which is the longest
// accepted, while 13 letters give nothing.
TEST(MediaTypes, ExtractLowercaseExt) {
    const std::pair<std::optional<std::string_view>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"Photo.JPG", "jpg"},
        {"  dir\\sub/Clip.MoV  ", "mov"},
        {"a/b.c/readme", std::nullopt},
        {"archive.tar.gz", "gz"},
        {".bashrc", "bashrc"},
        {"file.tar-gz", "targz"},
        {"report.final version", "finalversion"},
        {"name.", std::nullopt},
        {"x.é_", std::nullopt},
        {"x.abcdefghijkl", "abcdefghijkl"},
        {"x.abcdefghijklm", std::nullopt},
    };
    for (const auto& [name, ext] : cases) EXPECT_EQ(extract_lowercase_ext(name), ext) << name.value_or("(none)");
}

// The three tables are independent: cxx has a language but no media type, and cpp has both but the
// fallback MIME type. Matching is exact, so JPG and " png" miss; callers need an extension already
// trimmed and lowercased, as extract_lowercase_ext returns it.
TEST(MediaTypes, ExtensionTables) {
    // The MIME type has a fallback, application/octet-stream, and so is never absent; the other
    // two lookups answer with nothing for an unknown extension.
    struct Row {
        std::string_view ext;
        std::string_view mime;
        std::optional<std::string_view> type;
        std::optional<std::string_view> language;
    };
    const Row rows[] = {
        {"png", "image/png", "image", std::nullopt},
        {"JPG", "application/octet-stream", std::nullopt, std::nullopt},
        {"jpeg", "image/jpeg", "image", std::nullopt},
        {"excalidraw", "application/json", "diagram", std::nullopt},
        {"jsonl", "application/json", "code", "json"},
        {"ipynb", "application/x-ipynb+json", "code", "json"},
        {"ts", "text/typescript", "code", "typescript"},
        {"tsx", "text/typescript", "code", "tsx"},
        {"jsx", "text/javascript", "code", "jsx"},
        {"dxf", "image/vnd.dxf", "model3d", std::nullopt},
        {"xmind", "application/zip", "archive", std::nullopt},
        {"drawio", "application/xml", "diagram", "xml"},
        {"txt", "text/plain", "document", std::nullopt},
        {"vue", "text/plain", "code", "vue"},
        {"lrc", "text/plain", "subtitle", std::nullopt},
        {"sass", "text/css", "code", "scss"},
        {"env", "text/plain", "code", "dotenv"},
        {"opus", "audio/ogg", "audio", std::nullopt},
        {"mkv", "video/x-matroska", "video", std::nullopt},
        {"usdz", "model/vnd.usdz+zip", "model3d", std::nullopt},
        {"sketch", "application/vnd.sketch", "image", std::nullopt},
        {"key", "application/vnd.apple.keynote", "presentation", std::nullopt},
        {"sqlite", "application/vnd.sqlite3", "archive", std::nullopt},
        {"cpp", "application/octet-stream", "code", "cpp"},
        {"cxx", "application/octet-stream", std::nullopt, "cpp"},
        {"rb", "application/octet-stream", "code", "ruby"},
        {"avi", "application/octet-stream", std::nullopt, std::nullopt},
        {"svg", "image/svg+xml", "svg", "svg"},
        {"md", "text/markdown", "document", "markdown"},
        {"", "application/octet-stream", std::nullopt, std::nullopt},
        {" png", "application/octet-stream", std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ext);
        EXPECT_EQ(mime_for_ext(r.ext), r.mime);
        EXPECT_EQ(media_type_for_ext(r.ext), r.type);
        EXPECT_EQ(code_language_for_ext(r.ext), r.language);
    }
}

// Both lookups ignore case and surrounding blanks. An unknown language falls back to txt, and c
// and csharp count as unknown here.
TEST(MediaTypes, LanguageAndMediaTypeWords) {
    const std::pair<std::string_view, std::string_view> languages[] = {
        {" Python ", "py"}, {"c", "txt"},      {"golang", "go"}, {"SHELL", "sh"}, {"csharp", "txt"},
        {"dotenv", "env"},  {"", "txt"},       {"batch", "bat"}, {"tex", "tex"},  {"typescript", "ts"},
    };
    for (const auto& [language, ext] : languages) EXPECT_EQ(default_ext_for_language(language), ext) << language;

    // These are category words, partly Chinese, not extensions: png and mp4 give nothing, although
    // PDF and tsv are accepted as words.
    const std::pair<std::string_view, std::optional<std::string_view>> words[] = {
        {" IMAGE ", "image"}, {"3D模型", "model3d"}, {"sheets", std::nullopt}, {"幻灯片", "presentation"},
        {"PDF", "document"},  {"png", std::nullopt}, {"mp4", std::nullopt},    {"artifact", "html"},
        {"tsv", "spreadsheet"}, {"工程包", "archive"}, {"", std::nullopt},
    };
    for (const auto& [word, type] : words) EXPECT_EQ(normalize_media_type(word), type) << word;
}

// Here ts means video, while the extension tables above treat it as TypeScript, so the caller has
// to know which question it is asking.
TEST(MediaTypes, VideoAndProImageExtensions) {
    const std::pair<std::string_view, bool> video[] = {{"TS", true}, {" m2ts ", true}, {"3gp", true},
                                                       {".mp4", false}, {"gif", false}, {"", false}};
    for (const auto& [ext, expected] : video) EXPECT_EQ(is_video_ext(ext), expected) << ext;

    // The dot is not stripped, so ".mov" is unknown and gets the video/mp4 fallback instead of
    // video/quicktime.
    const std::pair<std::string_view, std::string_view> mimes[] = {
        {" MOV ", "video/quicktime"}, {"avi", "video/x-msvideo"}, {"3gp", "video/3gpp"}, {"wmv", "video/x-ms-wmv"},
        {"ts", "video/mp4"},          {"", "video/mp4"},          {".mov", "video/mp4"}};
    for (const auto& [ext, mime] : mimes) EXPECT_EQ(video_mime_for_ext(ext), mime) << ext;

    // Unlike the video lookups, this one strips leading dots, however many: "..psd" matches, and
    // "..." leaves nothing and is refused.
    const std::pair<std::string_view, bool> pro[] = {{".PSD", true}, {"..psd", true}, {" raf ", true},
                                                     {"afdesign", true}, {"png", false}, {"...", false},
                                                     {"", false}, {"svg", false}};
    for (const auto& [ext, expected] : pro) EXPECT_EQ(is_pro_non_web_image_ext(ext), expected) << ext;
}

}  // namespace
}  // namespace brevonix::media_multimodal
