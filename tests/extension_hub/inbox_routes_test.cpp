// The discovered inbox end to end: a paired extension reports resources and collects its
// fetches over real HTTP, the window reads and trims the inbox through the command table, and
// both sides announce their changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/command_table.h"
#include "common/ids.h"
#include "core/core_services.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "db/db_fixture.h"
#include "extension_hub/commands.h"
#include "rpc/rpc_router.h"
#include "support/fake_shell.h"
#include "support/http_client.h"

namespace brevonix::extension_hub {
namespace {

// Runs the discovered inbox from both of its sides over one shared state. The fixture binds a real
// HTTP server on loopback for the extension and a command dispatcher for the window; ext and
// report speak for the first, command for the second. Tests judge the answer, the state behind it
// and the events the recording shell collected. Some clear those events after their setup, so that
// the list compared at the end holds just the changes being tested.
constexpr const char* kInboxExtId = "inboxextension01";
// Prefix and 48 hex digits. The wrong tokens below have the same shape, so they are refused for
// not matching and not for their form.
constexpr const char* kInboxToken = "ft_tok_0123456789abcdef0123456789abcdef0123456789abcdef";

// The base class supplies the vault and the scratch folder, which are ready before the members
// here are built. The members then depend on each other in the order they are declared: the state
// before the core services, and those before the dispatcher.
class InboxRoutes : public testing::VaultTest {
protected:
    InboxRoutes() {
        register_extension_hub_commands(table, [](const SharedCoreState&) { return codec::ojson::object(); });
        // Port 0 lets the system pick a free one, so the number is known only after binding. It is
        // stored in the state before the server starts to answer.
        server = rpc::HttpServer::bind_loopback({0});
        port = server->port();
        state.write([&](SharedCoreState& s) { s.rpc_port = port; });
        const rpc::RpcContext ctx{&state, &shell, &shell};
        server->serve(rpc::build_rpc_router(ctx), rpc::rpc_body_limit, rpc::HandlerMode::kInline,
                      rpc::build_rpc_body_gate(ctx));
    }

    // Static, because it runs while the fixture's members are still being built. The extension is
    // paired from the start, so no test has to go through pairing.
    static SharedCoreState inbox_state(const std::filesystem::path& vault, const std::filesystem::path& config) {
        SharedCoreState s;
        s.vault_root = vault;
        s.config_dir = config;
        s.paired_extensions.push_back({kInboxExtId, "Chrome", kInboxToken, 1});
        return s;
    }

    // The extension's side: its own origin and token unless told otherwise.
    testing::HttpReply ext(const std::string& method, const std::string& target, const std::string& body = {},
                           const std::optional<std::string>& token = kInboxToken) {
        std::map<std::string, std::string> headers{{"Origin", std::string("chrome-extension://") + kInboxExtId}};
        if (method == "POST") headers["Content-Type"] = "application/json";
        // Without a token the header is left out altogether, which is a different refusal from a
        // wrong token.
        if (token) headers["Authorization"] = "Bearer " + *token;
        return testing::http_request(port, method, target, headers, body);
    }
    // For reports that must succeed. A failure is recorded with the body and yields a null value,
    // since a plain-text refusal could not be parsed as JSON.
    codec::json report(const codec::json& body) {
        auto r = ext("POST", "/v1/extension/discovered", body.dump());
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.status == 200 ? codec::json::parse(r.body) : codec::json();
    }
    codec::json command(std::string_view name, codec::json args = codec::json::object()) {
        auto out = dispatcher.call(name, std::move(args));
        EXPECT_TRUE(out.ok) << name << ": " << out.text;
        return out.ok ? codec::json::parse(out.text) : codec::json();
    }
    // Payloads of the inbox event alone, in the order sent; other events are passed over. The
    // shell's mutex is held while copying, since the server side adds events too.
    std::vector<codec::json> inbox_events() {
        std::lock_guard lock(shell.mu);
        std::vector<codec::json> out;
        for (const auto& [event, payload] : shell.events)
            if (event == "vault://discovered-updated") out.push_back(payload);
        return out;
    }
    std::vector<std::string> inbox_ids() {
        return state.read([](const SharedCoreState& s) {
            std::vector<std::string> out;
            for (const auto& d : s.extension_hub_state.discovered) out.push_back(d.id);
            return out;
        });
    }
    std::size_t queued() {
        return state.read([](const SharedCoreState& s) { return s.extension_hub_state.pending_fetches.size(); });
    }
    // Puts a job straight into the queue with a creation time of the test's choosing. No event is
    // sent and no discovered entry is needed.
    void queue_fetch(const std::string& discovered_id, std::int64_t created_at) {
        PendingBrowserFetch job;
        job.fetch_id = "bf_" + discovered_id;
        job.discovered_id = discovered_id;
        job.url = "https://h.example/" + discovered_id;
        job.provider = "gen";
        job.media_type = "image";
        job.title = discovered_id;
        job.extra_tags = {"t1"};
        job.created_at = created_at;
        state.write([&](SharedCoreState& s) { s.extension_hub_state.enqueue_pending_fetch(std::move(job)); });
    }

