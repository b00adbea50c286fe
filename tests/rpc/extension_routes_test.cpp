// The pairing and heartbeat routes over real HTTP: their refusals in order, the pending limit,
// and that a web page can neither pair nor collect a token.
#include <gtest/gtest.h>

#include "rpc_fixture.h"

namespace brevonix::rpc {
namespace {

using testing::Reply;

class ExtensionRoutes : public testing::RpcTest {
protected:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // Adds the JSON content type to whatever headers the caller passes; the case that needs a
    // request without it calls request() directly.
    Reply post_json(const std::string& target, const std::string& body, Headers headers = {}) {
        headers.emplace_back("Content-Type", "application/json");
        return request("POST", target, std::move(headers), body);
    }
    Reply pair(const std::string& ext, const std::string& nonce, Headers headers = {}) {
        codec::json body = {{"extension_id", ext}, {"nonce", nonce}};
        return post_json("/v1/pair/request", body.dump(), std::move(headers));
    }
    Reply heartbeat(const std::string& body, Headers headers) {
        return post_json("/v1/extension/heartbeat", body, std::move(headers));
    }
    static std::string bearer() { return std::string("Bearer ") + testing::kExtToken; }
    // The Origin that goes with bearer(): both stand for the extension that is already paired in
    // the fixture.
    static std::string own_origin() { return std::string("chrome-extension://") + testing::kExtId; }
};

TEST_F(ExtensionRoutes, PairRequestRefusalsInOrder) {
    struct Case {
        std::string name;
        Reply reply;
        unsigned status;
        std::string body;
    };
    // The requests go out while the table is built, one after the other. They mark the edges: a
    // 7-character id is refused where the 8-character "abcdefgh" is accepted, a browser name of
    // 201 characters is too long, and an Origin with one extra slash no longer matches.
    const Case cases[] = {
        {"no json type", request("POST", "/v1/pair/request", {}, R"({"extension_id":"abcdefgh","nonce":"nonce1"})"),
         415, ""},
        {"no nonce", post_json("/v1/pair/request", R"({"extension_id":"abcdefgh"})"), 422, ""},
        {"short id", pair("abcdefg", "nonce1"), 400, "Invalid extension_id or nonce"},
        {"dot in nonce", pair("abcdefgh", "non.ce1"), 400, "Invalid extension_id or nonce"},
        {"web page", pair("abcdefgh", "nonce1", {{"Origin", "https://evil.example"}}), 403,
         "Origin does not match extension_id"},
        {"other extension", pair("abcdefgh", "nonce1", {{"Origin", "chrome-extension://zzzzzzzz"}}), 403,
         "Origin does not match extension_id"},
        {"huge browser name",
         post_json("/v1/pair/request",
                   R"({"extension_id":"abcdefgh","nonce":"nonce1","browser_name":")" + std::string(201, 'b') + R"("})"),
         400, "Invalid browser_name"},
        {"trailing slash", pair("abcdefgh", "nonce1", {{"Origin", "chrome-extension://abcdefgh/"}}), 403,
         "Origin does not match extension_id"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reply.status, c.status) << c.name << ": " << c.reply.body;
        // An empty body in the table means that just the status is checked.
        if (!c.body.empty()) {
            EXPECT_EQ(c.reply.body, c.body) << c.name;
        }
    }
    // The Host check holds before anything is stored.
    auto foreign_host = testing::raw_request(port_, "POST", "/v1/pair/request",
                                             {{"Host", "evil.example"}, {"Content-Type", "application/json"}},
                                             R"({"extension_id":"abcdefgh","nonce":"nonce1"})");
    // This request is valid apart from its Host header, so the 403 can come from nothing else.
    EXPECT_EQ(foreign_host.status, 403u);
    EXPECT_EQ(foreign_host.body, "Invalid Host header");
    // Looks back over all the refusals so far: none of them left a pending entry behind.
    EXPECT_TRUE(state_->read([](const SharedCoreState& s) { return s.pending_pair_requests.empty(); }));

    // Trimmed id, the extension's own origin (either browser family), a default browser name.
    auto ok = pair("  abcdefgh ", "nonce1", {{"Origin", "moz-extension://abcdefgh"}});
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(ok.body, R"({"paired":false,"status":"pending","token":null})");
    // Requests are stored under their nonce; at() throws if the entry is missing, which fails the
    // test.
    auto stored = state_->read([](const SharedCoreState& s) { return s.pending_pair_requests.at("nonce1"); });
    EXPECT_EQ(stored.extension_id, "abcdefgh");
    // The request named no browser, so this is the default, even though the Origin was a
    // moz-extension one.
    EXPECT_EQ(stored.browser_name, "Chromium");
}

TEST_F(ExtensionRoutes, TheEleventhWaitingRequestIsRefused) {
    // Numbers 0 to 9 fill the ten places with ten different nonces. ASSERT stops here on a
    // failure, since the refusal below means something only with the list full.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(pair("extension" + std::to_string(i), "nonce-" + std::to_string(i)).status, 200u);
    auto refused = pair("extension10", "nonce-10");
    EXPECT_EQ(refused.status, 429u);
    EXPECT_EQ(refused.body, "Too many pending pairing requests");
    // The list is keyed by nonce, so "nonce-4" finds its own entry and the count stays at ten. The
    // full list does not matter, even with a different extension id.
    EXPECT_EQ(pair("extension99", "nonce-4").status, 200u);  // a waiting nonce asks again
}

TEST_F(ExtensionRoutes, PollAnswersAndGuards) {
    // A well-formed nonce that nobody asked with gets a normal answer, whereas a missing one or
    // one with a dot is a 400.
    EXPECT_EQ(get("/v1/pair/poll?nonce=nonce-x").body, R"({"paired":false,"status":"not_found","token":null})");
    EXPECT_EQ(get("/v1/pair/poll").status, 400u);
    auto bad = get("/v1/pair/poll?nonce=a.b");
    EXPECT_EQ(bad.status, 400u);
    EXPECT_EQ(bad.body, "Invalid identifier");

    ASSERT_EQ(pair("abcdefgh", "nonce-1").status, 200u);
    // A web page that learnt the nonce is refused and does not use the request up.
    state_->write([](SharedCoreState& s) {
        // Approves the request by editing the state directly, so no approval step has to run
        // first.
        auto& r = s.pending_pair_requests.at("nonce-1");
        r.status = "approved";
        r.token = "ft_tok_" + std::string(48, 'c');
    });
    auto web = get("/v1/pair/poll?nonce=nonce-1", {{"Origin", "https://evil.example"}});
    EXPECT_EQ(web.status, 403u);
    EXPECT_EQ(web.body, "Origin does not match extension_id");
    EXPECT_EQ(web.body.find("ft_tok_"), std::string::npos);
    // The same nonce polled again with the matching Origin still gets the token, which proves that
    // the refused poll left the entry as it was.
    auto own = get("/v1/pair/poll?nonce=nonce-1", {{"Origin", "chrome-extension://abcdefgh"}});
    EXPECT_EQ(own.body, R"({"paired":true,"status":"approved","token":"ft_tok_)" + std::string(48, 'c') + R"("})");

    // Older than five minutes: expired once, then forgotten.
    ASSERT_EQ(pair("abcdefgh", "nonce-2").status, 200u);
    // Moves the request time back instead of waiting. Five minutes are 300,000 ms, so 300,001 is
    // just past the limit.
    state_->write([](SharedCoreState& s) { s.pending_pair_requests.at("nonce-2").requested_at -= 300'001; });
    EXPECT_EQ(get("/v1/pair/poll?nonce=nonce-2").body, R"({"paired":false,"status":"expired","token":null})");
    // The poll before this one reported "expired" and removed the entry, so the same question now
    // finds nothing.
    EXPECT_EQ(codec::json::parse(get("/v1/pair/poll?nonce=nonce-2").body)["status"], "not_found");
}

TEST_F(ExtensionRoutes, HeartbeatNeedsThePairedExtension) {
    struct Case {
        std::string name;
        Headers headers;
        std::string body;
    };
    // The scheme must be written "Bearer" exactly. The last two cases carry a valid token with the
    // wrong Origin and get the same text as an unknown token, so the reply does not show that the
    // token exists.
    const Case cases[] = {
        {"no token", {}, "Missing Bearer token"},
        {"lower-case scheme", {{"Authorization", std::string("bearer ") + testing::kExtToken}}, "Missing Bearer token"},
        {"unknown token", {{"Authorization", "Bearer ft_tok_" + std::string(48, 'd')}},
         "Extension is not paired or token was revoked"},
        {"web page with the token", {{"Authorization", bearer()}, {"Origin", "https://evil.example"}},
         "Extension is not paired or token was revoked"},
        {"other extension", {{"Authorization", bearer()}, {"Origin", "chrome-extension://zzzzzzzz"}},
         "Extension is not paired or token was revoked"},
    };
    for (const auto& c : cases) {
        auto r = heartbeat("{}", c.headers);
        EXPECT_EQ(r.status, 401u) << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
    }
    // The token is valid here, so the 422 comes from the body: the tab has a title and nothing
    // else.
    EXPECT_EQ(heartbeat(R"({"active_tabs":[{"title":"t"}]})", {{"Authorization", bearer()}}).status, 422u);
    // Neither the 401 replies nor the 422 may count as a sign of life, so no session exists yet.
    EXPECT_TRUE(state_->read([](const SharedCoreState& s) { return s.extension_hub_state.live_sessions.empty(); }));

    // Queued fetches are counted, however old.
    state_->write([](SharedCoreState& s) {
        // Put straight into the queue; the two entries are the count of 2 expected in the reply.
        s.extension_hub_state.pending_fetches.push_back({"bf_1", "dsc_1", "https://h.example/1"});
        s.extension_hub_state.pending_fetches.push_back({"bf_2", "dsc_2", "https://h.example/2"});
    });
    auto ok = heartbeat(R"({"extension_id":"someone-else","browser_name":"Brave"})",
                        {{"Authorization", bearer()}, {"Origin", own_origin()}});
    ASSERT_EQ(ok.status, 200u) << ok.body;
    auto answer = codec::json::parse(ok.body);
    // The server picks the time, so it is read from the reply first and then used to build the
    // full expected text, which pins the key order as well.
    const std::int64_t seen = answer["last_seen_ms"];
    EXPECT_EQ(ok.body, R"({"last_seen_ms":)" + std::to_string(seen) + R"(,"ok":true,"online":true,"pending_fetches_count":2})");
    auto session = state_->read([](const SharedCoreState& s) { return s.extension_hub_state.live_sessions; });
    ASSERT_EQ(session.size(), 1u);
    // The session is filed under the extension the token belongs to; the "someone-else" in the
    // body has no effect on that.
    EXPECT_EQ(session.at(testing::kExtId).browser_name, "Brave");
    // The reply and the stored session must carry the same timestamp, not two readings of the
    // clock.
    EXPECT_EQ(session.at(testing::kExtId).last_seen_ms, seen);
}

}  // namespace
}  // namespace brevonix::rpc
