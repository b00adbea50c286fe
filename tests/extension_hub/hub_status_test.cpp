// Heartbeats as live sessions, and the hub status built from sessions, pairings and the inbox.
#include <gtest/gtest.h>

#include "core/shared_state.h"
#include "extension_hub/hub_status.h"
#include "extension_hub/live_sessions.h"
#include "support/temp_dir.h"

namespace brevonix::extension_hub {
namespace {

// Feeds heartbeats into a bare hub state and checks the sessions they leave, then builds the hub
// status from a state filled by hand. Bodies go through the JSON decoder where their written form
// matters and are plain structs elsewhere. Time is an argument throughout, counted from one fixed
// start, so the two-minute edge can be tested to the millisecond.
constexpr std::int64_t kBeatT0 = 1'800'000'000'000;

// Throws codec::DecodeError when the text does not fit the payload, which one test relies on.
ExtensionHeartbeatPayload beat_from_json(const std::string& text) {
    return codec::parse<ExtensionHeartbeatPayload>(text);
}

TEST(LiveSessions, EmptyHeartbeatTakesThePairingsNameAndDefaults) {
    ExtensionHubState hub;
    auto s = record_heartbeat(hub, "paired-ext", "Edge", beat_from_json("{}"), kBeatT0);
    // Compares the whole text, so key order, the empty lists and the default version and mode are
    // all pinned.
    EXPECT_EQ(codec::compact(s), R"({"extension_id":"paired-ext","browser_name":"Edge","extension_version":"4.2.0",)"
                                 R"("last_seen_ms":1800000000000,"online":true,"capture_mode":"auto",)"
                                 R"("active_tabs":[],"granted_providers":[]})");
    EXPECT_EQ(hub.live_sessions.size(), 1u);
}

TEST(LiveSessions, PayloadFieldsAreCleanedAndCut) {
    struct Case {
        std::string mode;
        std::string stored;
    };
    // The modes are raw JSON, so that null can be given unquoted. Matching is exact: another
    // letter case or a leading space falls back to auto, and discover_only is stored under the
    // shorter name.
    const Case modes[] = {{R"("discover")", "discover"}, {R"("discover_only")", "discover"},
                          {R"("Discover")", "auto"},     {R"(" discover")", "auto"},
                          {R"("manual")", "auto"},       {"null", "auto"}};
    for (const auto& c : modes) {
        ExtensionHubState hub;
        auto s = record_heartbeat(hub, "e", "Chrome", beat_from_json(R"({"capture_mode":)" + c.mode + "}"), kBeatT0);
        EXPECT_EQ(s.capture_mode, c.stored) << c.mode;
    }

    // More than a session holds: of 25 tabs the first 20 stay, ending with t19, and of 40
    // providers the first 32, ending with p31.
    codec::json tabs = codec::json::array(), providers = codec::json::array();
    for (int i = 0; i < 25; ++i) tabs.push_back({{"title", "t" + std::to_string(i)}, {"url", "u"}, {"provider", "p"}});
    for (int i = 0; i < 40; ++i) providers.push_back("p" + std::to_string(i));
    codec::json body = {{"extension_id", "someone-else"},  {"browser_name", "  Brave  "},
                        {"extension_version", " 5.1.0 "}, {"active_tabs", tabs},
                        {"granted_providers", providers}};
    ExtensionHubState hub;
    auto s = record_heartbeat(hub, "paired-ext", "Chrome", beat_from_json(body.dump()), kBeatT0);
    EXPECT_EQ(s.extension_id, "paired-ext");  // the caller's own id, whatever the body says
    EXPECT_EQ(s.browser_name, "Brave");
    EXPECT_EQ(s.extension_version, "5.1.0");
    ASSERT_EQ(s.active_tabs.size(), 20u);
    EXPECT_EQ(s.active_tabs.back().title, "t19");
    ASSERT_EQ(s.granted_providers.size(), 32u);
    EXPECT_EQ(s.granted_providers.back(), "p31");
    // The foreign id in the body must not open a session of its own either.
    EXPECT_FALSE(hub.live_sessions.contains("someone-else"));

    // A name of nothing but blanks counts as absent. The pairing's name is used, not "Brave" from
    // the previous heartbeat.
    auto blank = record_heartbeat(hub, "paired-ext", "Chrome", beat_from_json(R"({"browser_name":" \t"})"), kBeatT0);
    EXPECT_EQ(blank.browser_name, "Chrome");

    // A tab lacking one of its three texts makes the body unreadable.
    EXPECT_THROW(beat_from_json(R"({"active_tabs":[{"title":"t","url":"u"}]})"), codec::DecodeError);
}

TEST(LiveSessions, OnlineForTwoMinutesAndLatestFirst) {
    ExtensionHubState hub;
    record_heartbeat(hub, "first", "Chrome", {}, kBeatT0);
    record_heartbeat(hub, "second", "Firefox", {}, kBeatT0 + 1);
    // The first session is exactly 120,000 ms old here and still online. One millisecond later it
    // is not, while the second, heard 1 ms after it, has just reached the edge.
    auto snap = snapshot_sessions(hub, kBeatT0 + 120'000);
    ASSERT_EQ(snap.size(), 2u);
    EXPECT_EQ(snap[0].extension_id, "second");
    EXPECT_TRUE(snap[0].online);
    EXPECT_TRUE(snap[1].online);
    snap = snapshot_sessions(hub, kBeatT0 + 120'001);
    EXPECT_TRUE(snap[0].online);
    EXPECT_FALSE(snap[1].online);
    // The first extension speaks again and leads.
    record_heartbeat(hub, "first", "Chrome", {}, kBeatT0 + 2);
    EXPECT_EQ(snapshot_sessions(hub, kBeatT0 + 2).front().extension_id, "first");
    // A repeated heartbeat replaces the extension's session and adds none.
    EXPECT_EQ(hub.live_sessions.size(), 2u);
}

class HubStatus : public ::testing::Test {
protected:
    HubStatus() {
        state.rpc_port = 47999;
        // The pairings carry tokens so that a test can prove none of them reaches the status.
        state.paired_extensions.push_back({"ext-a", "Chrome", "ft_tok_secret-a", 10});
        state.paired_extensions.push_back({"ext-b", "Firefox", "ft_tok_secret-b", 20});
    }
    ExtensionHubStatus build(std::int64_t now = kBeatT0) { return build_extension_hub_status_locked(state, now); }

    testing::TempDir dir;
    SharedCoreState state;
};

TEST_F(HubStatus, WithoutSessionsThePrimaryFieldsAreEmpty) {
    state.pending_pair_requests["nonce-1"] = {"ext-c", "Chromium", "nonce-1", 5, "pending", std::nullopt};
    state.pending_pair_requests["nonce-2"] = {"ext-d", "Chromium", "nonce-2", 9, "pending", std::nullopt};
    // Approved but not collected: already paired, no longer waiting.
    state.pending_pair_requests["nonce-3"] = {"ext-e", "Chromium", "nonce-3", 7, "approved", "ft_tok_secret-e"};
    // Searching the finished text catches a token under any key, including the one held by the
    // approved request.
    const std::string json = codec::compact(build());
    EXPECT_EQ(json.find("ft_tok_"), std::string::npos) << "a token left in the status";
    auto st = codec::json::parse(json);
    EXPECT_EQ(st["rpc_port"], 47999);
    EXPECT_EQ(st["vault_configured"], false);
    EXPECT_TRUE(st["extension_dist_path"].is_null());
    EXPECT_EQ(st["bundle_ready"], false);
    EXPECT_EQ(st["paired_count"], 2);
    EXPECT_EQ(st["online_count"], 0);
    EXPECT_TRUE(st["last_seen_ms"].is_null());
    EXPECT_TRUE(st["primary_browser_name"].is_null());
    EXPECT_TRUE(st["primary_extension_version"].is_null());
    EXPECT_EQ(st["capture_mode"], "auto");
    // Comparing the whole object shows that a pairing is listed with just these three members and
    // no token.
    EXPECT_EQ(st["paired_extensions"][1], codec::json::parse(R"({"extension_id":"ext-b","browser_name":"Firefox","paired_at":20})"));
    ASSERT_EQ(st["pending_pair_requests"].size(), 2u);
    // The request with the later time, 9 against 5, comes first although it was looked up under
    // the later nonce.
    EXPECT_EQ(st["pending_pair_requests"][0]["nonce"], "nonce-2");
    EXPECT_EQ(st["discovered_un_ingested_count"], 0);
    // Keys in their declared order.
    EXPECT_EQ(json.substr(0, 12), R"({"rpc_port":)");
    EXPECT_NE(json.find(R"("browsers":)"), std::string::npos);
}

TEST_F(HubStatus, PrimaryIsTheLatestOnlineSessionElseTheLatest) {
    auto& hub = state.extension_hub_state;
    ExtensionHeartbeatPayload discover;
    discover.capture_mode = "discover";
    discover.extension_version = "5.0.0";
    record_heartbeat(hub, "ext-a", "Chrome", discover, kBeatT0);
    // An empty payload gives this session version 4.2.0 and mode auto, unlike the 5.0.0 and
    // discover of the other, so the checks below can tell whose details were taken.
    record_heartbeat(hub, "ext-b", "Firefox", {}, kBeatT0 + 1000);

    auto both = build(kBeatT0 + 1000);
    EXPECT_EQ(both.online_count, 2u);
    EXPECT_EQ(both.primary_browser_name, "Firefox");
    EXPECT_EQ(both.last_seen_ms, kBeatT0 + 1000);

    // Nobody heard for longer than two minutes: still the latest one's details.
    auto stale = build(kBeatT0 + 500'000);
    // The later session was last heard 499,000 ms ago, far past the window.
    EXPECT_EQ(stale.online_count, 0u);
    EXPECT_EQ(stale.primary_browser_name, "Firefox");
    EXPECT_EQ(stale.primary_extension_version, "4.2.0");
    EXPECT_EQ(stale.capture_mode, "auto");

    // A revoked extension's session stays listed, but not among the paired.
    state.paired_extensions.erase(state.paired_extensions.begin());
    auto revoked = build(kBeatT0 + 1000);
    EXPECT_EQ(revoked.sessions.size(), 2u);
    EXPECT_EQ(revoked.paired_count, 1u);
    // Second, because its heartbeat is the older one.
    EXPECT_EQ(revoked.sessions[1].extension_id, "ext-a");
    EXPECT_EQ(revoked.sessions[1].capture_mode, "discover");
}

TEST_F(HubStatus, BundleReadyNeedsAManifestFileAndInboxCountsUnsaved) {
    const auto bundle = dir / "bundle";
    // Makes a folder with the manifest's name: something existing at that path is not enough to
    // call the bundle ready.
    std::filesystem::create_directories(bundle / "manifest.json");
    state.extension_dist_path = bundle;
    EXPECT_FALSE(build().bundle_ready);
    EXPECT_EQ(build().extension_dist_path, bundle.string());

    const auto other = dir / "other";
    std::filesystem::create_directories(other);
    testing::write_file(dir / "real-manifest.json", "{}");
    // A link that leads to a regular file does count, so the check must follow links.
    std::filesystem::create_symlink(dir / "real-manifest.json", other / "manifest.json");
    state.extension_dist_path = other;
    EXPECT_TRUE(build().bundle_ready);

    for (const char* id : {"dsc_1", "dsc_2", "dsc_3"}) state.extension_hub_state.discovered.push_back({.id = id});
    state.extension_hub_state.discovered[1].ingested_asset_id = "ast_1";
    // Three entries less the one that has an asset id.
    EXPECT_EQ(build().discovered_un_ingested_count, 2u);
}

}  // namespace
}  // namespace brevonix::extension_hub
