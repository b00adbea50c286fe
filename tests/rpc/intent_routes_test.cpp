// The remix intent routes over a real connection: what a create accepts and stores, and what a
// read hands back of the intent's files.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "common/encoding.h"
#include "common/ids.h"
#include "rpc/intent_routes.h"
#include "rpc/rpc_fixture.h"

namespace brevonix::rpc {
namespace {

using nlohmann::json;

// Gives each test a vault with three assets, each with a row and a file, plus direct database
// access for checking what the routes wrote.
class IntentRoutes : public testing::RpcTest {
protected:
    // All three files are called photo.png and differ only in their folder, which lets the read
    // test check how equal names are kept apart.
    IntentRoutes() {
        auto db = open();
        for (const char* id : {"ast_1", "ast_2", "ast_3"}) add_asset(db, id, std::string("assets/") + id + "/photo.png");
    }

    // With with_file false the row exists but its file is not written, the state the read route
    // has to cope with.
    void add_asset(SQLite::Database& db, const std::string& id, const std::string& rel, bool with_file = true) {
        testing::AssetRow row;
        row.id = id;
        row.file_rel_path = rel;
        testing::insert_asset(db, row);
        if (with_file) write(rel, "bytes of " + id);
    }
    void write(const std::string& rel, const std::string& bytes) {
        std::filesystem::create_directories((vault_ / rel).parent_path());
        testing::write_file(vault_ / rel, bytes);
    }

    // Reads need just the token; a create also declares its JSON body.
    static std::vector<std::pair<std::string, std::string>> ext_headers(bool json_body = false) {
        std::vector<std::pair<std::string, std::string>> h{{"Authorization", std::string("Bearer ") + testing::kExtToken}};
        if (json_body) h.emplace_back("Content-Type", "application/json");
        return h;
    }
    testing::Reply create(const json& body) { return request("POST", "/v1/intents/create", ext_headers(true), body.dump()); }
    testing::Reply read(const std::string& id) { return get("/v1/intents/" + id, ext_headers()); }

    std::int64_t intent_count() { return open().execAndGet("SELECT COUNT(*) FROM remix_intents").getInt64(); }

