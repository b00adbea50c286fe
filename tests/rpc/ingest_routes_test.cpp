// Both ingest routes end to end over HTTP: what is stored, the discovered inbox marks, the
// events in their order, and the workbench notice of remix intents.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <thread>

#include "common/encoding.h"
#include "common/file_io.h"
#include "core/shared_state.h"
#include "rpc/ingest_routes.h"
#include "rpc_fixture.h"
#include "support/fake_shell.h"
#include "vault/layout.h"

namespace brevonix::rpc {
namespace {

using testing::Reply;
using Events = std::vector<std::pair<std::string, codec::json>>;

// Holds the shell in a base class of its own. Bases are built in the order they are listed and
// destroyed in reverse, so the shell exists before RpcTest receives its address and outlives
// RpcTest's teardown. As a plain member of CaptureIngest it would be built too late and destroyed
// too early.
struct CaptureShellFirst {
    testing::RecordingShell shell;
};

// Keep CaptureShellFirst ahead of RpcTest in this list, since the list sets the order of
// construction.
class CaptureIngest : protected CaptureShellFirst, public testing::RpcTest {
protected:
    // The vault is initialised in the body because vault_ belongs to RpcTest and is ready only
    // once that base is built.
    CaptureIngest() : RpcTest({}, &shell) { (void)vault::ensure_vault_initialized(vault_); }