    app::Runtime runtime{1, 1};
    testing::RecordingShell shell;
    testing::RecordingDesktop desktop;
    SharedState state{inbox_state(vault_, tmp_ / "config")};
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::Dispatcher dispatcher{table, core, runtime};
    // Declared after the state and the shell that its router points to, so it is destroyed before
    // them.
    std::unique_ptr<rpc::HttpServer> server;
    std::uint16_t port = 0;
};

TEST_F(InboxRoutes, AReportKeepsItsFirstThirtyItemsAndSkipsUnusableUrls) {
    const std::string prefix = "https://h.example/";
    codec::json items = codec::json::array();
    // The prefix length is taken off, so the whole url comes to 4097 bytes, and the next one to
    // 4096.
    items.push_back({{"url", prefix + std::string(4097 - prefix.size(), 'x')}});  // one byte too long
    items.push_back({{"url", prefix + std::string(4096 - prefix.size(), 'y')}});  // exactly at the limit
    items.push_back({{"url", "   "}});
    // Twenty-eight more, numbered by their position in the list, which makes 31 items in all.
    for (int i = 3; i < 31; ++i) items.push_back({{"url", prefix + std::to_string(i) + ".png"}});
    ASSERT_EQ(items.size(), 31u);

    auto answer = report({{"items", items}});
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["count"], 28);  // 30 looked at, two unusable
    ASSERT_EQ(answer["items"].size(), 28u);
    // The skipped items leave no gaps: the answer starts with the second item sent and ends with
    // 29.png, the thirtieth.
    EXPECT_EQ(answer["items"][0]["url"].get<std::string>().size(), 4096u);
    EXPECT_EQ(answer["items"][27]["url"], prefix + "29.png");
    EXPECT_EQ(inbox_ids().size(), 28u);
    const auto urls = state.read([](const SharedCoreState& s) {
        std::vector<std::string> out;
        for (const auto& d : s.extension_hub_state.discovered) out.push_back(d.url);
        return out;
    });
    EXPECT_EQ(std::count(urls.begin(), urls.end(), prefix + "30.png"), 0);  // the 31st item
    // One event for the whole report, carrying the count. The braces make a list with the single
    // element 28.
    EXPECT_EQ(inbox_events(), std::vector<codec::json>{28});

    // The answer's entries: every key, in order, absent values as null.
    const std::string first = answer["items"][27].dump();
    auto& e = answer["items"][27];
    // Counts the null members too, so a key left out for want of a value would show here.
    EXPECT_EQ(e.size(), 21u) << first;
    EXPECT_TRUE(e["ingested_asset_id"].is_null());
    EXPECT_EQ(e["fetch_status"], "idle");
}

TEST_F(InboxRoutes, SameUrlTwiceIsOneEntryAtTheFront) {
    auto answer = report({{"items",
                           {{{"url", "https://h.example/a.png"}, {"title", "one"}},
                            {{"url", "https://h.example/b.png"}},
                            {{"url", " https://h.example/a.png "}, {"title", "two"}}}}});
    EXPECT_EQ(answer["count"], 3);  // a refreshed entry counts again
    // The third url equals the first once its blanks are trimmed, so it refreshes that entry and
    // keeps its id.
    EXPECT_EQ(answer["items"][0]["id"], answer["items"][2]["id"]);
    EXPECT_EQ(answer["items"][2]["title"], "two");
    // After the first two items "b" leads, as the newest. The refresh then moves "a" back to the
    // front.
    EXPECT_EQ(inbox_ids(), (std::vector<std::string>{answer["items"][0]["id"], answer["items"][1]["id"]}));
    auto listed = command("cmd_list_discovered_resources");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["title"], "two");
}

