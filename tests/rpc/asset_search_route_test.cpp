// The asset search and existence routes over real HTTP: page limits, conversation narrowing,
// media links with the extension key, and the existence check's caps and empty answers.
#include <gtest/gtest.h>

#include <set>

#include "rpc_fixture.h"

namespace brevonix::rpc {
namespace {

using testing::Reply;

class AssetSearchRoute : public testing::RpcTest {
protected:
    Reply post(const std::string& target, const std::string& body,
               const std::string& token = testing::kExtToken) {
        return request("POST", target,
                       {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}}, body);
    }
    codec::ojson search(const std::string& body) {
        auto r = post("/v1/assets/search", body);
        EXPECT_EQ(r.status, 200u) << body << ": " << r.body;
        return codec::ojson::parse(r.body);
    }
    static std::vector<std::string> ids_of(const codec::ojson& answer) {
        std::vector<std::string> ids;
        for (const auto& item : answer["items"]) ids.push_back(item["id"].get<std::string>());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // `live` live assets, then five archived ones newer than all of them.
    void add_many(int live, const std::string& external_prefix = {}) {
        auto db = open();
        SQLite::Transaction tx(db);
        for (int i = 0; i < live + 5; ++i) {
            testing::AssetRow row;
            row.id = (i < live ? "live_" : "arch_") + std::to_string(1000 + i);
            row.is_archived = i < live ? 0 : 1;
            row.source_created_at = 1000 + i;
            testing::insert_asset(db, row);
            if (!external_prefix.empty()) {
                SQLite::Statement st(db, "UPDATE assets SET external_file_id = ?1, is_favorite = ?2 WHERE id = ?3");
                st.bind(1, external_prefix + std::to_string(i));
                st.bind(2, i % 2);
                st.bind(3, row.id);
                st.exec();
            }
        }
        tx.commit();
    }
};

TEST_F(AssetSearchRoute, PageLimitsAndLiveAssetsOnly) {
    add_many(305);
    struct Case {
        std::string body;
        std::size_t items;
    };
    for (const Case& c : {Case{"{}", 120}, Case{R"({"limit":1000})", 300}, Case{R"({"limit":0})", 1},
                          Case{R"({"limit":50,"offset":300})", 5}, Case{R"({"client_version":"2.1"})", 120}}) {
        auto answer = search(c.body);
        EXPECT_EQ(answer["items"].size(), c.items) << c.body;
        for (const auto& item : answer["items"])
            EXPECT_TRUE(item["id"].get<std::string>().starts_with("live_")) << c.body << ": " << item["id"];
        EXPECT_TRUE(answer["conversation_id"].is_null());
        EXPECT_TRUE(answer["conversation_title"].is_null());
    }
    // Media links open with the extension's key, never the interface's own.
    auto answer = search(R"({"limit":3})");
    std::vector<std::string> keys;
    for (const auto& [k, _] : answer.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"items", "conversation_id", "conversation_title"}));
    for (const auto& item : answer["items"]) {
        for (const char* link : {"thumb_url", "original_url"}) {
            const std::string url = item[link].get<std::string>();
            EXPECT_NE(url.find(std::string("k=") + testing::kExtensionKey), std::string::npos) << url;
            EXPECT_EQ(url.find(testing::kInternalKey), std::string::npos) << url;
        }
    }
    // ... and the media route takes that key.
    const std::string first = answer["items"][0]["id"].get<std::string>();
    std::filesystem::create_directories(vault_ / "assets" / first);
    testing::write_file(vault_ / "assets" / first / (first + ".png"), "PNG");
    const std::string original = answer["items"][0]["original_url"].get<std::string>();
    const std::string path = original.substr(original.find("/v1/media/"));
    EXPECT_EQ(get(path).status, 200u) << path;
}

