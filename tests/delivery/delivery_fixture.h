#pragma once
// Small files that carry traces, made in the test: pictures drawn with libvips and given text
// chunks, comments or EXIF, a tagged video made by ffmpeg, an office document zipped here.
#include <glib.h>
#include <gtest/gtest.h>
#include <vips/vips8>
#include <zlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/file_io.h"
#include "media/vips_support.h"
#include "media/zip_writer.h"

namespace brevonix::testing {

inline std::string drawn_image(int w, int h, const char* suffix = ".png", int bands = 3) {
    media::ensure_vips();
    auto image = vips::VImage::black(w, h, vips::VImage::option()->set("bands", bands))
                     .new_from_image(std::vector<double>(static_cast<std::size_t>(bands), 90))
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void* buf = nullptr;
    std::size_t len = 0;
    image.write_to_buffer(suffix, &buf, &len);
    std::string out(static_cast<const char*>(buf), len);
    g_free(buf);
    return out;
}

inline std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The PNG with one chunk of `type` placed right after IHDR.
inline std::string png_with_chunk(const std::string& png, const std::string& type, const std::string& data) {
    std::string body = type + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    const std::string chunk = be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
    return png.substr(0, 33) + chunk + png.substr(33);  // signature (8) + IHDR (25)
}

// A JPEG with a comment segment right after its start marker.
inline std::string jpeg_with_comment(const std::string& comment) {
    const std::string jpeg = drawn_image(16, 16, ".jpg");
    const auto len = static_cast<std::uint16_t>(comment.size() + 2);
    const std::string segment = std::string("\xFF\xFE", 2) + static_cast<char>(len >> 8) + static_cast<char>(len & 0xFF) + comment;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

inline bool run_tool(const std::filesystem::path& program, const std::vector<std::string>& args,
                     std::string* out = nullptr) {
    platform::ChildOptions options;
    options.time_limit = std::chrono::seconds(60);
    options.capture_stdout = out != nullptr;
    const auto r = platform::run_child(program, args, options);
    if (out) *out = r.stdout_bytes;
    return r.succeeded();
}

// A WebP carrying an EXIF chunk, set with webpmux.
inline std::optional<std::string> webp_with_exif(const std::filesystem::path& dir) {
    const std::filesystem::path plain = dir / "plain.webp", exif = dir / "exif.bin", out = dir / "tagged.webp";
    {
        std::string w = drawn_image(16, 16, ".webp");
        FILE* f = std::fopen(plain.c_str(), "wb");
        std::fwrite(w.data(), 1, w.size(), f);
        std::fclose(f);
        const std::string e = std::string("Exif\0\0MM\0*\0\0\0\x08\0\0", 16);
        f = std::fopen(exif.c_str(), "wb");
        std::fwrite(e.data(), 1, e.size(), f);
        std::fclose(f);
    }
    if (!run_tool("/usr/bin/webpmux", {"-set", "exif", exif.string(), plain.string(), "-o", out.string()}))
        return std::nullopt;
    return read_file_bytes(out);
}

// A one-second MP4 with a title tag, made by ffmpeg.
inline bool make_tagged_mp4(const std::filesystem::path& out, const std::string& title) {
    return run_tool("/usr/bin/ffmpeg", {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                        "color=c=blue:s=32x32:d=1", "-c:v", "mpeg4", "-metadata", "title=" + title,
                                        out.string()});
}

inline std::string ffprobe_tags(const std::filesystem::path& file) {
    std::string out;
    run_tool("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "json", file.string()}, &out);
    return out;
}

// A small word-processor document with company, author and custom properties.
inline std::string traced_docx() {
    media_multimodal::ZipWriter zip;
    zip.add("[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>");
    zip.add("docProps/app.xml",
            "<Properties><Company>Acme Secret Co</Company><Company1>keep me</Company1><Company/>"
            "<Manager>Boss</Manager><Application>FoliTrove Studio</Application></Properties>");
    zip.add("docProps/Core.xml",
            "<cp:coreProperties><dc:creator>Jane Maker</dc:creator><cp:keywords>prompt words</cp:keywords>"
            "<dc:title>Kept title</dc:title></cp:coreProperties>");
    zip.add("docProps/custom.xml", "<Properties><property name=\"seed\"><vt:lpwstr>42</vt:lpwstr></property></Properties>");
    zip.add("word/document.xml", "<w:document><w:body>Hello client</w:body></w:document>", false);
    return zip.finish();
}

}  // namespace brevonix::testing
