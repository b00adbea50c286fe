#pragma once
// The desktop window's own origin: the embedded interface served from a custom URI scheme,
// the content policy of its pages, and which shell requests each window may make.
#include <string>
#include <string_view>

namespace brevonix::app {
struct EmbeddedAsset;
}

namespace brevonix::shell {

inline constexpr std::string_view kInterfaceScheme = "brevonix-app";
inline constexpr std::string_view kInterfaceEntry = "brevonix-app://localhost/";

// The embedded file a request path names. Trailing "/" and percent escapes are undone; a path
// that names no file, not even with ".html" or "/index.html" added, gets the host page, as a
// single-page application expects. Null only when the build carries no interface at all.
const app::EmbeddedAsset* resolve_interface_asset(std::string_view request_path);

// The content policy of an interface page. `nonce` admits the shell's own inline scripts.
std::string interface_content_policy(std::string_view nonce);

// The page that hosts a previewed document (an HTML asset, a component sandbox, a capture): the
// interface hands it the document, whose own inline scripts and styles must run. A document
// given to a frame inline would keep the interface's policy, which refuses them.
inline constexpr std::string_view kPreviewHostPath = "/preview-frame.html";
// Its policy: inline scripts and styles, pictures, fonts and media from data and blob addresses
// only, nothing fetched from anywhere, and always an opaque origin of its own.
std::string preview_host_content_policy();

// Whether the view may navigate to `uri`: the interface's own origin, about:, data: and blob:
// pages, and plain HTTP on the loopback host (plug-in pages and previews of the local server).
bool navigation_allowed(std::string_view uri);

// Whether the window labelled `window_label` may make the shell request `request` (the file
// dialogs for the main window; closing, focusing and titling themselves for plug-in windows).
// Labels match whole: "main" only, or "plugin-" followed by at least one character.
bool shell_request_granted(std::string_view window_label, std::string_view request);

}  // namespace brevonix::shell
