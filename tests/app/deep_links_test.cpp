#include "app/deep_links.h"

#include <gtest/gtest.h>

#include "cloud/gateway_config.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "support/fake_shell.h"
#include "support/fake_vision_server.h"
#include "support/temp_dir.h"

namespace brevonix::app {
namespace {

using Kind = DeepLink::Kind;

TEST(DeepLinks, ParsingTable) {
    struct Case {
        const char* url;
        std::optional<Kind> kind;  // none: not ours, nothing happens at all
        std::string value;         // asset id, token, or "ext_id|nonce|browser"
    };
    const std::string long_text(kMaxPairLinkFieldBytes + 1, 'x');
    const Case cases[] = {
        {"BREVONIX://asset/ast_1", Kind::Asset, "ast_1"},
        {"vex://asset/ast_1", Kind::Asset, "ast_1"},
        {"folitrove://asset//ast_1/", Kind::Asset, "ast_1/"},
        {"quon://asset/a%20b", Kind::Asset, "a%20b"},
        {"brev://asset/", Kind::RaiseOnly, ""},
        {"brev://asset", Kind::RaiseOnly, ""},
        {"brevonix://Asset/ast_1", Kind::RaiseOnly, ""},
        {"brevonix://assets/ast_1", Kind::RaiseOnly, ""},
        {"brevonix:asset/ast_1", Kind::RaiseOnly, ""},
        {"braidwick://settings", Kind::RaiseOnly, ""},
        {"https://asset/ast_1", std::nullopt, ""},
        {"brevonixx://asset/ast_1", std::nullopt, ""},
        {"not a url", std::nullopt, ""},
        {"brevonix://auth?token=%20t0k%2Bn+&cookieName=sid", Kind::Auth, "t0k+n|sid"},
        {"brevonix://auth?token=first&token=second", Kind::Auth, "second|"},
        {"brevonix://auth?token=abc&cookieName=%20%20", Kind::Auth, "abc|"},
        {"brevonix://auth?token=+++", Kind::RaiseOnly, ""},
        {"brevonix://auth", Kind::RaiseOnly, ""},
        {"brevonix://pair?ext_id=abc&nonce=pq", Kind::Pair, "abc|pq|Chromium"},
        {"brevonix://pair?ext_id=abc&nonce=pq&browser=Edge", Kind::Pair, "abc|pq|Edge"},
        {"brevonix://pair?ext_id=&nonce=&browser=", Kind::Pair, "||"},
        {"brevonix://pair?ext_id=abc", Kind::RaiseOnly, ""},
        {"brevonix://pair", Kind::RaiseOnly, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto link = parse_deep_link(c.url);
        ASSERT_EQ(link.has_value(), c.kind.has_value());
        if (!link) continue;
        EXPECT_EQ(link->kind, *c.kind);
        std::string value;
        if (link->kind == Kind::Asset) value = link->asset_id;
        if (link->kind == Kind::Auth) value = link->token + "|" + link->cookie_name.value_or("");
        if (link->kind == Kind::Pair) value = link->ext_id + "|" + link->nonce + "|" + link->browser;
        EXPECT_EQ(value, c.value);
    }
    // Pairing texts are bounded.
    for (const std::string& url : {"brevonix://pair?nonce=n&ext_id=" + long_text, "brevonix://pair?ext_id=e&nonce=" + long_text,
                                   "brevonix://pair?ext_id=e&nonce=n&browser=" + long_text})
        EXPECT_EQ(parse_deep_link(url)->kind, Kind::RaiseOnly);
}

struct DeepLinkHandling : ::testing::Test {
    static SharedCoreState in(const testing::TempDir& dir) {
        SharedCoreState s;
        s.config_dir = dir.path();
        return s;
    }
    testing::TempDir config;
    SharedState state{in(config)};
    testing::RecordingShell shell;
    Runtime runtime{1, 1};

    std::size_t pending() {
        return state.read([](const SharedCoreState& s) { return s.pending_pair_requests.size(); });
    }
};

TEST_F(DeepLinkHandling, AssetLinksRaiseTheWindowAndSelect) {
    handle_incoming_deep_link("vex://asset/ast_9", state, shell, runtime);
    EXPECT_EQ(shell.shown, 1);
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].first, "vault://focus-asset");
    EXPECT_EQ(shell.events[0].second, "ast_9");

