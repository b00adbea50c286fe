#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent/review_fixture.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "db/cache_dir.h"

namespace brevonix::mcp_host {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class ReviewEnqueue : public testing::ReviewInboxFixture {
protected:
    void SetUp() override {
        use_vault();
        add_asset("ast_a", {annotation("n1"), annotation("n2", "resolved"), annotation("n3", "sent")});
    }
    std::string enqueue_error(const std::string& asset_id, const std::optional<Strings>& ids,
                              const std::optional<std::string>& note) {
        try {
            (void)enqueue(asset_id, ids, note);
        } catch (const std::exception& e) {
            return e.what();
        }
        ADD_FAILURE() << "the enqueue of " << asset_id << " succeeded";
        return {};
    }
};

TEST_F(ReviewEnqueue, OpenAnnotationsBecomeOnePendingItemAndAreMarkedSent) {
    const std::int64_t before = vault::now_ms();
    const auto item = enqueue("ast_a");

    EXPECT_EQ(item.id.rfind("rev_", 0), 0u);
    EXPECT_EQ(item.id.size(), 4u + 26u);
    EXPECT_EQ(item.asset_id, "ast_a");
    EXPECT_EQ(item.asset_title, "Poster");
    EXPECT_EQ(item.media_type, "image");
    EXPECT_EQ(fs::path(item.file_abs_path), vault_ / "assets/2024/05/ast_a/picture.png");
    EXPECT_EQ(item.status, "pending");
    EXPECT_GE(item.created_at, before);
    EXPECT_LE(item.created_at, vault::now_ms());
    EXPECT_FALSE(item.resolved_at || item.delivered_at || item.resolved_asset_id || item.note || item.locked_overlay);
    // Copies from before the enqueue: n1 still reads "open" here.
    EXPECT_EQ(item.annotations, (std::vector<models::AssetAnnotation>{annotation("n1"), annotation("n3", "sent")}));

    // The asset's context pack goes with the request (an image has no key frames).
    ASSERT_TRUE(item.context_md_path);
    EXPECT_TRUE(fs::is_regular_file(*item.context_md_path));
    EXPECT_TRUE(item.frame_paths.empty());
    EXPECT_EQ(item.prompt_block, format_fenced_review_prompt("ast_a", "Poster", "image", item.file_abs_path,
                                                             item.annotations, std::nullopt, item.context_md_path,
                                                             {}, std::nullopt));
    EXPECT_NE(item.prompt_block.find("`resolve_annotation_ids: [\"n1\",\"n3\"]`"), std::string::npos);

    const fs::path file = inbox() / (item.id + ".json");
    EXPECT_EQ(read_file_bytes(file), codec::pretty(item));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(statuses("ast_a"), (Strings{"n1:sent", "n2:resolved", "n3:sent"}));
}

TEST_F(ReviewEnqueue, SelectionByIdsOrOpenStatusAndTheNote) {
    struct Case {
        const char* what;
        std::optional<Strings> ids;
        std::optional<std::string> note;
        Strings selected;
        std::optional<std::string> kept_note;
    };
    const std::vector<Case> cases{
        {"no ids: all not resolved", std::nullopt, std::nullopt, {"n1", "n3"}, std::nullopt},
        {"an empty list is no list", Strings{}, std::string("  "), {"n1", "n3"}, std::nullopt},
        {"named ones in stored order, resolved too", Strings{"n3", "n2"}, std::nullopt, {"n2", "n3"}, std::nullopt},
        {"ids compare untrimmed; a note alone is enough", Strings{" n1"}, std::string("\n redo the colours "), {},
         std::string("redo the colours")},
    };
    for (const auto& c : cases) {
        const auto item = enqueue("ast_a", c.ids, c.note);
        EXPECT_EQ(ids_of(item.annotations), c.selected) << c.what;
        EXPECT_EQ(item.note, c.kept_note) << c.what;
        if (c.selected.empty()) {
            EXPECT_NE(item.prompt_block.find("`resolve_annotation_ids: []`"), std::string::npos) << c.what;
        }
        if (c.kept_note) {
            EXPECT_NE(item.prompt_block.find("  附言: " + *c.kept_note + "\n"), std::string::npos) << c.what;
        }
    }
    // A resolved annotation asked about again stays resolved.
    EXPECT_EQ(statuses("ast_a"), (Strings{"n1:sent", "n2:resolved", "n3:sent"}));
    EXPECT_EQ(inbox_file_names().size(), cases.size());
}

TEST_F(ReviewEnqueue, NothingToSendOrAnUnknownAssetWritesNothing) {
    add_asset("ast_done", {annotation("d1", "resolved")});
    const auto sidecar_before = read_file_bytes(sidecar("ast_done"));
    EXPECT_EQ(enqueue_error("ast_done", std::nullopt, std::nullopt), "当前资产没有待处理的批注或返工说明");
    EXPECT_EQ(enqueue_error("ast_done", Strings{}, std::string(" \t\n")), "当前资产没有待处理的批注或返工说明");
    EXPECT_EQ(enqueue_error("ast_a", Strings{"nope"}, std::string("  ")), "当前资产没有待处理的批注或返工说明");
    EXPECT_EQ(enqueue_error("ast_zz", std::nullopt, std::string("note")), "Asset not found: ast_zz");
    EXPECT_FALSE(fs::exists(inbox()));
    EXPECT_EQ(read_file_bytes(sidecar("ast_done")), sidecar_before);
    EXPECT_EQ(statuses("ast_a"), (Strings{"n1:open", "n2:resolved", "n3:sent"}));
}

TEST_F(ReviewEnqueue, AnInboxThatCannotBeMadeFailsBeforeAnyAnnotationChanges) {
    fs::create_directories(config());
    testing::write_file(inbox(), "not a folder");
    EXPECT_FALSE(enqueue_error("ast_a", std::nullopt, std::nullopt).empty());
    EXPECT_EQ(statuses("ast_a"), (Strings{"n1:open", "n2:resolved", "n3:sent"}));
}

TEST_F(ReviewEnqueue, TitleFallsBackToTheFileNameAndOnlyALockedOverlayTravels) {
    const auto overlay = [](bool locked) {
        return codec::json{{"stage_overlay", {{"locked_by_user", locked}, {"updated_at", 5}, {"summary", "serif"}}}};
    };
    add_asset("ast_free", {annotation("f1")}, std::nullopt, overlay(false));
    add_asset("ast_locked", {annotation("l1")}, "Cover", overlay(true));

    const auto free_item = enqueue("ast_free");
    EXPECT_EQ(free_item.asset_title, "picture.png");
    EXPECT_FALSE(free_item.locked_overlay);
    EXPECT_EQ(free_item.prompt_block.find("覆盖层已锁定"), std::string::npos);
    EXPECT_NE(free_item.prompt_block.find("(image · picture.png)"), std::string::npos);

    const auto locked_item = enqueue("ast_locked");
    ASSERT_TRUE(locked_item.locked_overlay);
    EXPECT_EQ(locked_item.locked_overlay->summary, "serif");
    EXPECT_NE(locked_item.prompt_block.find("\n  • 锁定摘要: serif\n"), std::string::npos);
    EXPECT_NE(read_file_bytes(inbox() / (locked_item.id + ".json")).find("\"locked_overlay\": {"), std::string::npos);
}

TEST_F(ReviewEnqueue, AContextPackThatFailsLeavesTheItemWithoutIt) {
    // The packs' folder is a file: no pack can be made.
    fs::create_directories(db::local_cache_dir(vault_));
    testing::write_file(db::local_cache_dir(vault_) / "ai-packs", "x");
    const auto item = enqueue("ast_a");
    EXPECT_FALSE(item.context_md_path);
    EXPECT_TRUE(item.frame_paths.empty());
    EXPECT_EQ(item.prompt_block.find("上下文包"), std::string::npos);
    EXPECT_TRUE(fs::exists(inbox() / (item.id + ".json")));
    EXPECT_EQ(statuses("ast_a"), (Strings{"n1:sent", "n2:resolved", "n3:sent"}));
}

TEST_F(ReviewEnqueue, EnqueuePrunesResolvedItemsBeyondTheNewest80) {
    for (int i = 1; i <= 81; ++i) put_item(fmt::format("rev_old{:03}", i), "ast_b", 100 + i, "resolved");
    for (int i = 1; i <= 5; ++i) put_item(fmt::format("rev_wait{}", i), "ast_b", i, "pending");
    testing::write_file(inbox() / "notes.txt", "mine");
    testing::write_file(inbox() / "x.json", "{ not json");

    prune_old_review_inbox(inbox());
    EXPECT_FALSE(fs::exists(inbox() / "rev_old001.json"));
    EXPECT_EQ(inbox_file_names().size(), 80u + 5u + 2u);
    put_item("rev_old000", "ast_b", 50, "resolved");  // 81 again, this one the oldest

    const auto item = enqueue("ast_a");
    const auto names = inbox_file_names();
    EXPECT_EQ(names.size(), 80u + 5u + 1u + 2u);
    EXPECT_FALSE(fs::exists(inbox() / "rev_old000.json"));
    for (const char* kept : {"rev_old002.json", "rev_old081.json", "rev_wait1.json", "notes.txt", "x.json"})
        EXPECT_TRUE(fs::exists(inbox() / kept)) << kept;
    EXPECT_TRUE(fs::exists(inbox() / (item.id + ".json")));
}

class ReviewResolve : public testing::ReviewInboxFixture {
protected:
    void SetUp() override {
        use_vault();
        add_asset("ast_a", {annotation("n1", "sent"), annotation("n2"), annotation("n3", "sent")});
        add_asset("ast_b", {annotation("n1", "sent")});
        put_item("rev_a1", "ast_a", 10, "pending", {annotation("n1")});
        put_item("rev_a3", "ast_a", 11, "pending", {annotation("n3")});
        put_item("rev_anote", "ast_a", 12, "queued");  // no annotations, and any status but "resolved"
        put_item("rev_adone", "ast_a", 13, "resolved", {annotation("n2")});
        put_item("rev_b1", "ast_b", 14, "pending", {annotation("n1")});
        testing::write_file(inbox() / "x.json", "[]");
    }
    unsigned resolve(const std::string& parent, const Strings& ids, const std::optional<std::string>& reply,
                     const std::optional<std::string>& new_id) {
        auto db = open_db();
        return resolve_asset_annotations_and_inbox(config(), vault_, db, parent, ids, reply, new_id, 0, "internalkey");
    }
    models::ReviewInboxItem item(const std::string& id) {
        return codec::parse<models::ReviewInboxItem>(read_file_bytes(inbox() / (id + ".json")));
    }
    std::string text_of(const std::string& id) { return read_file_bytes(inbox() / (id + ".json")); }
};

TEST_F(ReviewResolve, MarksNamedAnnotationsAndTheMatchingItemsOfTheParentOnly) {
    const Strings untouched{text_of("rev_a3"), text_of("rev_adone"), text_of("rev_b1")};
    const auto b_sidecar = read_file_bytes(sidecar("ast_b"));
    const std::int64_t before = vault::now_ms();

    EXPECT_EQ(resolve("ast_a", {" n1 ", "", "n2", "nx"}, std::string(" looks good "), std::string(" ast_v2 ")), 2u);

    EXPECT_EQ(statuses("ast_a"), (Strings{"n1:resolved", "n2:resolved", "n3:sent"}));
    for (const auto& a : meta("ast_a").organization.annotations) {
        const bool named = a.id != "n3";
        EXPECT_EQ(a.agent_reply, named ? std::optional<std::string>("looks good") : std::nullopt) << a.id;
        EXPECT_EQ(a.resolved_asset_id, named ? std::optional<std::string>("ast_v2") : std::nullopt) << a.id;
    }
    for (const char* id : {"rev_a1", "rev_anote"}) {
        const auto it = item(id);
        EXPECT_EQ(it.status, "resolved") << id;
        ASSERT_TRUE(it.resolved_at) << id;
        EXPECT_GE(*it.resolved_at, before) << id;
        EXPECT_EQ(it.resolved_asset_id, " ast_v2 ") << id;  // as the agent gave it
    }
    EXPECT_EQ(item("rev_a1").resolved_at, item("rev_anote").resolved_at);
    EXPECT_EQ((Strings{text_of("rev_a3"), text_of("rev_adone"), text_of("rev_b1")}), untouched);
    EXPECT_EQ(read_file_bytes(sidecar("ast_b")), b_sidecar);
    EXPECT_EQ(read_file_bytes(inbox() / "x.json"), "[]");
}

TEST_F(ReviewResolve, WithoutUsableIdsOnlyItemsWithoutAnnotationsResolve) {
    const auto sidecar_before = read_file_bytes(sidecar("ast_a"));
    EXPECT_EQ(resolve("ast_a", {"  ", ""}, std::string("reply"), std::nullopt), 0u);
    EXPECT_EQ(read_file_bytes(sidecar("ast_a")), sidecar_before);
    EXPECT_EQ(item("rev_anote").status, "resolved");
    EXPECT_FALSE(item("rev_anote").resolved_asset_id);
    EXPECT_EQ(item("rev_a1").status, "pending");

    // An unknown parent still resolves its own items, and counts nothing.
    put_item("rev_gone", "ast_gone", 20, "pending", {annotation("g1")});
    EXPECT_EQ(resolve("ast_gone", {"g1"}, std::nullopt, std::string("ast_new")), 0u);
    EXPECT_EQ(item("rev_gone").status, "resolved");
    EXPECT_EQ(item("rev_gone").resolved_asset_id, "ast_new");
}

TEST_F(ReviewResolve, ABlankReplyOrNewIdLeavesThoseFieldsAlone) {
    EXPECT_EQ(resolve("ast_a", {"n3"}, std::string("  "), std::string("")), 1u);
    const auto n3 = meta("ast_a").organization.annotations.at(2);
    EXPECT_EQ(n3.status, "resolved");
    EXPECT_FALSE(n3.agent_reply);
    EXPECT_FALSE(n3.resolved_asset_id);
    EXPECT_EQ(item("rev_a3").status, "resolved");
}

}  // namespace
}  // namespace brevonix::mcp_host
