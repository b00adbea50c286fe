/*
 * Tests how a resource listed in the discovered inbox becomes a vault asset. A save may answer
 * with an earlier asset, use inline content, queue a job for the browser extension, decode a data
 * address or download a link. The tests put an entry in the shared state, run the save, then
 * compare the answer with the inbox, the job queue, the events and the stored sidecar. Some go
 * through the registered command, which reads the real clock; others call the save function with
 * an environment that fixes the clock and sends downloads to a local server.
 */
#include "commands/discovered.h"

#include <gtest/gtest.h>

#include "commands/automation_run.h"
#include "common/encoding.h"
#include "common/ids.h"
#include "ingest/http_fixture.h"
#include "models/automation_config.h"
#include "vault/command_fixture.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;
using codec::json;
using extension_hub::DiscoveredResource;
using extension_hub::ExtensionHubState;
using testing::LoopbackHttpServer;

// The time that direct saves see as now, so the age of a heartbeat can be set to the millisecond.
constexpr std::int64_t kSaveNow = 1'800'000'000'000;
// This event carries the asset's id, while the inbox event below carries the discovered entry's
// id.
constexpr std::string_view kSavedEvent = "vault://assets-updated";
constexpr std::string_view kInboxEvent = "vault://discovered-updated";

class DiscoveredSave : public testing::CommandFixture {
protected:
    // env reaches the code through save. The registered command is not given it, so tests that use
    // call must set heartbeats by the real clock.
    DiscoveredSave() {
        register_discovered_ingest_commands(table);
        env.clock = [] { return kSaveNow; };
        // "cdn.test" is public-looking; its connections go to the test's loopback server.
        env.network.resolve = [](const std::string& host) -> std::vector<std::string> {
            // Any other host name resolves to no address at all.
            return host == "cdn.test" ? std::vector<std::string>{"203.0.113.10"} : std::vector<std::string>{};
        };
        env.network.route = [](const std::string& a) { return a == "203.0.113.10" ? std::string("127.0.0.1") : a; };
    }

    // A vault whose organiser adds nothing of its own, with the project "prj_posters".
    void open_vault() {
        use_vault();
        models::AutomationConfig config;
        // With automatic tags off, a stored tag list holds just what the entry and the save asked
        // for, so it can be compared exactly.
        config.auto_tag = false;
        config.auto_categorize = false;
        (void)save_automation_config(vault_, config);
        auto db = open_db();
        // The project has no automatic tags, so filing an asset in it adds none.
        db.exec("INSERT INTO projects (id, name, created_at, auto_tags_json) VALUES ('prj_posters', 'Posters', 0, '[]')");
    }

    // The tests start the server before building an address, because the port becomes part of it.
    std::string link(const std::string& path) { return "http://cdn.test:" + std::to_string(server.port()) + path; }

    // An entry not yet saved: status idle, no asset id and no need for the browser. Tests change
    // the fields they are about.
    static DiscoveredResource entry(const std::string& id, const std::string& url) {
        DiscoveredResource d;
        d.id = id;
        d.url = url;
        d.provider = "chatgpt";
        d.media_type = "image";
        d.title = "Found on a page";
        d.discovered_at = kSaveNow - 1000;
        d.fetch_status = "idle";
        return d;
    }
    void put(const DiscoveredResource& d) {
        state.write([&](SharedCoreState& s) { s.extension_hub_state.discovered.push_front(d); });
    }
    // Rewrites the same session on each call, so the latest time given decides whether the
    // extension counts as online.
    void heartbeat_at(std::int64_t when) {
        state.write([&](SharedCoreState& s) {
            extension_hub::ExtensionLiveSession session;
            session.extension_id = "ext_1";
            session.last_seen_ms = when;
            s.extension_hub_state.live_sessions["ext_1"] = session;
        });
    }
    // Leaves a job waiting for the entry, to see whether a save clears it or keeps it. The jobs
    // share one fetch_id, yet jobs for different entries stay side by side in the queue.
    void queue_job_for(const std::string& discovered_id) {
        state.write([&](SharedCoreState& s) {
            extension_hub::PendingBrowserFetch job;
            job.fetch_id = "bf_waiting";
            job.discovered_id = discovered_id;
            s.extension_hub_state.enqueue_pending_fetch(job);
        });
    }
    // Returns a copy taken under read access. A pointer from find_discovered on this temporary is
    // valid only within the same expression, so keep the copy in a variable to use it longer.
    ExtensionHubState hub() {
        return state.read([](const SharedCoreState& s) { return s.extension_hub_state; });
    }
    std::vector<std::pair<std::string, json>> events() {
        std::lock_guard lock(shell.mu);
        return shell.events;
    }

