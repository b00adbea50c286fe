#pragma once
// The studio's white-label identity: the seven "studio_" settings of `config.json`, as the
// interface sends them and as the branding update answers them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_codec.h"

namespace brevonix::models {

// The largest logo data URL kept, in bytes after trimming.
inline constexpr std::size_t kMaxLogoDataUrlBytes = 2'097'152;

struct StudioBrandingConfig {
    static constexpr std::string_view kRecordName = "StudioBrandingConfig";
    std::optional<bool> enabled;
    std::optional<std::string> brand_name;
    std::optional<std::string> brand_tagline;
    std::optional<std::string> accent_hex;
    std::optional<std::string> contact_info;
    std::optional<bool> show_vex_badge;
    std::optional<std::string> logo_data_url;

    template <class F>
    void fields(F& f) {
        f.opt("enabled", enabled);
        f.opt("brand_name", brand_name);
        f.opt("brand_tagline", brand_tagline);
        f.opt("accent_hex", accent_hex);
        f.opt("contact_info", contact_info);
        f.opt("show_vex_badge", show_vex_badge);
        f.opt("logo_data_url", logo_data_url);
    }
};

// A logo as it may be stored: trimmed, 1 to kMaxLogoDataUrlBytes bytes, starting (in any
// letter case) with a base64 data-URL prefix of PNG, JPEG, WebP or SVG, and free of angle
// brackets, quotes and line breaks, so that it can be placed in an attribute of an exported
// page as it is. Given back in the case it was sent; anything else gives nothing. The payload
// itself is not decoded.
std::optional<std::string> sanitize_logo_data_url(const std::optional<std::string>& text);

}  // namespace brevonix::models
