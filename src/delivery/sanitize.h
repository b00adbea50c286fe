#pragma once
// Cleaning delivered files of the studio's traces (prompts, generator parameters, source
// links, authors, the studio's name) and reading each written file back to give it a status.
// Raster images are cleaned by re-encoding (media/clean_encode.h); this holds the cleaners of
// SVG drawings, office documents and audio or video containers, the file-name cleaner and the
// leak check.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_codec.h"

namespace brevonix::delivery {

// The six statuses of a delivered file.
inline constexpr std::string_view kStatusVerifiedClean = "verified_clean";
inline constexpr std::string_view kStatusUnverified = "unverified";
inline constexpr std::string_view kStatusSvgSanitized = "svg_sanitized";
inline constexpr std::string_view kStatusOoxmlSanitized = "ooxml_sanitized";
inline constexpr std::string_view kStatusMediaSanitized = "media_container_sanitized";
inline constexpr std::string_view kStatusPassthrough = "passthrough_non_raster";

// One delivered file's outcome, for the delivery report and the audit file.
struct DeliverySanitizationItem {
    static constexpr std::string_view kRecordName = "DeliverySanitizationItem";
    std::string file_name;  // relative to the delivery folder ("images/01_x.png" or "01_x.png")
    std::string media_type;
    std::string status;
    std::string sha256;  // of the file as read back
    std::uint64_t bytes = 0;

    template <class F>
    void fields(F& f) {
        f.req("file_name", file_name);
        f.req("media_type", media_type);
        f.req("status", status);
        f.req("sha256", sha256);
        f.req("bytes", bytes);
    }
};

// Comments removed (an unterminated one cuts the text), then `<metadata` elements in any
// letter case; decoded as UTF-8 with replacement. Never fails.
std::string sanitize_svg_bytes(std::string_view bytes);

// Every `<name ...>…</name>` element keeps its tags and loses its content; a self-closing
// element and an element whose name only starts with `name` stay. Case-sensitive.
std::string strip_xml_element_text(std::string_view xml, std::string_view name);

// After trimming and lower-casing: "docx", "pptx", "xlsx".
bool is_ooxml_extension(std::string_view ext);
// After trimming and lower-casing: "mp4", "mov", "m4a", "mkv", "mp3", "wav", "webm".
bool is_media_container_extension(std::string_view ext);

// The document rebuilt with its properties emptied (company, manager, authors, keywords,
// custom properties) and every entry dated 1980-01-01; nothing when it is no readable ZIP,
// holds an encrypted entry or one compressed otherwise than stored or deflated.
std::optional<std::string> sanitize_ooxml_bytes(std::string_view bytes);

// The container rebuilt by ffmpeg with its streams copied and its global metadata dropped
// ("+faststart" for mp4, mov and m4a). Nothing when ffmpeg is missing, the extension is no
// media container or ffmpeg fails.
std::optional<std::string> sanitize_media_container_bytes(std::string_view bytes, std::string_view ext);

// The same from a file to a file, streamed by ffmpeg without holding either in memory: true
// when `output` was written and is not empty. A set `cancel` stops the tool (false then).
bool sanitize_media_container_file(const std::filesystem::path& input, std::string_view ext,
                                   const std::filesystem::path& output, const std::atomic<bool>* cancel = nullptr);

// A safe file-name piece of at most `max_chars` characters (possibly empty): separators and
// reserved characters become spaces, runs of white space one "_", "_", "." and spaces trimmed.
std::string sanitize_filename_segment(std::string_view text, std::size_t max_chars);

// How a delivered file was produced, for its status.
struct DeliveryRoute {
    bool image_route = false;   // media kind "image"
    bool reencoded = false;     // encode_image_clean succeeded
    bool strip_metadata = false;
    bool svg_route = false;     // media kind "svg" or delivered extension "svg"
    bool ooxml_sanitized = false;
    bool media_sanitized = false;
};

// The status of a written file, from its bytes as read back, its delivered extension and the
// route that produced it.
std::string verify_exported_file_sanitization(std::string_view bytes, std::string_view ext, std::string_view media_type,
                                              const DeliveryRoute& route);

// The raster leak check alone: "verified_clean" or "unverified".
std::string_view raster_leak_check(std::string_view bytes, std::string_view ext);

}  // namespace brevonix::delivery
