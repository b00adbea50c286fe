// Workbench sessions, review inbox items and lineage edge views.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/errors.h"
#include "models/lineage_edge.h"
#include "models/record_checks.h"
#include "models/review_inbox.h"
#include "models/workbench_session.h"
#include "support/temp_dir.h"

namespace brevonix::models {
namespace {

using testing::expect_strict_reading;
using testing::KeyRules;
using testing::rewritten;
using testing::TempDir;

const std::string kFullSession =
    R"({"id":"wbs_1","title":"t","primary_asset_id":"ast_p","compare_asset_id":"ast_c","ref_asset_ids":["ast_r"],)"
    R"("draft_prompt":"d","negative_prompt":"n","style_kit_id":"stk_1","recipe_id":"tpl_1","active_tool":"inpaint",)"
    R"("compute_channel":"local","model_id":"m","aspect_ratio":"3:4","updated_at":9,)"
    R"("primary_thumb_url":"http://127.0.0.1:1/v1/media/thumb/ast_p?k=k"})";

TEST(WorkbenchSession, ReadsStrictlyAndWritesEveryKey) {
    expect_strict_reading<WorkbenchSessionRecord>(
        kFullSession, KeyRules{{"id", "title", "primary_asset_id", "updated_at"},
                               {"compare_asset_id", "draft_prompt", "negative_prompt", "style_kit_id", "recipe_id",
                                "active_tool", "compute_channel", "model_id", "aspect_ratio", "primary_thumb_url"},
                               {}});
    // A command argument arrives as a value tree.
    auto s = codec::from_value<WorkbenchSessionRecord>(codec::json::parse(
        R"({"id":"","title":"t","primary_asset_id":"a","compare_asset_id":null,"updated_at":0})"));
    EXPECT_EQ(codec::compact(s),
              R"({"id":"","title":"t","primary_asset_id":"a","compare_asset_id":null,"ref_asset_ids":[],)"
              R"("draft_prompt":null,"negative_prompt":null,"style_kit_id":null,"recipe_id":null,"active_tool":null,)"
              R"("compute_channel":null,"model_id":null,"aspect_ratio":null,"updated_at":0,"primary_thumb_url":null})");
    EXPECT_EQ(testing::decode_error_of([] { codec::from_value<WorkbenchSessionRecord>(codec::json("s")); }),
              "invalid type: string \"s\", expected struct WorkbenchSessionRecord");
    EXPECT_EQ(testing::decode_error_of([] {
                  codec::from_value<WorkbenchSessionRecord>(codec::json::parse(
                      R"({"id":"","title":"t","primary_asset_id":"a","updated_at":0,"ref_asset_ids":["x",1]})"));
              }),
              "ref_asset_ids[1]: invalid type: integer `1`, expected a string");
}

TEST(WorkbenchSession, SaveAssignsIdsAndTime) {
    const std::pair<std::string, bool> ids[] = {{"", true}, {"   ", true}, {" x ", false}, {"wbs_keep", false}};
    for (const auto& [id, fresh] : ids) {
        WorkbenchSessionRecord s;
        s.id = id;
        s.updated_at = 1;
        prepare_workbench_session_for_save(s, 777);
        EXPECT_EQ(s.updated_at, 777);
        if (fresh) {
            EXPECT_EQ(s.id.rfind("wbs_", 0), 0u) << '"' << id << '"';
        } else {
            EXPECT_EQ(s.id, id);
        }
    }
}

TEST(WorkbenchSession, ReferenceColumnAndThumbnailLink) {
    EXPECT_EQ(ref_asset_ids_column({}), "[]");
    EXPECT_EQ(ref_asset_ids_column({"a", "b"}), R"(["a","b"])");
    const std::pair<std::optional<std::string>, std::vector<std::string>> columns[] = {
        {R"(["a","b"])", {"a", "b"}}, {std::nullopt, {}}, {"not json", {}}, {R"(["a",1])", {}},
        {R"({"a":"b"})", {}},        {"[]", {}},
    };
    for (const auto& [column, ids] : columns) EXPECT_EQ(ref_asset_ids_from_column(column), ids);

    EXPECT_EQ(workbench_thumb_url(48213, "ast_01H", "0123abcd"), "http://127.0.0.1:48213/v1/media/thumb/ast_01H?k=0123abcd");
    // An id is opaque text from the interface: it cannot leave its path segment or add a query.
    EXPECT_EQ(workbench_thumb_url(1, "../x?k=1#y z/é", "k"),
              "http://127.0.0.1:1/v1/media/thumb/..%2Fx%3Fk%3D1%23y%20z%2F%C3%A9?k=k");
}

// ---- review inbox

const std::string kAnnotation = R"({"id":"an_1","x":0.5,"y":0.25,"w":0.125,"h":1.0,"text":"fix","created_at":3,)"
                                R"("status":"open"})";

std::string full_item() {
    return R"({"id":"rev_1","asset_id":"ast_1","asset_title":"海报","media_type":"image","file_abs_path":"/v/a.png",)"
           R"("status":"resolved","created_at":10,"delivered_at":11,"resolved_at":12,"resolved_asset_id":"ast_2",)"
           R"("annotations":[)" + kAnnotation +
           R"(],"locked_overlay":{"locked_by_user":true,"updated_at":5,"summary":"s"},)"
           R"("context_md_path":"/c/context.md","frame_paths":["/v/a.png"],"note":"n","prompt_block":"p"})";
}

ReviewInboxItem item(std::string id, std::int64_t created_at, std::string status) {
    ReviewInboxItem i;
    i.id = std::move(id);
    i.asset_id = "ast_1";
    i.asset_title = "t";
    i.media_type = "image";
    i.file_abs_path = "/v/a.png";
    i.status = std::move(status);
    i.created_at = created_at;
    i.prompt_block = "p";
    return i;
}

TEST(ReviewInbox, ReadsStrictlyAndLeavesAbsentValuesOut) {
    expect_strict_reading<ReviewInboxItem>(
        full_item(), KeyRules{{"id", "asset_id", "asset_title", "media_type", "file_abs_path", "status", "created_at",
                               "annotations", "prompt_block"},
                              {"delivered_at", "resolved_at", "resolved_asset_id", "locked_overlay", "context_md_path",
                               "note"},
                              {}});
    EXPECT_EQ(rewritten<ReviewInboxItem>(
                  R"({"prompt_block":"p","id":"rev_1","asset_id":"a","asset_title":"t","media_type":"video",)"
                  R"("file_abs_path":"/f","status":"pending","created_at":1,"annotations":[],"locked_overlay":null,)"
                  R"("note":null})"),
              R"({"id":"rev_1","asset_id":"a","asset_title":"t","media_type":"video","file_abs_path":"/f",)"
              R"("status":"pending","created_at":1,"annotations":[],"frame_paths":[],"prompt_block":"p"})");
    EXPECT_EQ(testing::decode_error_of([] {
                  auto bad = codec::ojson::parse(full_item());
                  bad["annotations"][0].erase("text");
                  codec::parse<ReviewInboxItem>(codec::dump_compact(bad));
              }),
              "annotations[0]: missing field `text`");
}

TEST(ReviewInbox, ItemFilesArePrivateAndOnlyValidOnesAreListed) {
    TempDir dir;
    auto resolved = codec::parse<ReviewInboxItem>(full_item());
    write_review_inbox_item(dir.path(), resolved);
    write_review_inbox_item(dir.path(), item("rev_2", 30, "pending"));
    write_review_inbox_item(dir.path(), item("rev_3", 20, "queued"));  // not "resolved": counts as pending

    const auto file = dir / "review_inbox/rev_2.json";
    const std::string bytes = testing::read_file(file);
    EXPECT_EQ(bytes.back(), '}');
    EXPECT_EQ(bytes, codec::pretty(item("rev_2", 30, "pending")));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto inbox = dir / "review_inbox";
    auto no_annotations = codec::ojson::parse(codec::compact(item("rev_x", 99, "pending")));
    no_annotations.erase("annotations");
    testing::write_file(inbox / "rev_x.json", codec::dump_compact(no_annotations));
    testing::write_file(inbox / "rev_4.JSON", codec::pretty(item("rev_4", 99, "pending")));
    testing::write_file(inbox / "rev_5.json.bak", codec::pretty(item("rev_5", 99, "pending")));
    testing::write_file(inbox / "broken.json", "{");

    const auto stored = read_review_inbox(dir.path());
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(inbox / "broken.json"));  // skipped, never repaired or deleted

