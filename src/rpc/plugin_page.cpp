/*
 * Turns a plug-in's file into what its page receives. The extension picks a media type from a
 * fixed table; an HTML page is made UTF-8 and gets a style element and an inline script spliced
 * in. That script is the SDK source followed by one call that hands it the manifest, token and
 * theme as JSON. The functions keep no state between calls and share only constant tables and the
 * SDK text.
 */
#include "rpc/plugin_page.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/json_codec.h"
#include "common/text.h"

namespace brevonix::rpc {

// Pasted into an inline script without passing through script_safe, so this text must not contain
// "</script>".
extern const std::string_view kPluginSdkSource;

namespace {

// Leaves bytes outside A-Z alone, whatever the locale, and keeps the length.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

using Vars = std::array<std::pair<const char*, const char*>, 12>;
// Keep both sets at twelve rows with the same names: a shorter table still compiles, but its last
// pairs hold null pointers, which the string appends below cannot take.
constexpr Vars kDarkVars = {{{"--bg-canvas", "#1a1a1c"},
                             {"--glass-bg", "rgba(36,36,40,0.62)"},
                             {"--glass-bg-strong", "rgba(44,44,49,0.78)"},
                             {"--glass-hairline", "rgba(255,255,255,0.09)"},
                             {"--bg-input", "rgba(255,255,255,0.06)"},
                             {"--text-primary", "#ededf1"},
                             {"--text-secondary", "#b6b6c2"},
                             {"--text-muted", "#858593"},
                             {"--accent", "#5ac8cc"},
                             {"--accent-soft", "rgba(90,200,204,0.14)"},
                             {"--btn-primary-bg", "#e8e8ec"},
                             {"--btn-primary-fg", "#18181b"}}};
constexpr Vars kLightVars = {{{"--bg-canvas", "#dddee3"},
                              {"--glass-bg", "rgba(255,255,255,0.42)"},
                              {"--glass-bg-strong", "rgba(255,255,255,0.68)"},
                              {"--glass-hairline", "rgba(24,24,27,0.09)"},
                              {"--bg-input", "rgba(255,255,255,0.65)"},
                              {"--text-primary", "#23232a"},
                              {"--text-secondary", "#4a4a55"},
                              {"--text-muted", "#7a7a88"},
                              {"--accent", "#2e9ea3"},
                              {"--accent-soft", "rgba(46,158,163,0.12)"},
                              {"--btn-primary-bg", "#3c3b41"},
                              {"--btn-primary-fg", "#f7f7f9"}}};

// JSON text that is safe inside an inline script: "<" is written as an escape, so no value
// can close the element ("</script>") or open a comment.
std::string script_safe(const std::string& json_text) {
    std::string out;
    out.reserve(json_text.size());
    for (char c : json_text) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string guess_plugin_mime(const std::filesystem::path& path) {
    static const std::array<std::pair<const char*, const char*>, 16> kTypes = {{
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "application/javascript; charset=utf-8"},
        {"mjs", "application/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"webp", "image/webp"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"", ""},
    }};
    // The extension comes with its dot, and only the last one counts: "app.min.JS" gives ".JS",
    // then "js".
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    ext = ascii_lower(ext);
    // The `*name` test skips the empty last row, which would otherwise match a file without an
    // extension and return an empty type.
    for (const auto& [name, type] : kTypes)
        if (*name && ext == name) return type;
    return "application/octet-stream";
}

std::string build_plugin_sdk_bootstrap_script(const models::PluginManifestV1& manifest, std::string_view token,
                                              std::string_view theme) {
    const std::string effective_theme = theme.empty() ? "dark" : std::string(theme);
    bool eagle = false;
    for (const auto& tag : manifest.compat) eagle = eagle || tag == "eagle";

    codec::ojson config = codec::ojson::object();
    config["manifest"] = codec::to_ordered(manifest);
    config["token"] = std::string(token);
    config["theme"] = effective_theme;
    config["eagle"] = eagle;

    std::string out = "<style id=\"__brev_theme_tokens\">:root{";
    // An unknown theme such as "sepia" gets the dark colours here, while the script's config still
    // carries the name "sepia".
    for (const auto& [name, value] : effective_theme == "light" ? kLightVars : kDarkVars) {
        out += name;
        out += ':';
        out += value;
        out += ';';
    }
    // The function wrapper keeps the SDK's own declarations out of the page's global scope.
    out += "}</style><script>(function(){\n";
    out += kPluginSdkSource;
    // The leading newline ends a line comment the SDK source might finish with, which would
    // otherwise swallow this call.
    out += "\ninstallBrevSdk(window, ";
    // Text that is not UTF-8 is replaced rather than refused, so a page always gets its SDK.
    out += script_safe(config.dump(-1, ' ', false, codec::ojson::error_handler_t::replace));
    out += ");\n})();</script>";
    return out;
}

std::string utf8_page_text(std::string bytes) {
    // A single byte of 0x80 or above sends the whole page through decoding.
    const auto ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
    return ascii ? std::move(bytes) : text::from_utf8_lossy(bytes);
}

std::string insert_plugin_bootstrap(std::string_view page, std::string_view bootstrap) {
    // The first "<head>" in any letter case, found without copying the page.
    std::size_t at = std::string::npos;
    // Stops once fewer than six characters remain, since no later "<" could begin a match.
    for (std::size_t i = page.find('<'); i != std::string_view::npos && i + 6 <= page.size(); i = page.find('<', i + 1)) {
        if (ascii_lower(page.substr(i, 6)) == "<head>") {
            at = i;
            break;
        }
    }
    std::string out;
    out.reserve(page.size() + bootstrap.size());
    if (at == std::string::npos) {
        out += bootstrap;
        out += page;
        return out;
    }
    // The six characters of the tag stay in front: in "<html><HEAD><title>" the match is at 6 and
    // the bootstrap goes in at 12, so it runs before the page's own scripts.
    out += page.substr(0, at + 6);
    out += bootstrap;
    out += page.substr(at + 6);
    return out;
}

}  // namespace brevonix::rpc