TEST_F(InboxRoutes, BodyShapes) {
    // An object with items is a batch, whatever else it has.
    auto batch = report({{"items", codec::json::array()}, {"url", "https://h.example/ignored.png"}});
    // The url beside the empty list is not stored: an empty batch is still a batch.
    EXPECT_EQ(batch, (codec::json{{"count", 0}, {"items", codec::json::array()}, {"ok", true}}));
    EXPECT_TRUE(inbox_events().empty()) << "an empty report announces nothing";

    // Items that are not a list of items: read as one resource.
    auto single = report({{"items", 5}, {"url", "https://h.example/one.png"}});
    EXPECT_EQ(single["count"], 1);
    EXPECT_EQ(single["items"][0]["url"], "https://h.example/one.png");
    auto bad_item = report({{"items", {{{"url", "https://h.example/n.png"}, {"width", -1}}}},
                            {"url", "https://h.example/whole.png"}});
    // The negative width makes the item list unreadable as a whole, so the body is read again as a
    // single resource and its own url is taken. Nothing is kept of the item.
    EXPECT_EQ(bad_item["items"][0]["url"], "https://h.example/whole.png");

    // None of these fits either form: unusable items with no url to fall back on, twice; a
    // repeated key; and an array with nothing in it.
    for (const std::string body : {R"({"items":5})", R"({"items":[{"url":"https://h/a","width":-1}]})",
                                   R"({"url":"https://h/a","url":"https://h/b"})", R"([])"}) {
        auto r = ext("POST", "/v1/extension/discovered", body);
        EXPECT_EQ(r.status, 422u) << body;
        EXPECT_NE(r.body.find("did not match any variant"), std::string::npos) << body << ": " << r.body;
    }
    // Just the two single resources from above; the refused bodies left nothing.
    EXPECT_EQ(inbox_ids().size(), 2u);
}

// Both requests carry the paired extension's origin, so the origin alone does not let a report in.
// An unknown token and a missing one get different messages, and neither leaves an entry or an
// event.
TEST_F(InboxRoutes, OnlyAPairedExtensionReports) {
    auto unpaired = ext("POST", "/v1/extension/discovered", R"({"url":"https://h.example/a.png"})",
                        std::string("ft_tok_") + std::string(48, '9'));
    EXPECT_EQ(unpaired.status, 401u);
    EXPECT_EQ(unpaired.body, "Extension is not paired or token was revoked");
    auto no_token = ext("POST", "/v1/extension/discovered", R"({"url":"https://h.example/a.png"})", std::nullopt);
    EXPECT_EQ(no_token.status, 401u);
    EXPECT_EQ(no_token.body, "Missing Bearer token");
    EXPECT_TRUE(inbox_ids().empty());
    EXPECT_TRUE(inbox_events().empty());
}

TEST_F(InboxRoutes, ResourcesTheVaultHoldsAreLinkedToTheirAsset) {
    {
        // The inner block closes this connection before the server looks into the vault.
        auto db = open();
        testing::insert_asset(db, testing::AssetRow{.id = "ast_known", .provider = "gen"});
        db.exec("UPDATE assets SET external_file_id = 'file-9' WHERE id = 'ast_known'");
    }
    auto answer = report({{"items",
                           {{{"url", "https://h.example/a"}, {"provider", " GEN "}, {"external_file_id", " file-9 "}},
                            {{"url", "https://h.example/b"}, {"provider", "other"}, {"external_file_id", "file-9"}},
                            {{"url", "https://h.example/c"}, {"provider", "gen"}, {"external_file_id", "nope"}},
                            {{"url", "https://h.example/d"}}}}});
    ASSERT_EQ(answer["items"].size(), 4u);
    // Provider and external id are compared after trimming, and the provider in lower case, so "
    // GEN " finds the asset stored under "gen".
    EXPECT_EQ(answer["items"][0]["ingested_asset_id"], "ast_known");
    EXPECT_EQ(answer["items"][0]["provider"], "gen");
    // Both parts have to match: one item differs in the provider, one in the external id, and the
    // last has neither.
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(answer["items"][i]["ingested_asset_id"].is_null()) << i;

    // Without a vault the report is still recorded, unlinked.
    state.write([](SharedCoreState& s) { s.vault_root.reset(); });
    auto unlinked =
        report({{"url", "https://h.example/e"}, {"provider", "gen"}, {"external_file_id", "file-9"}});
    // Provider and external id are those of the known asset, so only the missing vault can explain
    // the empty link.
    EXPECT_TRUE(unlinked["items"][0]["ingested_asset_id"].is_null());
    // A vault whose index cannot be opened links nothing either.
    const auto broken_vault = tmp_ / "broken-vault";
    std::filesystem::create_directories(broken_vault);
    std::filesystem::create_directories(db::db_file_path(broken_vault));  // a folder where the index belongs
    // Proves that the setup really stops the index from opening; otherwise the check below could
    // pass for another reason.
    EXPECT_THROW(db::open_vault_db(broken_vault), std::exception);
    state.write([&](SharedCoreState& s) { s.vault_root = broken_vault; });
    auto broken = report({{"url", "https://h.example/f"}, {"provider", "gen"}, {"external_file_id", "file-9"}});
    // A lookup that fails does not fail the report: the entry is recorded all the same.
    EXPECT_EQ(broken["count"], 1);
    EXPECT_TRUE(broken["items"][0]["ingested_asset_id"].is_null());
}

TEST_F(InboxRoutes, PendingFetchesAreHandedOutOnceAndOnlyToThePairedExtension) {
    const std::int64_t now = vault::now_ms();
    // Created 360,001 ms back, a minute beyond what is needed to be past its life, so the time the
    // test takes does not matter.
    queue_fetch("dsc_stale", now - 300'001 - 60'000);
    queue_fetch("dsc_fresh", now);

    // First no token at all, then a well-formed one that belongs to nobody.
    for (const auto& token : {std::optional<std::string>(), std::optional<std::string>("ft_tok_" + std::string(48, '0'))}) {
        auto refused = ext("GET", "/v1/extension/pending-fetches", {}, token);
        EXPECT_EQ(refused.status, 401u);
    }
    EXPECT_EQ(queued(), 2u) << "a refused poll leaves the queue as it was";

    auto first = ext("GET", "/v1/extension/pending-fetches");
    ASSERT_EQ(first.status, 200u) << first.body;
    auto answer = codec::json::parse(first.body);
    ASSERT_EQ(answer["tasks"].size(), 1u);
    EXPECT_EQ(answer["tasks"][0]["discovered_id"], "dsc_fresh");
    EXPECT_EQ(answer["tasks"][0]["extra_tags"], (codec::json{"t1"}));
    EXPECT_TRUE(answer["tasks"][0]["project_id"].is_null());
    // Keys of the answer and of every job in ascending order, all fifteen always there.
    EXPECT_TRUE(first.body.starts_with(R"({"ok":true,"tasks":[{"created_at":)")) << first.body;
    // Cuts the one job out of the answer as text. The last closing bracket is the end of the task
    // list; an earlier one closes extra_tags, so the search runs from the back. This works only
    // while the answer holds a single job.
    const std::string job = first.body.substr(first.body.find("[{") + 1);
    std::vector<std::string> keys;
    // Parsed as ojson, which keeps the keys in the order they were written. The plain json type
    // sorts them itself, and the order check would then prove nothing.
    const auto job_object = codec::ojson::parse(job.substr(0, job.rfind("]")));
    for (const auto& [k, v] : job_object.items()) keys.push_back(k);
    EXPECT_EQ(keys.size(), 15u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << job;
    EXPECT_EQ(queued(), 0u);

    // The stale job does not turn up later either: the first accepted poll emptied the queue.
    EXPECT_EQ(ext("GET", "/v1/extension/pending-fetches").body, R"({"ok":true,"tasks":[]})");
    EXPECT_TRUE(inbox_events().empty()) << "polling announces nothing";
}

TEST_F(InboxRoutes, AFailedFetchIsMarkedAndAnnounced) {
    auto answer = report({{"url", "https://h.example/locked.png"}, {"requires_browser_fetch", true}});
    const std::string id = answer["items"][0]["id"];
    // Drops the event of the report itself, so that the list below starts with the first failure.
    shell.events.clear();
    // Reads the entry afresh on each call and copies both values out before the read ends. The
    // entry has to exist, since the pointer is used unchecked.
    auto status_of = [&] {
        return state.read([&](const SharedCoreState& s) {
            const auto* d = s.extension_hub_state.find_discovered(id);
            return std::pair(d->fetch_status, d->fetch_error);
        });
    };

    auto refused = ext("POST", "/v1/extension/fetch-failed", codec::json{{"discovered_id", id}, {"error", "x"}}.dump(),
                       "ft_tok_" + std::string(48, '1'));
    EXPECT_EQ(refused.status, 401u);
    // The refused call changed nothing; its missing event is checked further down.
    EXPECT_EQ(status_of().first, "idle");

    const std::string error = "  HTTP 403 \n(signed address expired) ";
    auto failed = ext("POST", "/v1/extension/fetch-failed", codec::json{{"discovered_id", id}, {"error", error}}.dump());
    EXPECT_EQ(failed.status, 200u);
    EXPECT_EQ(failed.body, R"({"ok":true})");
    // The message is stored exactly as sent, with its outer blanks and the line break.
    EXPECT_EQ(status_of(), std::pair(std::optional<std::string>("failed"), std::optional<std::string>(error)));

    // The two members may come as an array, in order.
    ASSERT_EQ(ext("POST", "/v1/extension/fetch-failed", codec::json{id, "second try"}.dump()).status, 200u);
    EXPECT_EQ(status_of().second, "second try");
    // An id no entry has still answers and announces.
    EXPECT_EQ(ext("POST", "/v1/extension/fetch-failed", R"({"discovered_id":"dsc_gone","error":"e"})").status, 200u);
    // One event for each accepted call, carrying the id that was sent, even when no entry has it.
    // The refused call sent none.
    EXPECT_EQ(inbox_events(), (std::vector<codec::json>{id, id, "dsc_gone"}));

    auto no_error = ext("POST", "/v1/extension/fetch-failed", codec::json{{"discovered_id", id}}.dump());
    EXPECT_EQ(no_error.status, 422u);
    EXPECT_NE(no_error.body.find("missing field `error`"), std::string::npos) << no_error.body;
    // The array form takes exactly two members, so a third one is refused and not ignored.
    auto three = ext("POST", "/v1/extension/fetch-failed", codec::json{id, "e", "extra"}.dump());
    EXPECT_EQ(three.status, 422u);
    // Neither refused body touched the stored error.
    EXPECT_EQ(status_of().second, "second try");
}

TEST_F(InboxRoutes, CommandsListDismissAndClear) {
    auto answer = report({{"items",
                           {{{"url", "https://h.example/1.png"}},
                            {{"url", "https://h.example/2.png"}},
                            {{"url", "https://h.example/3.png"}}}}});
    const std::string id1 = answer["items"][0]["id"], id2 = answer["items"][1]["id"], id3 = answer["items"][2]["id"];
    // Marked in the state directly, which links the entry without sending an event.
    state.write([&](SharedCoreState& s) { s.extension_hub_state.mark_discovered_ingested(id2, "ast_saved"); });
    // Jobs for the two unsaved entries, so that dismissing one and clearing the other can each be
    // seen to take its job away.
    queue_fetch(id1, vault::now_ms());
    queue_fetch(id3, vault::now_ms());
    shell.events.clear();

    auto listed = command("cmd_list_discovered_resources");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]["id"], id3);  // the newest first
    EXPECT_EQ(listed[1]["ingested_asset_id"], "ast_saved");
    EXPECT_TRUE(inbox_events().empty());

    auto unchanged = command("cmd_dismiss_discovered_resource", {{"discoveredId", "dsc_nothing"}});
    // An unknown id is no error: the full list comes back unchanged, though the event is sent all
    // the same.
    EXPECT_EQ(unchanged, listed);
    auto dismissed = command("cmd_dismiss_discovered_resource", {{"discoveredId", id3}});
    ASSERT_EQ(dismissed.size(), 2u);
    EXPECT_EQ(dismissed[0]["id"], id2);
    EXPECT_EQ(queued(), 1u) << "the dismissed resource's fetch goes with it";
    // The id is required; this call fails and adds nothing to the events compared below.
    EXPECT_FALSE(dispatcher.call("cmd_dismiss_discovered_resource", codec::json::object()).ok);

    // Called without the argument, which acts like includeIngested set to false, as the repeated
    // call shows.
    auto kept = command("cmd_clear_discovered_resources");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["id"], id2);  // saved entries stay
    // The first resource's job went together with its entry.
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(command("cmd_clear_discovered_resources", {{"includeIngested", false}}), kept);
    EXPECT_EQ(command("cmd_clear_discovered_resources", {{"includeIngested", true}}), codec::json::array());
    // Dismissals carry the id and clearings a fixed word. The second clearing removed nothing and
    // is announced just the same.
    EXPECT_EQ(inbox_events(), (std::vector<codec::json>{"dsc_nothing", id3, "cleared", "cleared", "cleared"}));

    // A cleared resource reported again is a new entry.
    auto again = report({{"url", "https://h.example/2.png"}});
    // Clearing forgets the old id and the link to the saved asset; the same url does not bring
    // them back.
    EXPECT_NE(again["items"][0]["id"], id2);
    EXPECT_TRUE(again["items"][0]["ingested_asset_id"].is_null());
}

}  // namespace
}  // namespace brevonix::extension_hub