    auto ids = [](const std::vector<ReviewInboxItem>& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i.id);
        return out;
    };
    EXPECT_EQ(ids(list_review_inbox(stored, false)), (std::vector<std::string>{"rev_2", "rev_3"}));
    EXPECT_EQ(ids(list_review_inbox(stored, true)), (std::vector<std::string>{"rev_2", "rev_3", "rev_1"}));
    EXPECT_TRUE(read_review_inbox(dir / "nowhere").empty());
}

TEST(ReviewInbox, ResolutionRewriteKeepsWhatItDoesNotChange) {
    TempDir dir;
    auto pending = codec::parse<ReviewInboxItem>(full_item());
    pending.status = "pending";
    pending.resolved_at.reset();
    pending.resolved_asset_id.reset();
    write_review_inbox_item(dir.path(), pending);

    auto stored = read_review_inbox(dir.path());
    ASSERT_EQ(stored.size(), 1u);
    auto& it = stored[0].item;
    it.status = "resolved";
    it.resolved_at = 50;
    write_review_inbox_item(dir.path(), it);

    auto back = read_review_inbox(dir.path()).at(0).item;
    EXPECT_EQ(back.delivered_at, 11);
    EXPECT_EQ(back.created_at, 10);
    EXPECT_EQ(codec::compact(back.annotations), "[" + kAnnotation + "]");
    EXPECT_TRUE(back.resolved());
}