    // Calls the save function directly with env, bypassing the command table, so the fixed clock
    // and the local server apply.
    IngestDiscoveredResult save(const std::string& id, std::optional<std::string> project = std::nullopt,
                                std::optional<std::vector<std::string>> tags = std::nullopt) {
        return ingest_discovered_resource(state, shell, {id, std::move(project), std::move(tags)}, env);
    }
    // Gives "saved" when nothing is thrown, so an unexpected success shows up as a mismatch.
    // Exceptions other than AppError pass through.
    std::string failure_of(const std::string& id) {
        try {
            (void)save(id);
        } catch (const AppError& e) {
            return e.what();
        }
        return "saved";
    }

    models::VaultAssetMetaV1 sidecar_of(const std::string& asset_id) {
        auto db = open_db();
        const auto rel = column(db, "SELECT file_rel_path FROM assets WHERE id = '" + asset_id + "'");
        if (rel.empty()) {
            // ASSERT macros cannot be used in a function that returns a value, so the failure is
            // recorded here and an empty sidecar returned.
            ADD_FAILURE() << "no index row for " << asset_id;
            return {};
        }
        return models::read_sidecar((vault_ / rel.front()).parent_path() / "meta.json");
    }

    LoopbackHttpServer server;
    DiscoveredSaveEnvironment env;
};

TEST_F(DiscoveredSave, NeedsAnOpenVaultAndAnEntryWithExactlyThatId) {
    // The entry is there before the vault is opened, so the first error can be about the vault
    // alone.
    put(entry("dsc_A1", "data:text/plain;base64,aGk="));
    EXPECT_EQ(call("cmd_ingest_discovered_resource", {{"discoveredId", "dsc_A1"}}).text, "尚未打开本地资产库（Vault）");
    open_vault();
    // Ids are matched exactly: neither letter case nor surrounding spaces are forgiven, although
    // the project id is trimmed.
    for (const char* id : {"dsc_a1", " dsc_A1", "dsc_A1 ", "dsc_B2"})
        EXPECT_EQ(call("cmd_ingest_discovered_resource", {{"discoveredId", id}}).text, "该发现资源已过期或被移除") << id;
    EXPECT_TRUE(events().empty());
}

