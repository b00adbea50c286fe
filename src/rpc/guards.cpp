/*
 * Checks who is calling before a route does its work. The verify functions test the Host header
 * first and then the bearer token against the shared state, throwing HttpError at the first
 * failure; auth_vault_context builds on the extension check and adds what a route needs of the
 * vault. The header readers treat an unreadable value like a missing one, and tokens are compared
 * through same_secret.
 */
#include "rpc/guards.h"

#include <openssl/crypto.h>

#include "common/text.h"
#include "core/shared_state.h"
#include "extension_hub/pairing.h"

namespace brevonix::rpc {

namespace {

// The trailing space and the letter case both count: "bearer abc" is not accepted.
constexpr std::string_view kBearer = "Bearer ";

// The header's value when it is present and readable; nothing otherwise.
std::optional<std::string> visible_header(const HttpRequest& req, const std::string& name) {
    auto it = req.headers.find(name);
    if (it == req.headers.end() || !is_visible_text(it->second)) return std::nullopt;
    return it->second;
}

}  // namespace

// Accepts tab and the characters 32 to 126, so line breaks and non-ASCII bytes fail. An empty
// value passes; callers that need text must test for it.
bool is_visible_text(std::string_view value) {
    for (unsigned char c : value)
        if (c != '\t' && (c < 32 || c > 126)) return false;
    return true;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ. Two empty strings are equal, so
// callers must rule out an empty stored secret first.
bool same_secret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void verify_host_header(const HttpRequest& req) {
    auto host = visible_header(req, "host");
    if (!host) throw HttpError(403, "Invalid Host header");
    // "localhost:8080" gives "localhost"; without a colon the whole value is the name. The match
    // is exact, so "LOCALHOST" and "[::1]" are refused.
    std::string_view name = std::string_view(*host).substr(0, host->find(':'));
    if (name != "127.0.0.1" && name != "localhost") throw HttpError(403, "Invalid Host header");
}

// Only takes the token out of the header; comparing it with a known one is left to the caller.
std::string extract_bearer_token(const HttpRequest& req) {
    auto value = visible_header(req, "authorization");
    if (!value) throw HttpError(401, "Missing Authorization header");
    if (!value->starts_with(kBearer)) throw HttpError(401, "Expected Bearer token");
    std::string token(text::trim(std::string_view(*value).substr(kBearer.size())));
    if (token.empty()) throw HttpError(401, "Expected Bearer token");
    return token;
}

void verify_mcp_auth(const HttpRequest& req, const SharedCoreState& state) {
    verify_host_header(req);
    auto value = visible_header(req, "authorization");
    if (!value || !value->starts_with(kBearer)) throw HttpError(401, "Missing MCP Bearer token");
    std::string_view token = text::trim(std::string_view(*value).substr(kBearer.size()));
    // While no MCP token is set every caller is refused, even one sending an empty token.
    if (state.mcp_token.empty() || !same_secret(token, state.mcp_token)) throw HttpError(401, "Invalid MCP token");
}

ExtensionIdentity verify_extension_auth_identity(const HttpRequest& req, const SharedCoreState& state) {
    verify_host_header(req);
    auto value = visible_header(req, "authorization");
    if (!value || !value->starts_with(kBearer)) throw HttpError(401, "Missing Bearer token");
    std::string_view token = text::trim(std::string_view(*value).substr(kBearer.size()));
    auto origin = visible_header(req, "origin");
    // An empty Origin counts as none, and without one the token alone decides. A given origin must
    // belong to the same entry as the token.
    if (origin && origin->empty()) origin.reset();
    // Every entry is compared, so the time taken does not tell which token came close.
    const models::PairedExtension* match = nullptr;
    for (const auto& ext : state.paired_extensions) {
        bool token_ok = !ext.token.empty() && same_secret(token, ext.token);
        bool origin_ok = !origin || extension_hub::is_extension_origin(*origin, ext.extension_id);
        if (token_ok && origin_ok && !match) match = &ext;
    }
    if (!match) throw HttpError(401, "Extension is not paired or token was revoked");
    return {match->extension_id, match->browser_name};
}

// Answers instead of throwing, and looks at the token alone: neither Host nor Origin is checked,
// so it does not replace the verify functions.
bool carries_known_token(const HttpRequest& req, const SharedCoreState& state) {
    auto value = visible_header(req, "authorization");
    if (!value || !value->starts_with(kBearer)) return false;
    std::string_view token = text::trim(std::string_view(*value).substr(kBearer.size()));
    if (token.empty()) return false;
    bool known = !state.mcp_token.empty() && same_secret(token, state.mcp_token);
    for (const auto& ext : state.paired_extensions)
        if (!ext.token.empty() && same_secret(token, ext.token)) known = true;
    return known;
}

VaultContext auth_vault_context(const HttpRequest& req, const RpcContext& ctx) {
    return ctx.state->read([&](const SharedCoreState& s) {
        verify_extension_auth_identity(req, s);
        // Tested after the pairing, so an unpaired caller gets 401 and does not learn whether a
        // vault is set.
        if (!s.vault_root) throw HttpError(412, "No Vault configured in FoliTrove Desktop yet");
        return VaultContext{*s.vault_root, s.rpc_port, s.extension_media_key};
    });
}

void ensure_safe_id(std::string_view id) {
    std::string_view t = text::trim(id);
    // Judges the trimmed text, where 80 characters pass and 81 fail. The caller's own string keeps
    // any surrounding blanks.
    bool ok = !t.empty() && t.size() <= 80;
    for (char c : t) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed) ok = false;
    }
    if (!ok) throw HttpError(400, "Invalid identifier");
}

}  // namespace brevonix::rpc
