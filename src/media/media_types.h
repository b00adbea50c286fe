#pragma once
// The fixed vocabulary of media types and the tables that map extensions, MIME types and
// language words onto it. Pure functions over text; each table stands on its own.
#include <optional>
#include <string>
#include <string_view>

namespace brevonix::media_multimodal {

// Last dot-separated part of the last path piece, ASCII letters and digits only, lower-cased,
// 1 to 12 characters.
std::optional<std::string> extract_lowercase_ext(const std::optional<std::string_view>& name);

// Exact, case-sensitive keys; "application/octet-stream" when unknown.
std::string_view mime_for_ext(std::string_view ext);
std::optional<std::string_view> media_type_for_ext(std::string_view ext);
std::optional<std::string_view> code_language_for_ext(std::string_view ext);

// Trimmed and fully lower-cased first; "txt" when unknown.
std::string_view default_ext_for_language(std::string_view language);
// Trimmed and fully lower-cased first; English words, extensions and Chinese words.
std::optional<std::string_view> normalize_media_type(std::string_view word);

// Trimmed and ASCII lower-cased first (a leading dot is not removed).
bool is_video_ext(std::string_view ext);
std::string_view video_mime_for_ext(std::string_view ext);

// Trimmed, leading dots removed, ASCII lower-cased: formats the web view cannot show.
bool is_pro_non_web_image_ext(std::string_view ext);

}  // namespace brevonix::media_multimodal
