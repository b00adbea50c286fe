// The discovered inbox's marks and the browser fetch queue: what each operation leaves in
// the list and the queue.
#include <gtest/gtest.h>

#include "core/extension_hub_state.h"

namespace brevonix::extension_hub {
namespace {

// Works on the hub state directly, without a server or a real clock: tests put entries in the
// discovered list and jobs in the fetch queue, run an operation, and read both back. The two are
// tied together by the discovered id, so saving, dismissing or clearing an entry has to take its
// queued job away too. Times are passed in as plain milliseconds, which lets the tests hit the
// last moment of a job's life and of the online window exactly.
DiscoveredResource entry(std::string id, std::string url, std::optional<std::string> ext = std::nullopt) {
    DiscoveredResource d;
    d.id = std::move(id);
    d.url = std::move(url);
    d.provider = "web";
    d.external_file_id = std::move(ext);
    d.fetch_status = "idle";
    return d;
}

PendingBrowserFetch job(std::string discovered_id, std::int64_t created_at, std::string url = "https://x/a.png",
                        std::optional<std::string> ext = std::nullopt) {
    PendingBrowserFetch j;
    // Has to come before the id is moved from on the next line. The creation time in it tells two
    // jobs for one resource apart, such as bf_a_1 and bf_a_3.
    j.fetch_id = "bf_" + discovered_id + "_" + std::to_string(created_at);
    j.discovered_id = std::move(discovered_id);
    j.url = std::move(url);
    j.external_file_id = std::move(ext);
    j.created_at = created_at;
    return j;
}

// Front to back, so the oldest job comes first.
std::vector<std::string> queued_ids(const ExtensionHubState& hub) {
    std::vector<std::string> out;
    for (const auto& j : hub.pending_fetches) out.push_back(j.discovered_id);
    return out;
}

std::vector<std::string> listed_ids(const ExtensionHubState& hub) {
    std::vector<std::string> out;
    for (const auto& d : hub.list_discovered()) out.push_back(d.id);
    return out;
}

TEST(FetchQueue, OneJobPerResourceAtTheBackAndFiftyAtMost) {
    ExtensionHubState hub;
    hub.enqueue_pending_fetch(job("a", 1));
    hub.enqueue_pending_fetch(job("b", 2));
    // Replaces the first job for the same resource and goes to the back, behind "b".
    hub.enqueue_pending_fetch(job("a", 3));
    EXPECT_EQ(queued_ids(hub), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(hub.pending_fetches.back().fetch_id, "bf_a_3");

    // Two jobs are queued already, so 48 more reach the limit of 50 without pushing any out.
    for (int i = 0; i < 48; ++i) hub.enqueue_pending_fetch(job("r" + std::to_string(i), 10 + i));
    ASSERT_EQ(hub.pending_fetches.size(), 50u);
    hub.enqueue_pending_fetch(job("a", 99));  // a resource already queued drops nothing
    EXPECT_EQ(hub.pending_fetches.size(), 50u);
    // The old job for "a" goes before the new one is counted, so the queue stays at 50 and "b"
    // keeps the front. The next job, for an unknown resource, costs "b" its place and leaves "r0"
    // leading.
    EXPECT_EQ(hub.pending_fetches.front().discovered_id, "b");
    hub.enqueue_pending_fetch(job("new", 100));  // the 51st pushes out the oldest
    EXPECT_EQ(hub.pending_fetches.size(), 50u);
    EXPECT_EQ(hub.pending_fetches.front().discovered_id, "r0");
}

TEST(FetchQueue, DrainHandsOutOnceAndDropsJobsOlderThanTheirLife) {
    constexpr std::int64_t t0 = 1'800'000'000'000;
    ExtensionHubState hub;
    hub.enqueue_pending_fetch(job("old", t0 - 1));
    hub.enqueue_pending_fetch(job("edge", t0));
    hub.enqueue_pending_fetch(job("future", t0 + 10'000'000));
    // At this moment "old" is one millisecond past its life and is dropped, while "edge" is
    // exactly at it and still goes out. The job dated in the future has a negative age and is
    // kept.
    const auto out = hub.drain_pending_fetches(t0 + kPendingFetchLifeMs);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].discovered_id, "edge");
    EXPECT_EQ(out[1].discovered_id, "future");
    // The expired job is gone too, not held back for a later drain.
    EXPECT_TRUE(hub.pending_fetches.empty());
    EXPECT_TRUE(hub.drain_pending_fetches(t0).empty());
}

TEST(DiscoveredMarks, SaveByIdMarksTheEntryAndPurgesItsJobEvenWithoutEntry) {
    ExtensionHubState hub;
    hub.discovered = {entry("d1", "https://x/1.png"), entry("d2", "https://x/2.png")};
    // Gives the entry a failure first, so the idle status and empty error further down show that
    // saving clears it.
    hub.mark_discovered_fetch_state("d1", "failed", "blocked");
    hub.enqueue_pending_fetch(job("d1", 1));
    // A job whose entry is not in the list, as the last step needs.
    hub.enqueue_pending_fetch(job("gone", 2));

    auto marked = hub.mark_discovered_ingested("d1", "ast_1");
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->ingested_asset_id, "ast_1");
    EXPECT_EQ(marked->fetch_status, "idle");
    EXPECT_FALSE(marked->fetch_error);
    EXPECT_EQ(listed_ids(hub), (std::vector<std::string>{"d1", "d2"}));  // keeps its place
    // Saving again replaces the earlier asset id.
    EXPECT_EQ(hub.mark_discovered_ingested("d1", "ast_2")->ingested_asset_id, "ast_2");

