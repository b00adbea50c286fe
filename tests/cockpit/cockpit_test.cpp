#include <gtest/gtest.h>

#include <fmt/format.h>

#include "catalogue/collections.h"
#include "cockpit/assistant_execute.h"
#include "cockpit/assistant_plan.h"
#include "cockpit/cockpit_summary.h"
#include "commands/undo_apply.h"
#include "smart/smart_fixture.h"
#include "vault/layout.h"

namespace brevonix::cockpit_triage {
namespace {

constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kDay = 86'400'000;

class Cockpit : public testing::SmartVaultFixture {
protected:
    models::VaultAssetMetaV1 asset(const std::string& id, std::int64_t created, const std::string& prompt = {}) {
        auto m = testing::image_meta(id, created);
        m.sha256 = fmt::format("{:064}", created);
        if (!prompt.empty()) m.prompts.user_prompt = prompt;
        m.ingested_at = created;
        m.updated_at = created;
        return m;
    }
    void exec(const std::string& sql) {
        auto db = open_db();
        db.exec(sql);
    }
    void add_project(const std::string& id, const std::string& name, int order, std::int64_t created = 1) {
        exec(fmt::format("INSERT INTO projects (id, name, sort_order, created_at) VALUES ('{}', '{}', {}, {})", id,
                         name, order, created));
    }
    WorkspaceCockpitSummary summary() {
        auto db = open_db();
        return build_workspace_cockpit_summary(vault_, db, 47831, "key", kNow);
    }
    std::vector<UnlinkedLineageCandidate> lineage() {
        auto db = open_db();
        return scan_unlinked_lineage_candidates(db, 47831, "key", 8);
    }
    // `shared` words common to both prompts, then `own_a` and `own_b` words of each alone.
    static std::pair<std::string, std::string> prompts_with(int shared, int own_a, int own_b) {
        std::string a, b;
        for (int i = 0; i < shared; ++i) a += fmt::format("common{} ", i), b += fmt::format("common{} ", i);
        for (int i = 0; i < own_a; ++i) a += fmt::format("alpha{} ", i);
        for (int i = 0; i < own_b; ++i) b += fmt::format("beta{} ", i);
        return {a, b};
    }
};

TEST_F(Cockpit, AnEmptyLibraryAnswersZeros) {
    const auto s = summary();
    EXPECT_EQ(s.total_assets, 0);
    EXPECT_EQ(s.recent_7d_assets, 0);
    EXPECT_EQ(s.project_count, 0u);
    EXPECT_EQ(s.recipe_count, 0u);
    EXPECT_TRUE(s.recent_projects.empty());
    EXPECT_TRUE(s.unlinked_candidates.empty());
    EXPECT_TRUE(s.recipe_candidates.empty());
    EXPECT_EQ(s.triage.duplicate_cluster_count, 0u);
    EXPECT_EQ(s.triage.unassigned_count, 0);
}

TEST_F(Cockpit, FourMostActiveProjectsAndTheCounts) {
    std::vector<models::VaultAssetMetaV1> assets;
    for (int i = 0; i < 4; ++i) {
        assets.push_back(asset(fmt::format("ast_p{}", i), kNow - (i + 1) * kDay));
    }
    assets.push_back(asset("ast_loose", kNow - 10 * kDay));
    index_assets(assets);
    for (int i = 0; i < 4; ++i) add_project(fmt::format("prj_{}", i), fmt::format("P{}", i), i);
    add_project("prj_empty", "Empty", 9, kNow - 2 * kDay + 5);  // newer than p1's asset, older than p0's
    for (int i = 0; i < 4; ++i) exec(fmt::format("UPDATE assets SET project_id = 'prj_{0}' WHERE id = 'ast_p{0}'", i));
    const auto s = summary();
    EXPECT_EQ(s.total_assets, 5);
    EXPECT_EQ(s.recent_7d_assets, 4);
    EXPECT_EQ(s.triage.recent_ingested_24h, 1);  // a day ago to the millisecond
    EXPECT_EQ(s.triage.unassigned_count, 1);
    EXPECT_EQ(s.project_count, 5u);
    ASSERT_EQ(s.recent_projects.size(), 4u);
    std::vector<std::string> order;
    for (const auto& c : s.recent_projects) order.push_back(c.project_id);
    EXPECT_EQ(order, (std::vector<std::string>{"prj_0", "prj_empty", "prj_1", "prj_2"}));
    EXPECT_EQ(s.recent_projects[0].lineage_count, 1);
    EXPECT_EQ(s.recent_projects[0].cover_thumb_url, "http://127.0.0.1:47831/v1/media/thumb/ast_p0?k=key");
    EXPECT_EQ(s.recent_projects[1].last_updated_at, kNow - 2 * kDay + 5);
    EXPECT_EQ(s.recent_projects[1].lineage_count, 0);
    EXPECT_FALSE(s.recent_projects[1].cover_thumb_url);
}

TEST_F(Cockpit, RecipeCandidatesAndTheirReasons) {
    const std::string prompt = "a cinematic product shot on marble";
    auto five = asset("ast_five", 100, prompt);
    five.organization.rating = 5;
    auto five_sibling = asset("ast_five_v2", 101, prompt);  // same family, lower rating
    five_sibling.root_asset_id = "ast_five";
    five_sibling.organization.rating = 4;
    auto short_prompt = asset("ast_short", 102, "seventeen chars!!");
    short_prompt.organization.rating = 5;
    auto distilled = asset("ast_done", 103, prompt);
    distilled.organization.rating = 5;
    std::vector<models::VaultAssetMetaV1> assets{five, five_sibling, short_prompt, distilled};
    for (int v = 0; v < 4; ++v) {  // a family of four, rated 3
        auto m = asset(fmt::format("ast_fam{}", v), 200 + v, prompt);
        m.root_asset_id = "ast_fam0";
        m.organization.rating = 3;
        assets.push_back(m);
    }
    for (int v = 0; v < 3; ++v) {  // a family of three, rated 4
        auto m = asset(fmt::format("ast_iter{}", v), 300 + v, prompt);
        m.root_asset_id = "ast_iter0";
        m.organization.rating = v == 2 ? 4 : 0;
        assets.push_back(m);
    }
    index_assets(assets);
    (void)vault::ensure_vault_initialized(vault_);
    models::PromptTemplateRecord tpl;
    tpl.id = "tpl_1";
    tpl.title = "done";
    tpl.source_asset_id = "ast_done";
    (void)vault::upsert_prompt_template(vault_, tpl);

    auto db = open_db();
    const auto found = scan_recipe_candidates(vault_, db, 47831, "key", 6);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& c : found) got.emplace_back(c.asset_id, c.reason);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"ast_five", "5★ 高分收藏作品，可一键抽取变量模板"},
                       {"ast_iter2", "历经 3 轮迭代并获 4★ 定稿，极适合沉淀为复用提示词"},
                       {"ast_fam3", "连续打磨 4 个版本的稳定提示词链路"},
                   }));
    EXPECT_EQ(found[0].version_count, 2);
    EXPECT_EQ(scan_recipe_candidates(vault_, db, 47831, "key", 1).size(), 1u);
}