TEST_F(DiscoveredSave, AnEntryAlreadySavedIsAnsweredAsItIs) {
    open_vault();
    server.on("/never.png", LoopbackHttpServer::ok("bytes"));
    server.start();
    // Everything else here would lead to a fetch: a working link, the browser flag and an online
    // extension. The asset id already on the entry must win over all of them.
    auto d = entry("dsc_SAVED", link("/never.png"));
    d.ingested_asset_id = "ast_earlier";
    d.fetch_status = "fetching";
    d.requires_browser_fetch = true;
    put(d);
    heartbeat_at(vault::now_ms());

    const auto out = call("cmd_ingest_discovered_resource", {{"discoveredId", "dsc_SAVED"}, {"projectId", "prj_posters"}});
    ASSERT_TRUE(out.ok) << out.text;
    // Comparing the start of the raw text also fixes the order of the keys in the answer.
    EXPECT_TRUE(out.text.starts_with(R"({"status":"ingested","asset_id":"ast_earlier","discovered":{"id":"dsc_SAVED",)"))
        << out.text;
    // The stale status is passed back as found; the early answer does not tidy the entry.
    EXPECT_EQ(json::parse(out.text)["discovered"]["fetch_status"], "fetching");
    EXPECT_EQ(server.requests("/never.png"), 0);
    EXPECT_TRUE(hub().pending_fetches.empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(DiscoveredSave, BrowserOnlyResourceIsHandedToTheOnlineExtension) {
    open_vault();
    auto d = entry("dsc_SIGNED", "https://files.example/signed?sig=1");
    d.requires_browser_fetch = true;
    d.page_url = "https://chat.example/c/1";
    d.prompt_hint = "a red fox";
    d.external_file_id = "file_9";
    d.file_name = "fox.png";
    put(d);
    heartbeat_at(vault::now_ms());  // the registered command reads the real clock

    // The project id is trimmed to prj_posters, and the tags " a", "  " and "b " become a and b,
    // as the queued job shows.
    const json args = {{"discoveredId", "dsc_SIGNED"}, {"projectId", "  prj_posters "}, {"extraTags", {" a", "  ", "b "}}};
    const auto out = call("cmd_ingest_discovered_resource", args);
    ASSERT_TRUE(out.ok) << out.text;
    const json answer = json::parse(out.text);
    EXPECT_EQ(answer["status"], "queued_for_extension");
    // The key has to be there with null, not left out.
    EXPECT_TRUE(answer.contains("asset_id") && answer["asset_id"].is_null());
    EXPECT_EQ(answer["discovered"]["fetch_status"], "fetching");
    // Nothing has been stored yet, so the inbox event is sent but not the one for a saved asset.
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, json>>{{std::string(kInboxEvent), "dsc_SIGNED"}}));

    auto queue = hub().pending_fetches;
    ASSERT_EQ(queue.size(), 1u);
    // A copy, because queue is assigned again below and its first fetch_id is still needed then.
    const auto first = queue.front();
    EXPECT_TRUE(first.fetch_id.starts_with("bf_")) << first.fetch_id;
    EXPECT_EQ(first.discovered_id, "dsc_SIGNED");
    EXPECT_EQ(first.url, d.url);
    EXPECT_EQ(first.page_url, d.page_url);
    EXPECT_EQ(first.prompt_hint, d.prompt_hint);
    EXPECT_EQ(first.external_file_id, d.external_file_id);
    EXPECT_EQ(first.file_name, d.file_name);
    EXPECT_EQ(first.project_id, "prj_posters");
    EXPECT_EQ(first.extra_tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(hub().find_discovered("dsc_SIGNED")->fetch_status, "fetching");

    // Saving again replaces the waiting job.
    ASSERT_TRUE(call("cmd_ingest_discovered_resource", args).ok);
    queue = hub().pending_fetches;
    ASSERT_EQ(queue.size(), 1u);
    // The queue still has one job, but with a new fetch_id, so the old job was replaced and not
    // kept.
    EXPECT_NE(queue.front().fetch_id, first.fetch_id);
    auto db = open_db();
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM assets"), std::vector<std::string>{"0"});
}

TEST_F(DiscoveredSave, AnExtensionHeard120000msAgoIsStillOnline) {
    open_vault();
    server.on("/fox.png", LoopbackHttpServer::ok(testing::small_png(9, 7), "Content-Type: image/png\r\n"));
    server.start();
    // The limit includes its last millisecond: at 120,000 the job goes to the extension, and at
    // 120,001 the program downloads the link itself, despite the browser flag.
    const struct {
        std::int64_t age;
        const char* status;
    } cases[] = {{120'000, "queued_for_extension"}, {120'001, "ingested"}};
    for (const auto& c : cases) {
        const std::string id = "dsc_AGE" + std::to_string(c.age);
        auto d = entry(id, link("/fox.png"));
        d.requires_browser_fetch = true;
        put(d);
        heartbeat_at(kSaveNow - c.age);
        EXPECT_EQ(save(id).status, c.status) << c.age;
    }
    // One request for two saves: the queued one must not have touched the server.
    EXPECT_EQ(server.requests("/fox.png"), 1);
}

TEST_F(DiscoveredSave, TheExtensionsOwnRequestIsCompletedWithThisSave) {
    open_vault();
    auto d = entry("dsc_RAW", "https://files.example/signed?sig=2");
    d.requires_browser_fetch = true;
    // This request has its own provider, project and tags, which shows what a save keeps, replaces
    // or merges.
    models::IngestAssetPayload raw;
    raw.provider = "midjourney";
    raw.origin_type = "ai_gen";
    raw.image_base64 = encoding::base64_encode(testing::small_png(11, 5));
    raw.project_id = "prj_elsewhere";
    raw.tags = std::vector<std::string>{"x", "a"};
    d.raw_payload = raw;
    put(d);
    heartbeat_at(kSaveNow);  // online, yet the inline content wins

    // The project given here replaces prj_elsewhere. Tags are merged in order without blanks or
    // repeats: x, a plus a, b, b and a space gives x, a, b.
    const auto result = save("dsc_RAW", " prj_posters ", std::vector<std::string>{"a", "b", "b", " "});
    ASSERT_EQ(result.status, "ingested");
    ASSERT_TRUE(result.asset_id);
    const auto meta = sidecar_of(*result.asset_id);
    // The provider comes from the request, not from the entry, which says chatgpt.
    EXPECT_EQ(meta.provider, "midjourney");
    EXPECT_EQ(meta.organization.project_id, "prj_posters");
    EXPECT_EQ(meta.organization.tags, (std::vector<std::string>{"x", "a", "b"}));
    EXPECT_TRUE(hub().pending_fetches.empty());
    EXPECT_EQ(hub().find_discovered("dsc_RAW")->ingested_asset_id, result.asset_id);
}

TEST_F(DiscoveredSave, ARequestWithoutInlineContentLeavesTheEntrysOwnRoad) {
    open_vault();
    server.on("/from-request.txt", LoopbackHttpServer::ok("not this"));
    server.start();
    // The entry and its request point to different content. The request has a link but no inline
    // bytes, so it is passed over and the entry's own address is used.
    auto d = entry("dsc_LINKONLY", "data:text/plain;base64," + encoding::base64_encode("the entry's own words"));
    models::IngestAssetPayload raw;
    raw.provider = "chatgpt";
    raw.download_url = link("/from-request.txt");
    d.raw_payload = raw;
    put(d);

    const auto result = save("dsc_LINKONLY");
    ASSERT_TRUE(result.asset_id);
    EXPECT_EQ(server.requests("/from-request.txt"), 0);
    EXPECT_EQ(sidecar_of(*result.asset_id).mime_type, "text/plain");
}

TEST_F(DiscoveredSave, DownloadedAndDecodedResourcesAreSavedMarkedAndAnnounced) {
    open_vault();
    server.on("/report.csv", LoopbackHttpServer::ok("a,b\n1,2\n", "Content-Type: text/csv; charset=utf-8\r\n"));
    server.on("/plain-report", LoopbackHttpServer::ok("c,d\n3,4\n"));
    server.start();
    // The type falls back in steps: dsc_CSV takes text/csv from the server's header without its
    // charset part, dsc_UNTYPED has no such header and uses the entry's type, and dsc_DATA names
    // its type in its address. The provider web is stored as quick_capture; the other two as
    // ai_gen.
    const struct {
        const char* id;
        std::string url;
        const char* media_type;
        std::optional<std::string> mime;
        const char* provider;
        std::string stored_mime;
        const char* origin;
    } cases[] = {
        // The answer's Content-Type wins over the entry's own type.
        {"dsc_CSV", link("/report.csv"), "document", "text/plain", "web", "text/csv", "quick_capture"},
        {"dsc_UNTYPED", link("/plain-report"), "document", "text/csv", "gemini", "text/csv", "ai_gen"},
        {"dsc_DATA", "data:image/png;base64," + encoding::base64_encode(testing::small_png(6, 4)), "image",
         std::nullopt, "chatgpt", "image/png", "ai_gen"},
    };
    for (const auto& c : cases) {
        auto d = entry(c.id, c.url);
        d.media_type = c.media_type;
        d.mime_type = c.mime;
        d.provider = c.provider;
        d.prompt_hint = "prompt of " + std::string(c.id);
        put(d);
        // A job is left waiting so the test can see that a successful save removes it.
        queue_job_for(c.id);
        {
            std::lock_guard lock(shell.mu);
            // Cleared so that the comparison below sees the events of this save alone.
            shell.events.clear();
        }

        const auto result = save(c.id);
        ASSERT_EQ(result.status, "ingested") << c.id;
        ASSERT_TRUE(result.asset_id) << c.id;
        EXPECT_EQ(result.discovered.ingested_asset_id, result.asset_id);
        EXPECT_EQ(result.discovered.fetch_status, "idle");
        const auto meta = sidecar_of(*result.asset_id);
        EXPECT_EQ(meta.mime_type, c.stored_mime) << c.id;
        EXPECT_EQ(meta.origin_type, c.origin) << c.id;
        EXPECT_EQ(meta.provider, c.provider) << c.id;
        const auto after = hub();
        EXPECT_EQ(after.find_discovered(c.id)->ingested_asset_id, result.asset_id) << c.id;
        EXPECT_TRUE(after.pending_fetches.empty()) << c.id;
        // The order counts: the asset is announced first, then the change in the inbox.
        EXPECT_EQ(events(), (std::vector<std::pair<std::string, json>>{{std::string(kSavedEvent), *result.asset_id},
                                                                      {std::string(kInboxEvent), c.id}}))
            << c.id;
    }

    // The same content found again is answered with the asset already stored.
    auto again = entry("dsc_AGAIN", link("/report.csv"));
    again.media_type = "document";
    put(again);
    // The optional id is copied out of the temporary state before that state is gone.
    const auto first = hub().find_discovered("dsc_CSV")->ingested_asset_id;
    EXPECT_EQ(save("dsc_AGAIN").asset_id, first);
}

TEST_F(DiscoveredSave, AFailedRoadLeavesTheEntryAndTheQueueAsTheyWere) {
    open_vault();
    server.on("/empty.png", LoopbackHttpServer::ok(""));
    server.start();
    // Covers failures at different stages. The first address has no comma and so no data part,
    // "data:text/plain," decodes to nothing, the private address is refused, and the last two
    // reach the server but bring a 404 or an empty body.
    const struct {
        std::string url;
        std::string failure;
        // Set where the message ends in further detail that the test leaves open.
        bool prefix_only;
    } cases[] = {
        {"data:image/png;base64", "无效的 data URL 资源", false},
        {"data:,abc", "解析 data URL 失败：", true},
        {"data:text/plain,", "Empty asset payload", false},
        // Letter case counts: this is no data address, so it goes to the download and its check.
        {"DATA:text/plain;base64,aGk=", "仅支持 http / https 资源下载", false},
        {"http://192.168.7.20/a.png", "已拦截私有/内网 IP 下载请求", false},
        {link("/missing.png"), "远程服务器返回 HTTP 404 Not Found", false},
        {link("/empty.png"), "远程资源内容为空", false},
    };
    // Numbers the entries and is also the expected queue length, since no failed save may remove a
    // job.
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "dsc_FAIL" + std::to_string(++n);
        put(entry(id, c.url));
        queue_job_for(id);
        const std::string failure = failure_of(id);
        if (c.prefix_only)
            EXPECT_TRUE(failure.starts_with(c.failure)) << c.url << ": " << failure;
        else
            EXPECT_EQ(failure, c.failure) << c.url;
        const auto after = hub();
        EXPECT_FALSE(after.find_discovered(id)->ingested_asset_id) << c.url;
        // The entry must not stay marked as fetching, so it remains as it was before the attempt.
        EXPECT_EQ(after.find_discovered(id)->fetch_status, "idle") << c.url;
        // Every entry's waiting job is still there, this one's included.
        ASSERT_EQ(after.pending_fetches.size(), static_cast<std::size_t>(n)) << c.url;
        // New jobs go to the end of the queue, so this entry's job is the last one.
        EXPECT_EQ(after.pending_fetches.back().discovered_id, id) << c.url;
    }
    EXPECT_TRUE(events().empty());
    auto db = open_db();
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM assets"), std::vector<std::string>{"0"});
}