    static std::pair<std::string, std::string> paired() {
        return {"Authorization", std::string("Bearer ") + testing::kExtToken};
    }
    Reply ingest_json(const codec::json& payload) {
        return request("POST", "/v1/assets/ingest", {paired(), {"Content-Type", "application/json"}}, payload.dump());
    }
    // The metadata travels in a header as Base64 of its JSON, which leaves the request body free
    // to be the asset's exact bytes.
    Reply ingest_raw(const codec::json& meta, const std::string& body) {
        return request("POST", "/v1/assets/ingest-raw",
                       {paired(), {"X-Vex-Meta", encoding::base64_encode(meta.dump())}}, body);
    }
    // Starts from the two members the tests here always send and lays extra over them; a key
    // present in both takes the value from extra.
    static codec::json meta(codec::json extra = codec::json::object()) {
        codec::json m = {{"provider", "web"}, {"origin_type", "quick_capture"}};
        m.update(extra);
        return m;
    }
    // Hands over the recorded events and leaves the list empty, so each call covers just what
    // happened since the previous one. The tests compare whole lists, so a call left out would
    // carry old events into the next comparison. The lock guards the list against a server thread
    // recording at the same time.
    Events take_events() {
        std::lock_guard lock(shell.mu);
        return std::exchange(shell.events, {});
    }
    // Follows the asset's row to its file, whose path is stored relative to the vault. A missing
    // row yields a marker text, so the caller's comparison fails with a readable value.
    std::string stored_bytes(const std::string& asset_id) {
        SQLite::Database db = open();
        SQLite::Statement st(db, "SELECT file_rel_path FROM assets WHERE id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) return "<no asset>";
        return read_file_bytes(vault_ / st.getColumn(0).getString());
    }
    // SQLiteCpp throws when the query finds no row, so an unknown id ends the test with an
    // exception and not with an empty status.
    std::string intent_status(const std::string& id) {
        SQLite::Database db = open();
        return db.execAndGet("SELECT status FROM remix_intents WHERE id = '" + id + "'").getString();
    }
    // A discovered resource in the inbox; its id.
    std::string discover(const std::string& url, std::optional<std::string> external_file_id = std::nullopt) {
        // The id comes from the list's size, dsc_1 for an empty list and then dsc_2, which stays
        // unique as long as no entry is removed. push_front copies the entry, so its id can still
        // be returned afterwards.
        return state_->write([&](SharedCoreState& s) {
            extension_hub::DiscoveredResource entry;
            entry.id = "dsc_" + std::to_string(s.extension_hub_state.discovered.size() + 1);
            entry.url = url;
            entry.provider = "web";
            entry.media_type = "image";
            entry.external_file_id = std::move(external_file_id);
            s.extension_hub_state.discovered.push_front(entry);
            return entry.id;
        });
    }
    // Three outcomes stay apart: no value for an entry not yet ingested, the asset's id for one
    // that was, and "<gone>" for an entry no longer in the inbox.
    std::optional<std::string> saved_as(const std::string& discovered_id) {
        return state_->read([&](const SharedCoreState& s) {
            const auto* entry = s.extension_hub_state.find_discovered(discovered_id);
            return entry ? entry->ingested_asset_id : std::optional<std::string>("<gone>");
        });
    }
};

TEST_F(CaptureIngest, RawBodyIsWhatIsStoredAndNoLinkIsFetched) {
    // The link names an address the desktop refuses to download from: a route that fetched it,
    // or that stored the payload's own text, would answer otherwise.
    const std::string link = "http://10.1.2.3/picture.png";
    struct Case {
        const char* what;
        codec::json meta;
        std::string body;
    };
    // The two bodies differ on purpose: equal bytes would make the second request a duplicate and
    // break the check on deduplicated below.
    const Case cases[] = {
        {"a link", meta({{"download_url", link}}), "first raw body"},
        {"a link and text", meta({{"download_url", link}, {"text_content", "payload text"}}), "second raw body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = ingest_raw(c.meta, c.body);
        ASSERT_EQ(r.status, 200u) << r.body;
        const auto result = codec::parse<models::IngestAssetResult>(r.body);
        EXPECT_FALSE(result.deduplicated);
        EXPECT_EQ(stored_bytes(result.asset_id), c.body);
        EXPECT_EQ(take_events(), (Events{{"vault://assets-updated", result.asset_id}}));
    }
    // The stored request bodies are gone once answered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Removal may come slightly after the reply reaches the client, so the folder is polled for up
    // to ten seconds before the final check.
    while (!std::filesystem::is_empty(vault::vault_working_folder(vault_)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::is_empty(vault::vault_working_folder(vault_)));
}

TEST_F(CaptureIngest, RawIngestMarksTheNamedDiscoveryAndKnownContentAnswersTheStoredAsset) {
    const std::string found = discover("https://site.example/a.png");
    Reply first = ingest_raw(meta({{"discovered_id", found}}), "discovered bytes");
    ASSERT_EQ(first.status, 200u) << first.body;
    const auto stored = codec::parse<models::IngestAssetResult>(first.body);
    // The inbox entry now points at the new asset. Both events carry the asset's id, the second
    // one too, although it announces a change to a discovery.
    EXPECT_EQ(saved_as(found), stored.asset_id);
    EXPECT_EQ(take_events(), (Events{{"vault://assets-updated", stored.asset_id},
                                     {"vault://discovered-updated", stored.asset_id}}));

    // Same bytes without a discovered_id: the reply names the first asset, and with no discovery
    // to mark only the assets event follows.
    Reply again = ingest_raw(meta(), "discovered bytes");
    ASSERT_EQ(again.status, 200u) << again.body;
    const auto repeated = codec::parse<models::IngestAssetResult>(again.body);
    EXPECT_TRUE(repeated.deduplicated);
    EXPECT_EQ(repeated.asset_id, stored.asset_id);
    EXPECT_EQ(take_events(), (Events{{"vault://assets-updated", stored.asset_id}}));
}

TEST_F(CaptureIngest, JsonRouteRefusalsInOrder) {
    const codec::json good = meta({{"text_content", "hello"}});
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        bool vault;
        unsigned status;
        std::string text;  // the start of the answer
    };
    // The rows follow the order of the checks. The first two send no token and still get 400 and
    // 422, so the body is parsed before the caller is identified. After that come the token, the
    // vault and the content, each row passing the earlier checks and failing the next.
    const Case cases[] = {
        {"malformed body, no credentials", {{"Content-Type", "application/json"}}, "{\"provider\":", true, 400,
         "Failed to parse the request body as JSON: "},
        {"no provider, no credentials", {{"Content-Type", "application/json"}}, R"({"origin_type":"x"})", true, 422,
         "Failed to deserialize the JSON body into the target type: "},
        {"no credentials", {{"Content-Type", "application/json"}}, good.dump(), true, 401, "Missing Bearer token"},
        {"no vault", {paired(), {"Content-Type", "application/json"}}, good.dump(), false, 412, kIngestNoVault},
        {"no content", {paired(), {"Content-Type", "application/json"}}, meta().dump(), true, 400,
         "One of text_content, file_base64, image_base64, or download_url is required"},
        {"bad base64", {paired(), {"Content-Type", "application/json"}}, meta({{"file_base64", "@@"}}).dump(), true,
         400, "Invalid base64 payload: "},
    };
    // Kept as a copy so that the rows after "no vault" can put the root back.
    const auto root = vault_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each row, since the state outlives a request and the missing vault would
        // otherwise answer the later rows.
        state_->write([&](SharedCoreState& s) {
            if (c.vault)
                s.vault_root = root;
            else
                s.vault_root.reset();
        });
        Reply r = request("POST", "/v1/assets/ingest", c.headers, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.body.starts_with(c.text)) << r.body;
        // A refused request must not announce anything to the desktop.
        EXPECT_TRUE(take_events().empty());
    }
}

TEST_F(CaptureIngest, AnUnknownDiscoveredIdStillMarksByAddressOrFileId) {
    const std::string by_url = discover("https://site.example/b.png");
    const std::string by_file = discover("https://site.example/c.png", "file-c");
    struct Case {
        const char* what;
        codec::json payload;
        std::string marked;
    };
    // Each row names an id that is not in the inbox and one other clue. The address has a space at
    // both ends and must still match the entry stored without them. The file id row gives no
    // address, so external_file_id alone has to find its entry.
    const Case cases[] = {
        {"address", meta({{"discovered_id", "dsc_unknown"},
                          {"download_url", " https://site.example/b.png "},
                          {"text_content", "content b"}}),
         by_url},
        {"file id", meta({{"discovered_id", "dsc_unknown"}, {"external_file_id", "file-c"}, {"text_content", "content c"}}),
         by_file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = ingest_json(c.payload);
        ASSERT_EQ(r.status, 200u) << r.body;
        const auto result = codec::parse<models::IngestAssetResult>(r.body);
        EXPECT_EQ(saved_as(c.marked), result.asset_id);
        EXPECT_EQ(take_events(), (Events{{"vault://assets-updated", result.asset_id},
                                         {"vault://discovered-updated", result.asset_id}}));
    }
}

TEST_F(CaptureIngest, IntentsTellTheirWorkbenchOnceAndOnlyNewAssetsFulfilThem) {
    {
        // The inner scope closes this connection before the requests start. All four rows have
        // expires_at 0, long past, yet int_launched is fulfilled below: ingesting does not turn an
        // intent away for its age. The last two differ in having a NULL and a blank session id.
        SQLite::Database db = open();
        db.exec("INSERT INTO remix_intents (id, target_provider, status, expires_at, created_at, workbench_session_id) "
                "VALUES ('int_launched', 'chatgpt', 'pending', 0, 0, 'wb_1'), "
                "('int_again', 'chatgpt', 'pending', 0, 0, 'wb_2'), "
                "('int_http', 'chatgpt', 'pending', 0, 0, NULL), "
                "('int_blank', 'chatgpt', 'pending', 0, 0, '  ')");
    }
    // Builds the expected notice, which ties the asset to its intent and to the workbench session
    // stored in that intent's row.
    auto returned = [](const std::string& asset, const std::string& intent, const std::string& session) {
        return std::pair<std::string, codec::json>(
            "vault://workbench-asset-returned",
            codec::json{{"asset_id", asset}, {"intent_id", intent}, {"workbench_session_id", session}});
    };

    // A new asset for a pending intent: the row turns fulfilled, and the general assets event
    // precedes the workbench notice.
    Reply made = ingest_json(meta({{"intent_id", "int_launched"}, {"text_content", "remix answer"}}));
    ASSERT_EQ(made.status, 200u) << made.body;
    const auto asset = codec::parse<models::IngestAssetResult>(made.body);
    EXPECT_FALSE(asset.deduplicated);
    EXPECT_EQ(intent_status("int_launched"), "fulfilled");
    EXPECT_EQ(take_events(), (Events{{"vault://assets-updated", asset.asset_id},
                                     returned(asset.asset_id, "int_launched", "wb_1")}));

    // Content already stored: the stored asset is announced, the intent is left pending.
    Reply known = ingest_raw(meta({{"intent_id", "int_again"}}), "remix answer");
    ASSERT_EQ(known.status, 200u) << known.body;
    const auto repeated = codec::parse<models::IngestAssetResult>(known.body);
    EXPECT_TRUE(repeated.deduplicated);
    EXPECT_EQ(repeated.asset_id, asset.asset_id);
    EXPECT_EQ(intent_status("int_again"), "pending");
    EXPECT_EQ(take_events(), (Events{{"vault://assets-updated", asset.asset_id},
                                     returned(asset.asset_id, "int_again", "wb_2")}));

    // Intents without a workbench record, and intents that do not exist, tell nobody.
    int n = 0;
    // The counter makes the texts "quiet 0", "quiet 1" and "quiet 2", so no request repeats stored
    // content. An intent id without a row does not fail the ingest either; the reply is still 200.
    for (const char* intent : {"int_http", "int_blank", "int_missing"}) {
        SCOPED_TRACE(intent);
        Reply r = ingest_json(meta({{"intent_id", intent}, {"text_content", "quiet " + std::to_string(n++)}}));
        ASSERT_EQ(r.status, 200u) << r.body;
        const auto result = codec::parse<models::IngestAssetResult>(r.body);
        EXPECT_EQ(take_events(), (Events{{"vault://assets-updated", result.asset_id}}));
    }
}

}  // namespace
}  // namespace brevonix::rpc