    // No entry means an empty result, yet the job for that id is still removed.
    EXPECT_FALSE(hub.mark_discovered_ingested("gone", "ast_3"));
    EXPECT_TRUE(hub.pending_fetches.empty());
}

TEST(DiscoveredMarks, FetchStateSetsAndClearsTheError) {
    ExtensionHubState hub;
    hub.discovered = {entry("d1", "u")};
    hub.mark_discovered_fetch_state("d1", "failed", "HTTP 403");
    EXPECT_EQ(hub.find_discovered("d1")->fetch_error, "HTTP 403");
    // Passing no error clears the stored one instead of keeping it.
    hub.mark_discovered_fetch_state("d1", "fetching", std::nullopt);
    EXPECT_EQ(hub.find_discovered("d1")->fetch_status, "fetching");
    EXPECT_FALSE(hub.find_discovered("d1")->fetch_error);
    hub.mark_discovered_fetch_state("D1", "failed", "x");  // ids compare byte for byte
    EXPECT_EQ(hub.find_discovered("d1")->fetch_status, "fetching");
    EXPECT_EQ(hub.find_discovered(" d1"), nullptr);
}

// One save may mark several entries. The table gives the arguments, the expected return value, the
// entries marked and the jobs that must remain.
TEST(DiscoveredMarks, SaveByUrlOrExternalIdMarksEveryMatch) {
    struct Case {
        const char* name;
        std::optional<std::string> url, ext;
        bool marked;
        std::vector<std::string> marked_ids;
        std::vector<std::string> jobs_left;
    };
    const Case cases[] = {
        // the trimmed url marks; only a job whose url equals the padded text goes
        {"padded url", " https://x/1.png ", std::nullopt, true, {"d1", "d3"}, {"d1", "d2"}},
        {"exact url", "https://x/1.png", std::nullopt, true, {"d1", "d3"}, {"d2"}},
        // an external id matches whatever the provider
        {"external id", std::nullopt, "f-2", true, {"d2"}, {"d1"}},
        {"blank arguments", "  ", "", false, {}, {"d1", "d2"}},
        {"no match", "https://x/9.png", "f-9", false, {}, {"d1", "d2"}},
    };
    for (const auto& c : cases) {
        ExtensionHubState hub;
        // The first and third entries share a url, so a save by url marks both, while only the
        // second has an external id. The third has no job.
        hub.discovered = {entry("d1", "https://x/1.png"), entry("d2", "https://x/2.png", "f-2"),
                          entry("d3", "https://x/1.png")};
        hub.discovered[1].provider = "other";
        hub.enqueue_pending_fetch(job("d1", 1, "https://x/1.png"));
        hub.enqueue_pending_fetch(job("d2", 2, "https://x/2.png", "f-2"));
        EXPECT_EQ(hub.mark_discovered_ingested_by_url_or_ext(c.url, c.ext, "ast_9"), c.marked) << c.name;
        std::vector<std::string> marked;
        for (const auto& d : hub.discovered)
            if (d.ingested_asset_id == "ast_9") marked.push_back(d.id);
        EXPECT_EQ(marked, c.marked_ids) << c.name;
        EXPECT_EQ(queued_ids(hub), c.jobs_left) << c.name;
    }
}

TEST(DiscoveredMarks, DismissAndClearTakeTheirJobsWithThem) {
    ExtensionHubState hub;
    hub.discovered = {entry("d1", "u1"), entry("d2", "u2"), entry("d3", "u3")};
    // Set on the field directly, so that no job is purged before the dismissal and the clearing
    // are tried.
    hub.discovered[1].ingested_asset_id = "ast_2";
    hub.enqueue_pending_fetch(job("d1", 1));
    hub.enqueue_pending_fetch(job("d3", 2));

    // An unknown id changes nothing.
    hub.dismiss_discovered("nope");
    EXPECT_EQ(listed_ids(hub).size(), 3u);
    hub.dismiss_discovered("d1");
    EXPECT_EQ(listed_ids(hub), (std::vector<std::string>{"d2", "d3"}));
    EXPECT_EQ(queued_ids(hub), (std::vector<std::string>{"d3"}));

    hub.clear_discovered(false);  // saved entries stay, the queue empties
    EXPECT_EQ(listed_ids(hub), (std::vector<std::string>{"d2"}));
    EXPECT_TRUE(hub.pending_fetches.empty());
    hub.clear_discovered(true);
    EXPECT_TRUE(hub.discovered.empty());
}

TEST(LiveSessionsOnline, OnlineUpToTheWindowEdge) {
    constexpr std::int64_t t0 = 1'800'000'000'000;
    ExtensionHubState hub;
    // With no sessions at all nobody is online.
    EXPECT_FALSE(hub.any_extension_online(t0));
    hub.live_sessions["e"].last_seen_ms = t0;
    EXPECT_TRUE(hub.any_extension_online(t0 + kOnlineWindowMs));
    EXPECT_FALSE(hub.any_extension_online(t0 + kOnlineWindowMs + 1));
    // Subtracting the last-seen time from this value would fall below the 64-bit range, so the
    // comparison must cope without overflowing.
    EXPECT_TRUE(hub.any_extension_online(std::numeric_limits<std::int64_t>::min()));  // a clock behind counts
}

}  // namespace
}  // namespace brevonix::extension_hub
