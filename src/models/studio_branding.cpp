#include "models/studio_branding.h"

#include "common/text.h"

namespace brevonix::models {

std::optional<std::string> sanitize_logo_data_url(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = text::trim(*text);
    if (trimmed.empty() || trimmed.size() > kMaxLogoDataUrlBytes) return std::nullopt;
    std::string lower(trimmed.substr(0, 32));
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    bool prefixed = false;
    for (std::string_view prefix : {"data:image/png;base64,", "data:image/jpg;base64,", "data:image/jpeg;base64,",
                                    "data:image/webp;base64,", "data:image/svg+xml;base64,"}) {
        if (lower.starts_with(prefix)) prefixed = true;
    }
    if (!prefixed) return std::nullopt;
    if (trimmed.find_first_of("<>\"'\r\n") != std::string_view::npos) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace brevonix::models