TEST_F(DiscoveredSave, AnEntryDismissedDuringTheDownloadIsAnsweredFromItsCopy) {
    open_vault();
    server.on("/slow.png", LoopbackHttpServer::ok(testing::small_png(5, 5)));
    server.start();
    put(entry("dsc_GONE", link("/slow.png")));
    // The inbox is changed while the name is looked up: no lock may be held by then.
    auto resolve = env.network.resolve;
    // The old resolver is captured by value; calling env.network.resolve in here would call this
    // function again without end.
    env.network.resolve = [&, resolve](const std::string& host) {
        // This write happens inside the save, so it would block if the save still held the state's
        // lock during the lookup.
        state.write([](SharedCoreState& s) { s.extension_hub_state.dismiss_discovered("dsc_GONE"); });
        return resolve(host);
    };
    const auto result = save("dsc_GONE");
    // The dismissal does not stop the download; the asset is stored all the same.
    ASSERT_TRUE(result.asset_id);
    EXPECT_EQ(result.discovered.id, "dsc_GONE");
    EXPECT_EQ(result.discovered.ingested_asset_id, result.asset_id);
    // Marking the entry as saved must not put it back in the inbox.
    EXPECT_EQ(hub().find_discovered("dsc_GONE"), nullptr);
}

}  // namespace
}  // namespace brevonix::vault