    // The optional fields keep a NULL column distinct from an empty text. lifetime is expires_at
    // minus created_at, so it can be compared exactly without knowing when the row was written.
    struct Row {
        std::string provider;
        std::optional<std::string> primary;
        std::string refs;
        std::optional<std::string> prompt;
        std::string status;
        std::int64_t lifetime;
    };
    // Uses EXPECT_TRUE because gtest's ASSERT macros need a function returning void. With no
    // matching row the column reads that follow throw, which also ends the test.
    Row stored(const std::string& id) {
        auto db = open();
        SQLite::Statement q(db, "SELECT target_provider, primary_asset_id, ref_asset_ids_json, draft_prompt, status, "
                                "expires_at - created_at FROM remix_intents WHERE id = ?1");
        q.bind(1, id);
        EXPECT_TRUE(q.executeStep()) << id;
        auto opt = [&](int i) { return q.isColumnNull(i) ? std::nullopt : std::optional(q.getColumn(i).getString()); };
        return {q.getColumn(0).getString(), opt(1), q.getColumn(2).getString(), opt(3), q.getColumn(4).getString(),
                q.getColumn(5).getInt64()};
    }
};

TEST_F(IntentRoutes, CreateTrimsAndDeduplicatesAndStoresOnePendingRow) {
    // The references shrink to ast_3 and ast_2: " ast_3" is trimmed and kept, the empty and blank
    // entries go, ast_1 is already the primary, ast_missing has no row, and "ast_3 " repeats the
    // first once trimmed. The survivors keep the order they were sent in.
    auto r = create({{"primary_asset_id", "  ast_1 "},
                     {"ref_asset_ids", {" ast_3", "", "ast_1", "ast_missing", "ast_3 ", "  ", "ast_2"}},
                     {"target_provider", " claude "},
                     {"draft_prompt", "  keep the fog  "}});
    ASSERT_EQ(r.status, 200u) << r.body;
    auto body = json::parse(r.body);
    const std::string id = body["intent_id"];
    EXPECT_TRUE(id.starts_with("int_")) << id;
    EXPECT_EQ(body["primary_asset_id"], "ast_1");
    EXPECT_EQ(body["ref_asset_ids"], json({"ast_3", "ast_2"}));
    // Members go out in the record's order.
    EXPECT_LT(r.body.find("\"intent_id\""), r.body.find("\"primary_asset_id\""));
    // Compared as text because a parsed nlohmann::json object sorts its members by key and loses
    // the order they were sent in.
    EXPECT_LT(r.body.find("\"primary_asset_id\""), r.body.find("\"ref_asset_ids\""));

    Row row = stored(id);
    // Only the ids are trimmed: the provider and the prompt are stored with their spaces as sent.
    EXPECT_EQ(row.provider, " claude ");
    EXPECT_EQ(row.primary, "ast_1");
    EXPECT_EQ(row.refs, R"(["ast_3","ast_2"])");
    EXPECT_EQ(row.prompt, "  keep the fog  ");
    EXPECT_EQ(row.status, "pending");
    EXPECT_EQ(row.lifetime, kHttpIntentLifetimeMs);
}

TEST_F(IntentRoutes, CreateDefaultsTheProviderAndAcceptsReferencesAlone) {
    struct Case {
        const char* name;
        json body;
        std::optional<std::string> primary;
        const char* provider;
    };
    // A provider of spaces and tabs counts as absent and becomes chatgpt. In the last row the
    // unknown primary is dropped without failing the request, and the valid reference is not
    // promoted in its place: primary stays null.
    const Case cases[] = {
        {"no provider", {{"primary_asset_id", "ast_2"}}, "ast_2", "chatgpt"},
        {"blank provider", {{"primary_asset_id", "ast_2"}, {"target_provider", " \t "}}, "ast_2", "chatgpt"},
        {"references only", {{"ref_asset_ids", {"ast_2"}}, {"target_provider", "kimi"}}, std::nullopt, "kimi"},
        {"unknown primary, known reference", {{"primary_asset_id", "ast_9"}, {"ref_asset_ids", {"ast_2"}}}, std::nullopt,
         "chatgpt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = create(c.body);
        ASSERT_EQ(r.status, 200u) << r.body;
        auto body = json::parse(r.body);
        // The reply must carry null exactly when no primary is expected; the stored row is
        // compared separately below.
        EXPECT_EQ(body["primary_asset_id"].is_null(), !c.primary);
        Row row = stored(body["intent_id"]);
        EXPECT_EQ(row.primary, c.primary);
        EXPECT_EQ(row.provider, c.provider);
        EXPECT_EQ(row.prompt, std::nullopt);
    }
}

TEST_F(IntentRoutes, CreateRefusalsWriteNothing) {
    struct Case {
        const char* name;
        std::function<testing::Reply()> send;
        unsigned status;
        std::string text;
    };
    // Each case sends its own request, since the last one has to go out without the token that
    // create() adds. An empty text means that only the status is checked.
    const Case cases[] = {
        {"only unknown ids",
         [&] { return create({{"primary_asset_id", "ast_x"}, {"ref_asset_ids", {"ast_y", " ", "ast_z"}}}); }, 400,
         kNoValidIntentAsset},
        {"nothing named", [&] { return create(json::object()); }, 400, kNoValidIntentAsset},
        {"reference of the wrong type", [&] { return create({{"ref_asset_ids", {"ast_1", 7}}}); }, 422, ""},
        {"no bearer token",
         [&] {
             return request("POST", "/v1/intents/create", {{"Content-Type", "application/json"}},
                            R"({"primary_asset_id":"ast_1"})");
         },
         401, "Missing Bearer token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = c.send();
        EXPECT_EQ(r.status, c.status) << r.body;
        if (!c.text.empty()) {
            EXPECT_EQ(r.body, c.text);
        }
    }
    // One count after all the cases is enough, as the fixture creates no intents and each case
    // must leave the table empty.
    EXPECT_EQ(intent_count(), 0);
}

TEST_F(IntentRoutes, ReadReturnsTheFilesPrimaryFirstInBase64) {
    // The explicit length, three escaped bytes and eight characters, is needed because the data
    // starts with a zero byte. Without it the string would end there and be empty.
    write("assets/ast_2/photo.png", std::string("\x00\xff\x10 binary\n", 11));
    // Longer than two read slices and not a multiple of three: the padding comes only at its end.
    std::string large(2 * 3 * 65536 + 5, '\0');
    // Neighbouring bytes differ, so data shifted by one position shows up. For i = 1, 7919 >> 3 is
    // 989, whose low eight bits are 221.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7919) >> 3);
    write("assets/ast_3/photo.png", large);
    const std::string id =
        json::parse(create({{"primary_asset_id", "ast_1"}, {"ref_asset_ids", {"ast_2", "ast_3"}}, {"draft_prompt", "fog"}})
                        .body)["intent_id"];
    auto r = read(id);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.header("content-type"), "application/json");
    auto body = json::parse(r.body);
    EXPECT_EQ(body["intent_id"], id);
    EXPECT_EQ(body["target_provider"], "chatgpt");
    EXPECT_EQ(body["draft_prompt"], "fog");
    ASSERT_EQ(body["files"].size(), 3u);
    const char* ids[] = {"ast_1", "ast_2", "ast_3"};
    // The files must follow the order given at creation: the primary, then the references as
    // listed.
    for (int i = 0; i < 3; ++i) {
        const auto& f = body["files"][i];
        EXPECT_EQ(f["asset_id"], ids[i]);
        EXPECT_EQ(f["role"], i == 0 ? "primary" : "reference");
        // Same stored name for every asset; the id keeps the names apart.
        EXPECT_EQ(f["file_name"], std::string(ids[i]) + "_photo.png");
        EXPECT_EQ(f["mime_type"], "image/png");
        // Decoding has to give back the bytes on disk, zero bytes and the large file included.
        EXPECT_EQ(encoding::base64_decode(f["data_base64"].get<std::string>()),
                  testing::read_file(vault_ / "assets" / ids[i] / "photo.png"));
    }
    // Searches for each name from where the previous one was found, so a member out of order is
    // not found and fails. The closing quote and colon in the pattern keep a value with the same
    // text from matching. The names after "files" are met in its first entry.
    auto members = [&](const std::string& text, std::vector<std::string> names) {
        std::size_t at = 0;
        for (const auto& n : names) {
            auto next = text.find("\"" + n + "\":", at);
            ASSERT_NE(next, std::string::npos) << n;
            at = next;
        }
    };
    members(r.body, {"intent_id", "target_provider", "draft_prompt", "files", "asset_id", "role", "file_name",
                     "mime_type", "data_base64"});
}

TEST_F(IntentRoutes, ReadLeavesOutAssetsWhoseFileOrRowIsMissingOrOutsideTheVault) {
    {
        auto db = open();
        testing::write_file(tmp_ / "outside.png", "not the vault's");
        // This path climbs out of the vault, while the next one stays inside it but has no file:
        // two separate reasons to be left out.
        add_asset(db, "ast_escape", "../outside.png", false);
        add_asset(db, "ast_gone", "assets/ast_gone/photo.png", false);
    }
    // Created before the removals below, while ast_1 still has its file and ast_2 its row.
    const std::string id = json::parse(
        create({{"primary_asset_id", "ast_1"}, {"ref_asset_ids", {"ast_escape", "ast_gone", "ast_2"}}}).body)["intent_id"];
    std::filesystem::remove(vault_ / "assets/ast_1/photo.png");
    open().exec("DELETE FROM assets WHERE id = 'ast_2'");

    auto r = read(id);
    ASSERT_EQ(r.status, 200u) << r.body;
    auto files = json::parse(r.body)["files"];
    // Losing all its files does not make the intent an error: the reply is 200 with an empty list.
    EXPECT_TRUE(files.empty()) << files.dump();

    // Files are looked up at each read, so the primary returns as soon as its file does. ast_2
    // stays out because its row is gone.
    write("assets/ast_1/photo.png", "back again");
    files = json::parse(read(id).body)["files"];
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["role"], "primary");
}

TEST_F(IntentRoutes, ReadKeepsTheInlineFilesWithinTheBudget) {
    write("assets/ast_1/photo.png", std::string(400, 'a'));
    write("assets/ast_2/photo.png", std::string(700, 'b'));
    write("assets/ast_3/photo.png", std::string(300, 'c'));
    const std::string id = json::parse(
        create({{"primary_asset_id", "ast_1"}, {"ref_asset_ids", {"ast_2", "ast_3"}}}).body)["intent_id"];
    // Files go out in their order while the bytes sent so far and theirs stay within the budget.
    const std::pair<std::uint64_t, std::vector<std::string>> cases[] = {
        {1400, {"ast_1", "ast_2", "ast_3"}},
        {1000, {"ast_1", "ast_3"}},
        {699, {"ast_1"}},
        {399, {"ast_3"}},
        {299, {}},
    };
    // Calls the function directly to choose the budget. With 1000, ast_1 takes 400, ast_2 would
    // make 1100 and is skipped, and ast_3 brings the sum to 700. With 699 that same sum is one
    // byte too many. With 399 only ast_3, at 300, fits. A skipped file uses up nothing and does
    // not stop the later ones.
    for (const auto& [budget, expected] : cases) {
        SCOPED_TRACE(budget);
        auto body = json::parse(read_intent_payload(vault_, id, vault::now_ms(), budget));
        std::vector<std::string> ids;
        for (const auto& f : body["files"]) {
            ids.push_back(f["asset_id"]);
            // The sizes compared are those of the decoded data, the same measure the budget uses,
            // not the longer Base64 text.
            EXPECT_EQ(encoding::base64_decode(f["data_base64"].get<std::string>()).size(),
                      testing::read_file(vault_ / "assets" / ids.back() / "photo.png").size());
        }
        EXPECT_EQ(ids, expected);
    }
}

TEST_F(IntentRoutes, ReadEndsAtExpiryWhateverTheStatus) {
    const std::string id = json::parse(create({{"primary_asset_id", "ast_1"}}).body)["intent_id"];
    // Marks the intent fulfilled first, so the reads below show that this status alone does not
    // end access.
    open().exec("UPDATE remix_intents SET status = 'fulfilled'");
    const std::int64_t expires = open().execAndGet("SELECT expires_at FROM remix_intents").getInt64();
    EXPECT_NO_THROW(read_intent_payload(vault_, id, expires - 1));
    // The end is exclusive: one millisecond before expires the intent is served, at expires itself
    // it is gone.
    for (std::int64_t now : {expires, expires + 1}) {
        try {
            read_intent_payload(vault_, id, now);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "served at " << now;
        } catch (const IntentStepError& e) {
            EXPECT_STREQ(e.what(), kIntentGone);
        }
    }
    EXPECT_EQ(read(id).status, 200u);
    // A lifetime of zero makes the intent expired for the route, which goes by the current time.
    open().exec("UPDATE remix_intents SET expires_at = created_at");
    auto r = read(id);
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(r.body, kIntentGone);
    // Deleting the primary asset takes its intents with it.
    open().exec("UPDATE remix_intents SET expires_at = expires_at + 3600000");
    // The line above moved the expiry an hour past creation, so the refusal that follows comes
    // from the deletion and not from the clock.
    open().exec("DELETE FROM assets WHERE id = 'ast_1'");
    EXPECT_EQ(read(id).body, kIntentGone);
}

TEST_F(IntentRoutes, ReadRefusalsComeInTheirOrder) {
    const std::string id = json::parse(create({{"primary_asset_id", "ast_1"}}).body)["intent_id"];
    struct Case {
        const char* name;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        unsigned status;
        std::string text;
    };
    // The id's form is checked before the token: the first row has neither right and gets 400. The
    // encoded slash is refused as part of the id and does not lead to another path. The token then
    // comes before the lookup, so a caller without one gets 401 even for an intent that exists.
    const Case cases[] = {
        {"dot in the id, no token", "/v1/intents/int.x", {}, 400, "Invalid identifier"},
        {"81 characters", "/v1/intents/" + std::string(81, 'a'), ext_headers(), 400, "Invalid identifier"},
        {"encoded slash", "/v1/intents/int%2Fx", ext_headers(), 400, "Invalid identifier"},
        {"no token", "/v1/intents/" + id, {}, 401, "Missing Bearer token"},
        {"unknown id", "/v1/intents/int_unknown", ext_headers(), 404, kIntentGone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = get(c.target, c.headers);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.text);
    }

    // Done after the table because the change lasts for the rest of the test. Both requests below
    // would succeed with a vault, so 412 can only come from its absence.
    state_->write([](SharedCoreState& s) { s.vault_root.reset(); });
    auto r = read(id);
    EXPECT_EQ(r.status, 412u);
    EXPECT_EQ(r.body, "Vault not ready");
    r = create({{"primary_asset_id", "ast_1"}});
    EXPECT_EQ(r.status, 412u);
}

}  // namespace
}  // namespace brevonix::rpc