TEST_F(Cockpit, UnlinkedLineagePairs) {
    const auto [a52, b52] = prompts_with(13, 6, 6);      // 13 / 25 = 0.52
    const auto [a51, b51] = prompts_with(51, 25, 24);    // 51 / 100 = 0.51
    index_assets({asset("ast_conv_new", kNow - 1 * kMinute, "赛博朋克城市，夜景"),
                  asset("ast_conv_old", kNow - 20 * kMinute, "a watercolor fox"),
                  asset("ast_j52_new", kNow - 100 * kMinute, b52), asset("ast_j52_old", kNow - 200 * kMinute, a52),
                  asset("ast_j51_new", kNow - 300 * kMinute, b51), asset("ast_j51_old", kNow - 400 * kMinute, a51)});
    exec("INSERT INTO conversations (id, provider, external_conv_id, title, canonical_url, last_captured_at) VALUES ('conv_1', 'chatgpt', 'x', 'chat', 'https://example.com', 1)");
    exec("UPDATE assets SET conversation_id = 'conv_1' WHERE id IN ('ast_conv_new', 'ast_conv_old')");
    const auto found = lineage();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].candidate_id, "lin_ast_conv_old_ast_conv_new");
    EXPECT_EQ(found[0].similarity_pct, 82u);
    EXPECT_EQ(found[0].reason, "同一 AI 对话 20 分钟内连续产出，疑似未挂接衍生版本");
    EXPECT_EQ(found[1].parent_asset_id, "ast_j52_old");
    EXPECT_EQ(found[1].similarity_pct, 52u);
    EXPECT_EQ(found[1].reason, "提示词结构高度重合（相似度 52%）");

    // Linked pairs and members of one family never appear.
    exec("INSERT INTO asset_edges (parent_asset_id, child_asset_id, edge_type, created_at) "
         "VALUES ('ast_conv_new', 'ast_conv_old', 'ai_iterate', 1)");
    exec("UPDATE assets SET root_asset_id = 'ast_j52_old' WHERE id = 'ast_j52_new'");
    EXPECT_TRUE(lineage().empty());
}

