#include "app/deep_links.h"

#include <chrono>
#include <filesystem>
#include <map>

#include "cloud/gateway_config.h"
#include "common/encoding.h"
#include "common/ids.h"
#include "common/text.h"
#include "common/uri.h"
#include "core/app_menu.h"
#include "core/core_services.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "services/account.h"

namespace brevonix::app {

namespace {

// application/x-www-form-urlencoded decoding: "+" is a blank, a malformed escape stays as
// written, invalid UTF-8 becomes U+FFFD.
std::string form_decode(std::string_view s) { return text::from_utf8_lossy(encoding::percent_decode_lenient(s, true)); }

// The query as a map; a key given twice keeps its last value.
std::map<std::string, std::string> query_map(std::string_view query) {
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        if (!pair.empty()) {
            auto eq = pair.find('=');
            std::string key = form_decode(pair.substr(0, eq));
            std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
            out[std::move(key)] = std::move(value);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

const std::string* find(const std::map<std::string, std::string>& m, const char* key) {
    auto it = m.find(key);
    return it == m.end() ? nullptr : &it->second;
}

// Stores the session the link carries, reads the account and announces it, all off the
// caller's thread (the window's, for a link). A failed write still leads to the read: the page
// then shows the account as the stored settings have it.
void sign_in_follow_up(const std::filesystem::path& config_dir, const DeepLink& link, WindowShell& shell,
                       Runtime& runtime) {
    cloud_compute::ComputeGatewayConfigPatch patch;
    patch.kavrino_session_token = link.token;
    patch.kavrino_cookie_name = link.cookie_name;
    runtime.spawn_in(Lane::Outside, [config_dir, patch, &shell, &runtime] {
        try {
            (void)cloud_compute::update_compute_gateway_config(config_dir, patch);
        } catch (const std::exception&) {
            // Nobody is answered for a link.
        }
        account::emit_account_updated(shell, account::fetch_brevonix_account_summary(config_dir, &runtime.stopping()));
    });
}

}  // namespace

std::optional<DeepLink> parse_deep_link(std::string_view url) {
    auto parsed = uri::parse_strict(url);
    if (!parsed) return std::nullopt;
    const boost::urls::url_view& u = *parsed;
    std::string scheme = text::to_lower(u.scheme());
    bool ours = false;
    for (std::string_view s : kDeepLinkSchemes) ours = ours || scheme == s;
    if (!ours) return std::nullopt;

    DeepLink link;
    if (!u.has_authority()) return link;
    std::string_view host = u.encoded_host();
    if (host == "asset") {
        std::string_view path = u.encoded_path();
        while (!path.empty() && path.front() == '/') path.remove_prefix(1);
        if (path.empty()) return link;
        link.kind = DeepLink::Kind::Asset;
        link.asset_id = std::string(path);
        return link;
    }
    if (host != "auth" && host != "pair") return link;
    if (!u.has_query()) return link;
    auto query = query_map(u.encoded_query());
    if (host == "auth") {
        const std::string* token = find(query, "token");
        if (!token) return link;
        std::string_view trimmed = text::trim(*token);
        if (trimmed.empty()) return link;
        link.kind = DeepLink::Kind::Auth;
        link.token = std::string(trimmed);
        if (const std::string* cookie = find(query, "cookieName")) {
            std::string_view c = text::trim(*cookie);
            if (!c.empty()) link.cookie_name = std::string(c);
        }
        return link;
    }
    const std::string* ext_id = find(query, "ext_id");
    const std::string* nonce = find(query, "nonce");
    if (!ext_id || !nonce) return link;
    const std::string* browser = find(query, "browser");
    std::string browser_name = browser ? *browser : "Chromium";
    if (ext_id->size() > kMaxPairLinkFieldBytes || nonce->size() > kMaxPairLinkFieldBytes ||
        browser_name.size() > kMaxPairLinkFieldBytes)
        return link;
    link.kind = DeepLink::Kind::Pair;
    link.ext_id = *ext_id;
    link.nonce = *nonce;
    link.browser = std::move(browser_name);
    return link;
}

void handle_incoming_deep_link(std::string_view url, SharedState& state, WindowShell& shell, Runtime& runtime) {
    std::optional<DeepLink> link;
    try {
        link = parse_deep_link(url);
    } catch (const std::exception&) {
        return;
    }
    if (!link) return;
    app_menu::show_and_focus_main_window(shell);

    try {
        switch (link->kind) {
        case DeepLink::Kind::RaiseOnly:
            return;
        case DeepLink::Kind::Asset:
            shell.emit("vault://focus-asset", link->asset_id);
            return;
        case DeepLink::Kind::Auth: {
            // A session handed in from outside is taken only as the answer to a sign-in the
            // studio itself opened in the browser; the wait ends with the first such link.
            auto config_dir = state.write([](SharedCoreState& s) -> std::optional<std::filesystem::path> {
                auto deadline = s.browser_sign_in_deadline;
                if (!deadline || std::chrono::steady_clock::now() >= *deadline) return std::nullopt;
                s.browser_sign_in_deadline.reset();
                return s.config_dir;
            });
            if (config_dir) sign_in_follow_up(*config_dir, *link, shell, runtime);
            return;
        }
        case DeepLink::Kind::Pair: {
            bool stored = state.write([&](SharedCoreState& s) {
                auto& pending = s.pending_pair_requests;
                if (!pending.contains(link->nonce) && pending.size() >= kMaxPendingPairRequests) return false;
                models::PendingPairRequest request;
                request.extension_id = link->ext_id;
                request.browser_name = link->browser;
                request.nonce = link->nonce;
                request.requested_at = vault::now_ms();
                pending[link->nonce] = std::move(request);
                return true;
            });
            if (!stored) return;
            app_menu::show_and_focus_main_window(shell);
            if (shell.has_main_window()) shell.request_attention();
            shell.emit("vault://pair-requested", link->nonce);
            return;
        }
        }
    } catch (const std::exception&) {
        // A link is never answered: a failure ends its handling quietly.
    }
}

void handle_second_launch(const std::vector<std::string>& args, SharedState& state, WindowShell& shell,
                          Runtime& runtime) {
    app_menu::show_and_focus_main_window(shell);
    for (const std::string& arg : args)
        if (parse_deep_link(arg)) handle_incoming_deep_link(arg, state, shell, runtime);
}

}  // namespace brevonix::app
