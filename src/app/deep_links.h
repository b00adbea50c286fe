#pragma once
// Links of the studio's own URL schemes ("brevonix://asset/ast_1", ...), handed over by the
// desktop when the user opens one: the first launch gets it on its command line, a later
// launch forwards it to the running studio over the single-instance socket.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix {
class SharedState;
}
namespace brevonix::app {
class Runtime;
class WindowShell;
}  // namespace brevonix::app

namespace brevonix::app {

// The six schemes registered with the desktop, all handled alike.
inline constexpr std::string_view kDeepLinkSchemes[] = {"brevonix", "quon", "vex", "brev", "braidwick", "folitrove"};

// Pairing requests from links are bounded: each text at most this many bytes, and at most
// this many requests waiting at once (a link that would exceed either is ignored).
inline constexpr std::size_t kMaxPairLinkFieldBytes = 256;
inline constexpr std::size_t kMaxPendingPairRequests = 16;

struct DeepLink {
    enum class Kind {
        RaiseOnly,  // one of our schemes, but nothing usable in it: the window is raised, no more
        Asset,
        Auth,
        Pair,
    };
    Kind kind = Kind::RaiseOnly;
    std::string asset_id;                    // Asset: the path without its leading "/"s, not decoded
    std::string token;                       // Auth: trimmed, never empty
    std::optional<std::string> cookie_name;  // Auth: trimmed, absent when blank
    std::string ext_id;                      // Pair: as given
    std::string nonce;                       // Pair: as given
    std::string browser;                     // Pair: as given, "Chromium" when absent
};

// The link's meaning, or none when the text is not a URL of one of the six schemes (such a
// text changes nothing, not even the window).
std::optional<DeepLink> parse_deep_link(std::string_view url);

// Acts on one link: raises the main window, then selects an asset, records a pairing request
// (and draws attention to it) or takes a sign-in session. A sign-in link counts only while a
// browser sign-in started by the studio is waiting for it; any other is ignored. Its session is
// stored and the account read on `runtime`, then announced as "account://updated".
// Never throws.
void handle_incoming_deep_link(std::string_view url, SharedState& state, WindowShell& shell, Runtime& runtime);

// What a later launch handed over: the window comes to the front and every argument that is a
// link of our schemes is handled in order.
void handle_second_launch(const std::vector<std::string>& args, SharedState& state, WindowShell& shell,
                          Runtime& runtime);

}  // namespace brevonix::app