TEST(ReviewInbox, IdsThatAreNotPlainFileStemsAreRefused) {
    TempDir dir;
    for (const char* id : {"", "../escape", "a/b", "rev 1", "rev.1"}) {
        EXPECT_THROW(write_review_inbox_item(dir.path(), item(id, 1, "pending")), AppError) << id;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "review_inbox"));
}

TEST(ReviewInbox, PruningKeepsTheNewestResolvedAndEveryPendingItem) {
    TempDir dir;
    const auto inbox = dir / "review_inbox";
    std::filesystem::create_directories(inbox);
    for (int i = 0; i < 83; ++i) {
        auto r = item("rev_r" + std::to_string(i), 1000 + i, "resolved");
        testing::write_file(inbox / (r.id + ".json"), codec::pretty(r));
    }
    testing::write_file(inbox / "rev_old_pending.json", codec::pretty(item("rev_old_pending", 1, "pending")));

    EXPECT_EQ(prune_resolved_review_items(dir.path()), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(std::filesystem::exists(inbox / ("rev_r" + std::to_string(i) + ".json")));
    EXPECT_TRUE(std::filesystem::exists(inbox / "rev_r3.json"));
    EXPECT_TRUE(std::filesystem::exists(inbox / "rev_old_pending.json"));
    EXPECT_EQ(prune_resolved_review_items(dir.path()), 0u);
}

// ---- lineage edge view and request defaults

TEST(LineageEdge, WrittenAsThreeKeysInOrder) {
    EXPECT_EQ(codec::compact(LineageEdgeItem{"", "", ""}), R"({"parent_asset_id":"","child_asset_id":"","edge_type":""})");
    const LineageEdgeItem edge{"ast_p", "ast_c", "ai_reference"};
    EXPECT_EQ(codec::compact(edge), R"({"parent_asset_id":"ast_p","child_asset_id":"ast_c","edge_type":"ai_reference"})");
    EXPECT_EQ(codec::to_value(edge).dump(),
              R"({"child_asset_id":"ast_c","edge_type":"ai_reference","parent_asset_id":"ast_p"})");

    EXPECT_EQ(default_original_format(), "original");
    EXPECT_EQ(default_original_fmt(), "original");
    EXPECT_EQ(default_new_version_mode(), "new_version");
}

}  // namespace
}  // namespace brevonix::models
