#pragma once
// Absolute web addresses read the way browsers read them (the living URL standard): leading
// and trailing controls and spaces dropped, tabs and line breaks removed, the special schemes'
// back slashes taken as slashes, "." and ".." segments resolved, hosts mapped to their ASCII
// form (IDNA), IPv4 and IPv6 hosts written canonically, and path characters outside the
// allowed set percent-encoded. Only what callers need is kept: scheme, host and path.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::web_url {

struct WebUrl {
    std::string scheme;               // lower case, without ":"
    std::optional<std::string> host;  // serialised; absent when the address has none (may be empty for file:)
    bool opaque_path = false;         // "data:...", "mailto:...": no segments, no host
    std::vector<std::string> path;    // segments as serialised (percent-encoding kept)
};

// Nothing when the text is not an absolute address (no scheme, a bad host or port, ...).
std::optional<WebUrl> parse(std::string_view text);

// Why parse() refuses `text`, in the words the standard's parsers use ("relative URL without a
// base", "empty host", "invalid port number", "invalid URL"); empty when it does not.
std::string parse_fault(std::string_view text);

}  // namespace brevonix::web_url