TEST(PromptWords, SplitsAtPunctuationAndKeepsLongerPieces) {
    EXPECT_EQ(tokenize_prompt_words("Neon City, neon-city at night"),
              (std::set<std::string>{"neon", "city", "at", "night"}));
    EXPECT_EQ(tokenize_prompt_words("赛博朋克城市，夜景"), (std::set<std::string>{"赛博朋克城市", "夜景"}));
    EXPECT_TRUE(tokenize_prompt_words("a 猫 b").empty());
    EXPECT_FLOAT_EQ(jaccard_of({"a1", "b1"}, {"b1", "c1"}), 1.0f / 3);
    EXPECT_EQ(jaccard_of({}, {"b1"}), 0.0f);
}

class Assistant : public Cockpit {
protected:
    AssistantBatchPlan preview(const std::string& instruction, std::vector<std::string> selected = {},
                               std::optional<std::string> project = std::nullopt) {
        auto db = open_db();
        return preview_assistant_batch_plan(vault_, db, {instruction, std::move(selected), std::move(project)}, 47831,
                                            "key", kNow);
    }
    AssistantExecution execute(const std::vector<AssistantPlanAction>& actions) {
        auto db = open_db();
        return execute_assistant_batch_plan(vault_, db, actions, 47831, "key", [](const std::string& id) {
            models::PromptTemplateRecord t;
            t.id = "tpl_" + id;
            t.title = id;
            t.source_asset_id = id;
            return t;
        });
    }
    static std::vector<std::string> labels(const AssistantBatchPlan& plan) {
        std::vector<std::string> out;
        for (const auto& c : plan.filter_chips) out.push_back(c.label);
        return out;
    }
    static const AssistantPlanAction* action(const AssistantBatchPlan& plan, const std::string& id) {
        for (const auto& a : plan.actions)
            if (a.id == id) return &a;
        return nullptr;
    }
};

TEST_F(Assistant, ReadsTheSentenceIntoChipsSearchAndActions) {
    auto wide = asset("ast_wide", kNow - 3 * kDay);
    wide.width = 1600;
    wide.height = 900;
    auto old = asset("ast_old", kNow - 40 * kDay);
    old.width = 1600;
    old.height = 900;
    auto tall = asset("ast_tall", kNow - 2 * kDay);
    tall.width = 900;
    tall.height = 1600;
    index_assets({wide, old, tall});
    const auto plan = preview("  帮我整理最近30天生成的横版产品摄影图，补充标签并认领血缘 ");
    EXPECT_EQ(plan.instruction, "帮我整理最近30天生成的横版产品摄影图，补充标签并认领血缘");
    EXPECT_EQ(labels(plan), (std::vector<std::string>{"横版构图", "图像资产", "最近 30 天"}));
    EXPECT_EQ(plan.filter_chips[2].dsl_token, "days:30");
    EXPECT_EQ(plan.suggested_search_dsl, "type:image");
    EXPECT_EQ(plan.matched_asset_ids, (std::vector<std::string>{"ast_wide"}));
    EXPECT_EQ(plan.matched_preview_thumbs, (std::vector<std::string>{"http://127.0.0.1:47831/v1/media/thumb/ast_wide?k=key"}));
    const auto* tags = action(plan, "act_add_tags");
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->params, (codec::json{{"tags", codec::json::array({"电商产品"})}}));
    EXPECT_EQ(tags->label, "为 1 项资产追加标签：#电商产品");
    EXPECT_FALSE(action(plan, "act_assign_project"));  // no project named or active
    EXPECT_EQ(plan.summary, fmt::format("已解析你的指令，匹配 1 项资产，生成 {} 项可勾选执行建议（全部本地安全执行且支持撤回）：",
                                        plan.actions.size()));

    // A selection stands for the search and the time chip.
    const auto picked = preview("最近一周 五星 warm landscape 1:1 抠图", {"ast_old", "ast_x"});
    EXPECT_EQ(picked.matched_asset_ids, (std::vector<std::string>{"ast_old", "ast_x"}));
    EXPECT_EQ(labels(picked), (std::vector<std::string>{"横版构图", "暖色调", "图像资产", "4★ 及以上", "最近 7 天"}));
    EXPECT_EQ(picked.suggested_search_dsl, "type:image rating:4");
    ASSERT_TRUE(action(picked, "act_pad_ratio"));
    EXPECT_EQ(action(picked, "act_pad_ratio")->params["target_ratio"], "1:1");
    ASSERT_TRUE(action(picked, "act_vision_cutout"));

    // No keyword: only the unchecked tagging of what the search found.
    const auto plain = preview("随便看看");
    ASSERT_EQ(plain.actions.size(), 1u);
    EXPECT_EQ(plain.actions[0].id, "act_tag_filtered");
    EXPECT_FALSE(plain.actions[0].checked_by_default);
    EXPECT_TRUE(plain.filter_chips.empty());
    EXPECT_EQ(plain.matched_asset_ids.size(), 3u);
}

