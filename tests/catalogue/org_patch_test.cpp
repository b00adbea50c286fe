#include "models/org_patch.h"

#include <gtest/gtest.h>

#include <functional>

namespace brevonix::undo {
namespace {

using vault::AssetOrgSnapshot;
using vault::UpdateAssetMetaPatch;
using Strings = std::vector<std::string>;

AssetOrgSnapshot base() {
    AssetOrgSnapshot s;
    s.asset_id = "ast_1";
    s.title = "Sunset";
    s.project_id = "prj_p";
    s.project_ids = {"prj_p"};
    s.tags = {"a", "b"};
    s.rating = 2;
    return s;
}

struct Case {
    const char* name;
    std::function<void(AssetOrgSnapshot&)> before;
    UpdateAssetMetaPatch request;
    std::optional<UpdateAssetMetaPatch> forward;  // nothing: no change
    UpdateAssetMetaPatch inverse;
    std::string label;
};

TEST(DiffOrgPatch, GivesTheMinimalChangeAndItsExactInverse) {
    const auto keep = [](AssetOrgSnapshot&) {};
    const Case cases[] = {
        {"title equal but for blanks", keep, {.asset_id = "x", .title = "  Sunset "}, {}, {}, ""},
        {"title over none", [](AssetOrgSnapshot& s) { s.title.reset(); }, {.asset_id = "x", .title = " New "},
         UpdateAssetMetaPatch{.asset_id = "ast_1", .title = "New"}, {.asset_id = "ast_1", .title = ""}, "重命名作品"},
        {"rating clamped to the current 5", [](AssetOrgSnapshot& s) { s.rating = 5; }, {.asset_id = "x", .rating = 9},
         {}, {}, ""},
        {"negative rating clears", keep, {.asset_id = "x", .rating = -3},
         UpdateAssetMetaPatch{.asset_id = "ast_1", .rating = 0}, {.asset_id = "ast_1", .rating = 2}, "清除评分"},
        {"tags cleaned, order counts", keep, {.asset_id = "x", .tags = Strings{" b", "a", "b", ""}},
         UpdateAssetMetaPatch{.asset_id = "ast_1", .tags = Strings{"b", "a"}},
         {.asset_id = "ast_1", .tags = Strings{"a", "b"}}, "编辑标签"},
        {"empty project list", keep, {.asset_id = "x", .project_ids = Strings{}},
         UpdateAssetMetaPatch{.asset_id = "ast_1", .project_id = "", .project_ids = Strings{}},
         {.asset_id = "ast_1", .project_id = "prj_p", .project_ids = Strings{"prj_p"}}, "调整归属项目"},
        {"secondary project only", [](AssetOrgSnapshot& s) { s.project_id.reset(); },
         {.asset_id = "x", .project_ids = Strings{}},
         UpdateAssetMetaPatch{.asset_id = "ast_1", .project_id = "", .project_ids = Strings{}},
         {.asset_id = "ast_1", .project_id = "", .project_ids = Strings{"prj_p"}}, "调整归属项目"},
        {"primary project keeps the membership list for undo", keep, {.asset_id = "x", .project_id = " prj_q "},
         UpdateAssetMetaPatch{.asset_id = "ast_1", .project_id = "prj_q"},
         {.asset_id = "ast_1", .project_id = "prj_p", .project_ids = Strings{"prj_p"}}, "调整归属项目"},
        {"unknown status word is draft", keep, {.asset_id = "x", .workflow_status = "someday"}, {}, {}, ""},
        {"status word normalised", keep, {.asset_id = "x", .workflow_status = " Ready "},
         UpdateAssetMetaPatch{.asset_id = "ast_1", .workflow_status = "ready"},
         {.asset_id = "ast_1", .workflow_status = "draft"}, "更新流转状态"},
        {"notes kept as sent", [](AssetOrgSnapshot& s) { s.notes.reset(); }, {.asset_id = "x", .notes = " n "},
         UpdateAssetMetaPatch{.asset_id = "ast_1", .notes = " n "}, {.asset_id = "ast_1", .notes = ""}, "编辑备注"},
        {"archive wins the label", keep, {.asset_id = "x", .title = "Other", .is_archived = true},
         UpdateAssetMetaPatch{.asset_id = "ast_1", .title = "Other", .is_archived = true},
         {.asset_id = "ast_1", .title = "Sunset", .is_archived = false}, "移入回收站"},
        {"equal annotations", [](AssetOrgSnapshot& s) { s.annotations = {{.id = "n1", .x = 0.5f}}; },
         {.asset_id = "x", .annotations = std::vector<models::AssetAnnotation>{{.id = "n1", .x = 0.5f}}}, {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssetOrgSnapshot s = base();
        c.before(s);
        const auto diff = diff_org_patch(s, c.request);
        ASSERT_EQ(diff.has_value(), c.forward.has_value());
        if (!diff) continue;
        EXPECT_EQ(codec::compact(diff->forward), codec::compact(*c.forward));
        EXPECT_EQ(codec::compact(diff->inverse), codec::compact(c.inverse));
        EXPECT_EQ(describe_single_patch(diff->forward), c.label);
    }
}

TEST(DescribeSinglePatch, NamesTheRatingAndTheFallback) {
    EXPECT_EQ(describe_single_patch({.asset_id = "x", .rating = 4}), "评为 4 星");
    EXPECT_EQ(describe_single_patch({.asset_id = "x", .is_favorite = false}), "取消星标");
    EXPECT_EQ(describe_single_patch({.asset_id = "x", .is_archived = false, .publish_records = {}}), "从回收站恢复");
    EXPECT_EQ(describe_single_patch({.asset_id = "x"}), "编辑资产");
}

}  // namespace
}  // namespace brevonix::undo