    handle_incoming_deep_link("brevonix://elsewhere", state, shell, runtime);
    EXPECT_EQ(shell.shown, 2);  // raised, nothing else
    handle_incoming_deep_link("https://asset/ast_9", state, shell, runtime);
    EXPECT_EQ(shell.shown, 2);  // not ours: not even raised
    EXPECT_EQ(shell.events.size(), 1u);
}

TEST_F(DeepLinkHandling, PairLinksStoreARequestAndAskForAttention) {
    handle_incoming_deep_link("brevonix://pair?ext_id=abc&nonce=pq", state, shell, runtime);
    handle_incoming_deep_link("brevonix://pair?ext_id=abc&nonce=pq&browser=Edge", state, shell, runtime);
    auto stored = state.read([](const SharedCoreState& s) { return s.pending_pair_requests; });
    ASSERT_EQ(stored.size(), 1u);
    const auto& r = stored.at("pq");
    EXPECT_EQ(r.extension_id, "abc");
    EXPECT_EQ(r.browser_name, "Edge");
    EXPECT_EQ(r.status, "pending");
    EXPECT_FALSE(r.token);
    EXPECT_GT(r.requested_at, 0);
    EXPECT_EQ(shell.attention, 2);
    ASSERT_EQ(shell.events.size(), 2u);
    EXPECT_EQ(shell.events[1], (std::pair<std::string, codec::json>{"vault://pair-requested", "pq"}));
}

TEST_F(DeepLinkHandling, PairRequestsAreCappedButAKnownNonceIsStillReplaced) {
    for (std::size_t i = 0; i < kMaxPendingPairRequests + 3; ++i)
        handle_incoming_deep_link("brevonix://pair?ext_id=e&nonce=n" + std::to_string(i), state, shell, runtime);
    EXPECT_EQ(pending(), kMaxPendingPairRequests);
    EXPECT_EQ(shell.events.size(), kMaxPendingPairRequests);  // refused links announce nothing
    handle_incoming_deep_link("brevonix://pair?ext_id=e2&nonce=n0", state, shell, runtime);
    EXPECT_EQ(state.read([](const SharedCoreState& s) { return s.pending_pair_requests.at("n0").extension_id; }), "e2");
}

TEST_F(DeepLinkHandling, SignInLinksCountOnlyWhileTheStudioWaitsForOne) {
    testing::FakeVisionServer service;
    service.on("/api/brevonix/me", [](const testing::FakeVisionServer::Request& r) {
        if (r.header("Cookie") != "sid.session_token=good") return testing::FakeVisionServer::Reply{401, "Unauthorized", "{}"};
        return testing::FakeVisionServer::Reply{
            200, "OK", R"({"code": 0, "data": {"user": {"id": "u1", "name": "Lin", "email": "lin@example.com"}, "credits": 7}})"};
    });
    cloud_compute::ComputeGatewayConfigPatch at_service;
    at_service.kavrino_base_url = service.url("");
    (void)cloud_compute::update_compute_gateway_config(config.path(), at_service);

    // Nobody asked: the link is ignored beyond raising the window.
    handle_incoming_deep_link("brevonix://auth?token=stolen", state, shell, runtime);
    EXPECT_EQ(shell.shown, 1);
    EXPECT_TRUE(shell.events.empty());

    auto waiting = [&](std::chrono::seconds left) {
        state.write([&](SharedCoreState& s) { s.browser_sign_in_deadline = std::chrono::steady_clock::now() + left; });
    };
    auto still_waiting = [&] { return state.read([](const SharedCoreState& s) { return s.browser_sign_in_deadline.has_value(); }); };
    waiting(std::chrono::seconds(-1));
    handle_incoming_deep_link("brevonix://auth?token=late", state, shell, runtime);
    EXPECT_TRUE(still_waiting());  // an expired wait is not consumed by a late link

    waiting(std::chrono::seconds(300));
    handle_incoming_deep_link("brevonix://auth?token=+", state, shell, runtime);
    EXPECT_TRUE(still_waiting());  // an unusable link does not end the wait
    handle_incoming_deep_link("brevonix://auth?token=good&cookieName=%20sid.session_token%20", state, shell, runtime);
    EXPECT_FALSE(still_waiting());  // one link ends it

    // The session is stored, then the account read and announced.
    runtime.drain();
    const auto stored = cloud_compute::load_compute_gateway_config(config.path());
    EXPECT_EQ(stored.kavrino_session_token, "good");
    EXPECT_EQ(stored.kavrino_cookie_name, "sid.session_token");
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].first, "account://updated");
    EXPECT_EQ(shell.events[0].second["connected"], true);
    EXPECT_EQ(shell.events[0].second["credits"], 7);
    EXPECT_EQ(shell.events[0].second["user"]["email"], "lin@example.com");
    EXPECT_EQ(service.count("/api/brevonix/me"), 1u) << "the refused links asked nothing";
}

TEST_F(DeepLinkHandling, SecondLaunchShowsTheWindowAndHandlesItsLinks) {
    handle_second_launch({"--some-flag", "vex://asset/ast_2", "/tmp/file.png"}, state, shell, runtime);
    EXPECT_GE(shell.shown, 1);
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].second, "ast_2");
    testing::RecordingShell bare;
    handle_second_launch({}, state, bare, runtime);
    EXPECT_EQ(bare.shown, 1);
}

}  // namespace
}  // namespace brevonix::app