TEST_F(Assistant, ProjectNamedOrActiveIsAssigned) {
    index_assets({asset("ast_a", kNow - kDay)});
    add_project("prj_blank", "  ", 0);
    add_project("prj_spring", "Spring", 1);
    EXPECT_EQ(action(preview("整理到 spring"), "act_assign_project")->params["project_id"], "prj_spring");
    EXPECT_EQ(action(preview("整理", {}, "prj_spring"), "act_assign_project")->label,
              "将 1 项匹配资产归入项目「Spring」");
    EXPECT_FALSE(action(preview("整理"), "act_assign_project"));
}

TEST_F(Assistant, ExecutesOrganisingActionsAsOneUndo) {
    index_assets({asset("ast_a", kNow - kDay), asset("ast_b", kNow - 2 * kDay)});
    (void)vault::ensure_vault_initialized(vault_);
    add_project("prj_1", "One", 0);
    const auto make = [](std::string id, std::string kind, std::vector<std::string> ids, codec::json params) {
        AssistantPlanAction a;
        a.id = std::move(id);
        a.kind = std::move(kind);
        a.label = a.id;
        a.asset_ids = std::move(ids);
        a.params = std::move(params);
        return a;
    };
    auto done = execute({make("act_add_tags", "add_tags", {"ast_a", "ast_b"}, {{"tags", codec::json::array({"电商产品"})}}),
                         make("act_assign_project", "assign_project", {"ast_a"}, {{"project_id", "prj_1"}}),
                         make("act_x", "ADD_TAGS", {"ast_a"}, {{"tags", codec::json::array({"x"})}}),
                         make("act_cut", "vision_cutout_batch", {}, nullptr)});
    EXPECT_EQ(done.report.executed_count, 3u);
    ASSERT_EQ(done.report.results.size(), 4u);
    EXPECT_EQ(done.report.results[0].detail, "已为 2 项资产补充标签");
    EXPECT_EQ(done.report.results[1].detail, "已归类 1 项资产");
    EXPECT_FALSE(done.report.results[2].ok);
    EXPECT_EQ(done.report.results[2].detail, "暂不支持的操作类型: ADD_TAGS");
    EXPECT_FALSE(done.report.results[3].ok);
    EXPECT_EQ(done.report.results[3].detail, "");
    EXPECT_TRUE(done.report.undoable);
    ASSERT_TRUE(done.entry);
    EXPECT_EQ(done.entry->label, "翠隼助手批量执行 (3 项)");
    EXPECT_EQ(cell("project_id", "ast_a"), "prj_1");
    auto db = open_db();
    EXPECT_EQ(column(db, "SELECT a.id FROM assets a JOIN asset_tags at ON at.asset_id = a.id ORDER BY a.id"),
              (std::vector<std::string>{"ast_a", "ast_b"}));
    vault::apply_undo_actions(vault_, db, done.entry->undo);
    EXPECT_EQ(cell("project_id", "ast_a"), "<null>");
    EXPECT_TRUE(column(db, "SELECT asset_id FROM asset_tags").empty());

    // The status defaults to "ready"; a cut-out reports why it cannot run here.
    auto status = execute({make("act_mark_ready", "set_workflow_status", {"ast_a"}, nullptr),
                           make("act_cut", "vision_cutout_batch", {"ast_a"}, nullptr),
                           make("act_recipe", "distill_recipe", {"ast_a"}, codec::json::object())});
    EXPECT_EQ(status.report.results[0].detail, "已流转 1 项资产为 ready");
    EXPECT_FALSE(status.report.results[1].ok);
    EXPECT_FALSE(status.report.results[1].detail.empty());
    EXPECT_EQ(status.report.results[2].detail, "已沉淀 1 套可复用提示词模板");
    EXPECT_EQ(status.entry->label, "翠隼助手批量执行 (3 项)");
    EXPECT_EQ(vault::read_prompt_templates(vault_).size(), 1u);
}

}  // namespace
}  // namespace brevonix::cockpit_triage
