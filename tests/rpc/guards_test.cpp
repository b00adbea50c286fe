/*
 * Calls the request guards directly with hand-made requests and checks which ones pass and how the
 * others are refused. with_headers builds the request and outcome turns a thrown HttpError into a
 * status and text, so one table can hold passing and refused rows. Tokens and pairings come from a
 * SharedCoreState filled in by each test that needs them. The last test uses the fixture's shared
 * state instead, to show that credentials are checked before the vault.
 */
#include "rpc/guards.h"

#include <gtest/gtest.h>

#include "core/shared_state.h"
#include "rpc_fixture.h"

namespace brevonix::rpc {
namespace {

// Stores the headers as given and adds none, so a test that has to get past the Host check must
// supply one itself.
HttpRequest with_headers(std::map<std::string, std::string> headers) {
    HttpRequest r;
    r.method = "GET";
    r.target = "/";
    r.headers = std::move(headers);
    return r;
}

// The refusal a guard throws, or 0 / "" when it passes.
template <class F>
std::pair<unsigned, std::string> outcome(F&& f) {
    // Drops the result of f and catches only HttpError. Any other exception escapes and fails the
    // test, so it cannot pass for a refusal.
    try {
        f();
        return {0, ""};
    } catch (const HttpError& e) {
        return {e.status(), e.what()};
    }
}

TEST(Guards, HostHeader) {
    // The name must match exactly, case included, and must end there or at a colon, so
    // localhost.evil is refused. What follows the colon is not examined: 99999 is no possible
    // port, yet it passes.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"127.0.0.1", true},        {"localhost", true},   {"localhost:99999", true}, {"127.0.0.1:", true},
        {"LOCALHOST", false},       {" localhost", false}, {"[::1]", false},          {"[::1]:47831", false},
        {"localhost.evil", false},  {"", false},           {std::nullopt, false},     {"localhost\x01", false},
    };
    for (const auto& [host, ok] : cases) {
        std::map<std::string, std::string> h;
        // No value leaves the header out altogether, which is not the same request as an empty
        // Host. Both are refused alike.
        if (host) h["host"] = *host;
        auto [status, text] = outcome([&] { verify_host_header(with_headers(h)); });
        SCOPED_TRACE(host.value_or("<none>"));
        EXPECT_EQ(status, ok ? 0u : 403u);
        if (!ok) {
            EXPECT_EQ(text, "Invalid Host header");
        }
    }
}

// Two guards read the same header but answer differently, so each row lists both results.
// extract_bearer_token judges only the form, while verify_mcp_auth also compares the token.
TEST(Guards, BearerTokens) {
    SharedCoreState s;
    s.mcp_token = testing::kMcpToken;
    const std::string token = testing::kMcpToken;
    struct Case {
        std::optional<std::string> authorization;
        std::pair<unsigned, std::string> bearer;  // extract_bearer_token
        std::pair<unsigned, std::string> mcp;     // verify_mcp_auth
    };
    const std::pair<unsigned, std::string> ok{0, ""};
    const std::pair<unsigned, std::string> missing{401, "Missing Authorization header"};
    const std::pair<unsigned, std::string> expected{401, "Expected Bearer token"};
    const std::pair<unsigned, std::string> mcp_missing{401, "Missing MCP Bearer token"};
    const std::pair<unsigned, std::string> mcp_invalid{401, "Invalid MCP token"};
    // "Bearer" with only blanks after it has the scheme but no token: a wrong form for the first
    // guard, an invalid token for the second. A byte outside ASCII makes the header count as
    // missing. The tokens one character too long or too short must fail as well.
    const Case cases[] = {
        {std::nullopt, missing, mcp_missing},
        {"", expected, mcp_missing},
        {"bearer " + token, expected, mcp_missing},
        {"Bearer    ", expected, mcp_invalid},
        {"Bearer   " + token + "  ", ok, ok},
        {"Bearer " + token + "x", ok, mcp_invalid},
        {"Bearer " + token.substr(1), ok, mcp_invalid},
        {"Bearer \x80" + token, missing, mcp_missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authorization.value_or("<none>"));
        // The Host is the same valid one in each row, so only the authorization decides the
        // outcome.
        std::map<std::string, std::string> h{{"host", "localhost"}};
        if (c.authorization) h["authorization"] = *c.authorization;
        auto req = with_headers(h);
        EXPECT_EQ(outcome([&] { extract_bearer_token(req); }), c.bearer);
        EXPECT_EQ(outcome([&] { verify_mcp_auth(req, s); }), c.mcp);
    }
    EXPECT_EQ(extract_bearer_token(with_headers({{"authorization", "Bearer   tok  "}})), "tok");
    // An empty stored token never matches.
    s.mcp_token.clear();
    EXPECT_EQ(outcome([&] { verify_mcp_auth(with_headers({{"host", "localhost"}, {"authorization", "Bearer x"}}), s); }),
              mcp_invalid);
}

TEST(Guards, ExtensionIdentityWalksEveryPairing) {
    SharedCoreState s;
    // second and third share ft_tok_2 on purpose. The search must go on past the first pairing
    // whose token matches until the origin fits too, or third could never be identified.
    s.paired_extensions = {{"first", "chrome", "ft_tok_1", 1}, {"second", "firefox", "ft_tok_2", 2},
                           {"third", "chrome", "ft_tok_2", 3}};
    auto check = [&](std::map<std::string, std::string> h) {
        h["host"] = "127.0.0.1:47831";
        return verify_extension_auth_identity(with_headers(h), s).extension_id;
    };
    EXPECT_EQ(check({{"authorization", "Bearer ft_tok_2"}, {"origin", "moz-extension://second"}}), "second");
    EXPECT_EQ(check({{"authorization", "Bearer ft_tok_2"}, {"origin", "chrome-extension://third"}}), "third");
    // Without an origin, or with an empty one, the token alone identifies the pairing.
    EXPECT_EQ(check({{"authorization", "Bearer ft_tok_1"}}), "first");
    EXPECT_EQ(check({{"authorization", "Bearer ft_tok_1"}, {"origin", ""}}), "first");
    const std::pair<unsigned, std::string> unpaired{401, "Extension is not paired or token was revoked"};
    // A valid token sent from another extension's origin gets the same answer as an unknown token,
    // so the text does not tell which of the two was wrong.
    EXPECT_EQ(outcome([&] { check({{"authorization", "Bearer ft_tok_1"}, {"origin", "chrome-extension://second"}}); }),
              unpaired);
    EXPECT_EQ(outcome([&] { check({{"authorization", "Bearer ft_tok_9"}}); }), unpaired);
    EXPECT_EQ(outcome([&] { check({{"authorization", "bearer ft_tok_1"}}); }),
              (std::pair<unsigned, std::string>{401, "Missing Bearer token"}));
    // Bypasses check, which would add a Host, to show that a valid token does not make up for a
    // missing one.
    EXPECT_EQ(outcome([&] { verify_extension_auth_identity(with_headers({{"authorization", "Bearer ft_tok_1"}}), s); }),
              (std::pair<unsigned, std::string>{403, "Invalid Host header"}));
}

TEST(Guards, SafeIdentifiers) {
    // The limit is 80 characters. Letters, digits, "_" and "-" pass, and blanks around the id are
    // tolerated, but dots, slashes and accented letters are not, so an id cannot step into another
    // folder when used in a path.
    const std::pair<std::string, bool> cases[] = {
        {std::string(80, 'a'), true}, {std::string(81, 'a'), false}, {"ast_01-X", true}, {"  ast_1 ", true},
        {"", false},                  {"   ", false},                 {"a.b", false},     {"a/b", false},
        {"\xc3\xa9t\xc3\xa9", false},
    };
    for (const auto& [id, ok] : cases)
        EXPECT_EQ(outcome([&] { ensure_safe_id(id); }).first, ok ? 0u : 400u) << id;
    EXPECT_EQ(outcome([] { ensure_safe_id("a.b"); }).second, "Invalid identifier");
}

TEST(Guards, SecretsCompareWholeValues) {
    EXPECT_TRUE(same_secret("abc", "abc"));
    EXPECT_FALSE(same_secret("abc", "abd"));
    EXPECT_FALSE(same_secret("abc", "ab"));
    // Two empty values are equal here, so a guard has to rule out an empty stored secret itself.
    EXPECT_TRUE(same_secret("", ""));
}

class VaultGuard : public testing::RpcTest {};

TEST_F(VaultGuard, UnpairedCallersAreRefusedBeforeTheMissingVault) {
    // With the vault gone both checks would fail, so the status shows which ran first: 401 without
    // a token, and 412 only once the caller has proved its pairing. An unpaired caller thus cannot
    // learn whether a vault is set.
    state_->write([](SharedCoreState& s) { s.vault_root.reset(); });
    RpcContext ctx{state_.get(), nullptr};
    auto req = with_headers({{"host", "localhost"}});
    EXPECT_EQ(outcome([&] { auth_vault_context(req, ctx); }).first, 401u);
    req.headers["authorization"] = std::string("Bearer ") + testing::kExtToken;
    EXPECT_EQ(outcome([&] { auth_vault_context(req, ctx); }),
              (std::pair<unsigned, std::string>{412, "No Vault configured in FoliTrove Desktop yet"}));
    state_->write([&](SharedCoreState& s) { s.vault_root = vault_; });
    // The same request now passes, as the guard reads the shared state anew on each call. The
    // result carries what a handler needs next: the vault, the port and the media key.
    auto v = auth_vault_context(req, ctx);
    EXPECT_EQ(v.vault_root, vault_);
    EXPECT_EQ(v.port, port_);
    EXPECT_EQ(v.extension_media_key, testing::kExtensionKey);
}

}  // namespace
}  // namespace brevonix::rpc