TEST_F(AssetSearchRoute, ConversationNarrowsTheSearch) {
    {
        auto db = open();
        db.exec("INSERT INTO conversations (id, provider, external_conv_id, title, canonical_url, last_captured_at) "
                "VALUES ('cv_gpt', 'chatgpt', 'conv-A', 'Trip', 'https://a', 10), "
                "('cv_claude', 'claude', 'conv-A', NULL, 'https://b', 20)");
        auto put = [&](const std::string& id, const std::string& conversation, const std::string& provider,
                       std::optional<std::string> root = std::nullopt) {
            testing::AssetRow row;
            row.id = id;
            row.conversation_id = conversation;
            row.provider = provider;
            row.root = std::move(root);
            testing::insert_asset(db, row);
        };
        // A lineage chain inside the first conversation, one asset of it from another provider.
        put("g_root", "cv_gpt", "chatgpt");
        put("g_child", "cv_gpt", "other", "g_root");
        testing::add_edge(db, "g_root", "g_child");
        put("c_1", "cv_claude", "claude");
        testing::AssetRow loose;
        loose.id = "loose";
        loose.provider = "claude";
        testing::insert_asset(db, loose);
    }
    struct Case {
        std::string body;
        std::vector<std::string> ids;
        codec::ojson conversation_id;
        codec::ojson conversation_title;
    };
    const Case cases[] = {
        // The provider picks the conversation, then neither filters the items nor lets the chain collapse.
        {R"({"external_conv_id":" conv-A ","provider":" chatgpt ","collapse_lineage":true})",
         {"g_child", "g_root"},
         "cv_gpt",
         "Trip"},
        // Without a provider the most recently captured conversation of that id.
        {R"({"external_conv_id":"conv-A"})", {"c_1"}, "cv_claude", nullptr},
        // Blank means no conversation: the body's provider filters as given.
        {R"({"external_conv_id":"   ","provider":"claude"})", {"c_1", "loose"}, nullptr, nullptr},
        // An unknown conversation answers nothing rather than the whole vault.
        {R"({"external_conv_id":"conv-Z"})", {}, nullptr, nullptr},
        {R"({"external_conv_id":"conv-A","provider":"claude ","media_type":"image"})", {"c_1"}, "cv_claude", nullptr},
        {R"({"external_conv_id":"conv-A","provider":"gemini"})", {}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto answer = search(c.body);
        EXPECT_EQ(ids_of(answer), c.ids) << c.body;
        EXPECT_EQ(answer["conversation_id"], c.conversation_id) << c.body;
        EXPECT_EQ(answer["conversation_title"], c.conversation_title) << c.body;
    }
    // Outside a conversation the chain may collapse to one entry.
    EXPECT_EQ(ids_of(search(R"({"provider":"chatgpt","collapse_lineage":true})")).size(), 1u);
}

TEST_F(AssetSearchRoute, SearchRefusals) {
    auto bad_limit = post("/v1/assets/search", R"({"limit":-3})");
    EXPECT_EQ(bad_limit.status, 422u);
    EXPECT_TRUE(bad_limit.body.starts_with("Failed to deserialize the JSON body into the target type: limit: "))
        << bad_limit.body;
    state_->write([](SharedCoreState& s) { s.vault_root.reset(); });
    auto closed = post("/v1/assets/search", "{}");
    EXPECT_EQ(closed.status, 412u);
    EXPECT_EQ(closed.body, "No Vault configured in FoliTrove Desktop yet");
}

TEST_F(AssetSearchRoute, CheckExistingLooksUpTheFirstFiveHundred) {
    add_many(595, "f");  // 600 rows with file ids f0..f599, the last five archived
    codec::json ids = codec::json::array();
    for (int i = 0; i < 600; ++i) ids.push_back("f" + std::to_string(i));
    auto r = post("/v1/assets/check-existing", codec::json{{"provider", "chatgpt"}, {"external_file_ids", ids}}.dump());
    ASSERT_EQ(r.status, 200u) << r.body;
    auto answer = codec::ojson::parse(r.body);
    ASSERT_EQ(answer["existing"].size(), 500u);
    EXPECT_EQ(answer["favorites"].size(), 500u);
    EXPECT_FALSE(answer["existing"].contains("f500"));
    EXPECT_EQ(answer["existing"]["f499"], "live_1499");
    EXPECT_EQ(answer["favorites"]["live_1499"], true);
    EXPECT_EQ(answer["favorites"]["live_1498"], false);

    // Archived assets count; misses, another provider's spelling and repeats are handled entry by entry.
    struct Case {
        std::string provider;
        std::vector<std::string> ids;
        std::string body;
    };
    const Case cases[] = {
        {"chatgpt", {"f599", "nope", "f599"}, R"({"existing":{"f599":"arch_1599"},"favorites":{"arch_1599":true}})"},
        {"ChatGPT", {"f1"}, R"({"existing":{},"favorites":{}})"},
        {" chatgpt", {"f1"}, R"({"existing":{},"favorites":{}})"},
        {"chatgpt", {}, R"({"existing":{},"favorites":{}})"},
    };
    for (const auto& c : cases) {
        auto one = post("/v1/assets/check-existing", codec::json{{"provider", c.provider}, {"external_file_ids", c.ids}}.dump());
        EXPECT_EQ(one.status, 200u);
        EXPECT_EQ(one.body, c.body) << c.provider;
    }
}

TEST_F(AssetSearchRoute, CheckExistingWithoutAVault) {
    state_->write([](SharedCoreState& s) { s.vault_root.reset(); });
    const std::string body = R"({"provider":"chatgpt","external_file_ids":["f1"]})";
    auto ok = post("/v1/assets/check-existing", body);
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(ok.body, R"({"existing":{},"favorites":{}})");
    auto unpaired = post("/v1/assets/check-existing", body, "ft_tok_unknown");
    EXPECT_EQ(unpaired.status, 401u);
    EXPECT_EQ(unpaired.body, "Extension is not paired or token was revoked");
    auto no_provider = post("/v1/assets/check-existing", R"({"external_file_ids":[]})", "ft_tok_unknown");
    EXPECT_EQ(no_provider.status, 422u);
    EXPECT_TRUE(no_provider.body.starts_with(
        "Failed to deserialize the JSON body into the target type: missing field `provider`"))
        << no_provider.body;
}

}  // namespace
}  // namespace brevonix::rpc
