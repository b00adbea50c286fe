// The pending backfill routes over real HTTP: their refusals in order, the answer's shape and
// order, the pruning of items the vault has received, and a clear.
#include <gtest/gtest.h>

#include "common/ids.h"
#include "db/db_fixture.h"
#include "imports/pending_backfill.h"
#include "rpc_fixture.h"

namespace brevonix::rpc {
namespace {

using chatgpt_export::PendingBackfillItem;
using chatgpt_export::PendingBackfillStore;
using testing::Reply;

class BackfillRoutes : public testing::RpcTest {
protected:
    using Headers = std::vector<std::pair<std::string, std::string>>;
    static Headers paired() {
        return {{"Authorization", std::string("Bearer ") + testing::kExtToken},
                {"Origin", std::string("chrome-extension://") + testing::kExtId}};
    }
    Reply pending(Headers h = paired()) { return get("/v1/backfill/pending", std::move(h)); }
    Reply clear(Headers h = paired()) {
        h.emplace_back("Content-Type", "application/json");
        return request("POST", "/v1/backfill/pending/clear", std::move(h), R"({"ignored":true})");
    }
};

TEST_F(BackfillRoutes, RefusalsComeInTheirOrder) {
    for (const auto& [name, route] : std::vector<std::pair<std::string, std::function<Reply(Headers)>>>{
             {"get", [&](Headers h) { return pending(std::move(h)); }},
             {"clear", [&](Headers h) { return clear(std::move(h)); }}}) {
        SCOPED_TRACE(name);
        state_->write([&](SharedCoreState& s) { s.vault_root.reset(); });
        // Without credentials the credential failure comes first, vault or not.
        auto none = route({});
        EXPECT_EQ(none.status, 401u);
        EXPECT_EQ(none.body, "Missing Bearer token");
        auto other_origin = route({{"Authorization", std::string("Bearer ") + testing::kExtToken},
                                   {"Origin", "chrome-extension://someoneelse"}});
        EXPECT_EQ(other_origin.status, 401u);
        EXPECT_EQ(other_origin.body, "Extension is not paired or token was revoked");
        auto no_vault = route(paired());
        EXPECT_EQ(no_vault.status, 409u);
        EXPECT_EQ(no_vault.body, "Vault not configured");
        auto foreign = testing::raw_request(port_, "GET", "/v1/backfill/pending",
                                            {{"Host", "evil.example"}, {"Authorization", std::string("Bearer ") + testing::kExtToken}});
        EXPECT_EQ(foreign.status, 403u);
        state_->write([&](SharedCoreState& s) { s.vault_root = vault_; });
    }
}

TEST_F(BackfillRoutes, ListsPrunesAndClears) {
    auto empty = pending();
    EXPECT_EQ(empty.status, 200u);
    EXPECT_EQ(empty.body, R"({"items":[],"unique_conversations":[],"updated_at":0})");

    chatgpt_export::write_pending_backfill(
        vault_, PendingBackfillStore{{{"chatgpt", "conv-2", "Two", "file-b", "m-b", 20, std::nullopt},
                                      {"chatgpt", "conv-1", std::nullopt, "file-a", std::nullopt, 10, "p"},
                                      {"chatgpt", "conv-2", "Two", "file-c", "m-c", 30, std::nullopt}},
                                     99});
    auto listed = pending();
    ASSERT_EQ(listed.status, 200u);
    EXPECT_EQ(listed.body,
              R"({"items":[{"conversation_title":"Two","external_conv_id":"conv-2","external_file_id":"file-b",)"
              R"("external_msg_id":"m-b","provider":"chatgpt","source_created_at":20,"user_prompt":null},)"
              R"({"conversation_title":null,"external_conv_id":"conv-1","external_file_id":"file-a",)"
              R"("external_msg_id":null,"provider":"chatgpt","source_created_at":10,"user_prompt":"p"},)"
              R"({"conversation_title":"Two","external_conv_id":"conv-2","external_file_id":"file-c",)"
              R"("external_msg_id":"m-c","provider":"chatgpt","source_created_at":30,"user_prompt":null}],)"
              R"("unique_conversations":["conv-2","conv-1"],"updated_at":99})");

    // The extension meanwhile brought file-a in: it leaves the answer and the file.
    {
        auto db = db::open_vault_db(vault_);
        testing::AssetRow row{.id = "ast_a"};
        testing::insert_asset(db, row);
        db.exec("UPDATE assets SET external_file_id = 'file-a' WHERE id = 'ast_a'");
    }
    auto pruned = codec::json::parse(pending().body);
    EXPECT_EQ(pruned["items"].size(), 2u);
    EXPECT_EQ(pruned["unique_conversations"], codec::json::array({"conv-2"}));
    EXPECT_EQ(chatgpt_export::read_pending_backfill(vault_, nullptr).items.size(), 2u);

    const std::int64_t before = vault::now_ms();
    auto cleared = clear();
    EXPECT_EQ(cleared.status, 200u);
    EXPECT_EQ(cleared.body, R"({"ok":true})");
    auto after = codec::json::parse(pending().body);
    EXPECT_TRUE(after["items"].empty());
    EXPECT_GE(after["updated_at"].get<std::int64_t>(), before);

    // A store that cannot be written answers the write's error.
    const auto store = chatgpt_export::pending_backfill_path(vault_);
    std::filesystem::remove(store);
    std::filesystem::create_directories(store / "in-the-way");
    auto refused = clear();
    EXPECT_EQ(refused.status, 500u);
    EXPECT_FALSE(refused.body.empty());
}

}  // namespace
}  // namespace brevonix::rpc
