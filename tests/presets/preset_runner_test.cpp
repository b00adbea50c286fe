#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "common/errors.h"
#include "db/cache_dir.h"
#include "platform/vision_bridge.h"
#include "presets/preset_runner.h"
#include "support/fake_shell.h"
#include "workbench/workbench_fixture.h"

namespace brevonix::workflow_presets {
namespace {

namespace fs = std::filesystem;
using codec::json;

// A segmentation engine that counts its calls and succeeds only on the ones it is told to.
struct CountingEngine {
    int calls = 0;
    std::set<int> succeed_on;
    fs::path mask;
};
CountingEngine* g_counting_engine = nullptr;
extern "C" int preset_counting_cutout(const char* input, const char* output, const char* background,
                                      const char* mask_out, char** error_out) {
    const int call = ++g_counting_engine->calls;
    if (g_counting_engine->succeed_on.count(call))
        return platform::composite_subject_with_mask(input, g_counting_engine->mask, output, background, mask_out,
                                                     error_out);
    *error_out = strdup("未在画面中检测到明显前景主体");
    return 4;
}

WorkflowPresetStep step_of(const std::string& kind) {
    for (const auto& s : step_catalog())
        if (s.kind == kind) return s;
    return {kind, kind, kind, kind};
}

WorkflowPreset custom(const std::string& id, const std::vector<std::string>& kinds) {
    WorkflowPreset p;
    p.id = id;
    p.name = id;
    p.description = "";
    for (const auto& k : kinds) p.steps.push_back(step_of(k));
    return p;
}

class PresetRunner : public testing::WorkbenchFixture {
protected:
    PresetRunner() {
        ctx_.events = &shell_;
        ctx_.config_dir = config_;
        ctx_.vault_root = vault_;
        ctx_.port = kPort;
        ctx_.media_key = kKey;
        engine_.mask = tmp_ / "subject.png";
        testing::write_file(engine_.mask, testing::split_png(8, 8, {255, 255, 255, 255}, {0, 0, 0, 255}));
        g_counting_engine = &engine_;
        ctx_.cutout_bridge = {&preset_counting_cutout, &brevonix_vision_cutout_free};
    }
    ~PresetRunner() override { g_counting_engine = nullptr; }

    void add_two() {
        a_ = add_image(testing::solid_png(40, 30, {200, 100, 50, 255}), "Alpha");
        b_ = add_image(testing::solid_png(30, 40, {50, 100, 200, 255}), "Beta");
    }
    void store(std::vector<WorkflowPreset> extra) {
        auto all = builtin_workflow_presets();
        for (auto& p : extra) all.push_back(std::move(p));
        save_workflow_presets(config_, all);
    }
    WorkflowPresetRunRequest request(const std::string& preset, bool trial = false) {
        WorkflowPresetRunRequest r;
        r.preset_id = preset;
        r.is_trial = trial;
        return r;
    }
    PresetRunOutcome run(const WorkflowPresetRunRequest& r) { return execute_workflow_preset(ctx_, r); }
    StructuredError failure(const WorkflowPresetRunRequest& r) {
        try {
            (void)run(r);
        } catch (const AppError& e) {
            if (e.structured()) return *e.structured();
            return StructuredError::make(BrevonixErrorCode::Internal, std::string("plain: ") + e.what());
        }
        return StructuredError::make(BrevonixErrorCode::Internal, "<no failure>");
    }
    // "index:status" of every step event, with the detail when there is one.
    std::vector<std::string> step_events() {
        std::vector<std::string> out;
        for (const auto& [name, p] : shell_.events) {
            if (name != kPresetStepEvent) continue;
            std::string line = std::to_string(p["step_index"].get<int>()) + ":" + p["status"].get<std::string>();
            if (p["detail"].is_string()) line += ":" + p["detail"].get<std::string>();
            out.push_back(line);
        }
        return out;
    }
    std::string status_of(const std::string& id) {
        return column(*db_, "SELECT COALESCE(workflow_status, 'draft') FROM assets WHERE id = '" + id + "'").at(0);
    }
    fs::path trials_dir() { return db::local_cache_dir(vault_) / "preset_trials"; }

    testing::RecordingShell shell_;
    fs::path config_ = tmp_ / "config";
    PresetRunContext ctx_;
    CountingEngine engine_;
    std::string a_, b_;
};

TEST_F(PresetRunner, APresetNamedByItsNameRunsUnderItsId) {
    add_two();
    auto r = request("  血缘归档与 AI 续创上下文包 ", true);
    r.asset_ids = {" ", b_, a_};
    const auto out = run(r);
    EXPECT_EQ(out.report.preset_id, "preset_ai_lineage_pack");
    EXPECT_EQ(out.report.preset_name, "血缘归档与 AI 续创上下文包");
    EXPECT_TRUE(out.report.ok);
    EXPECT_EQ(out.report.processed_count, 2u);
    EXPECT_TRUE(out.report.run_id.starts_with("prun_")) << out.report.run_id;
    ASSERT_TRUE(out.report.context_md_path);
    EXPECT_TRUE(fs::is_regular_file(*out.report.context_md_path));
    EXPECT_NE(testing::read_file(*out.report.context_md_path).find(b_), std::string::npos);  // the first target's
    EXPECT_FALSE(out.report.output_dir);  // no step writes into one
    EXPECT_EQ(step_events(), (std::vector<std::string>{"0:running", "0:done:已校验 2 项资产标签与分类（补全 0 项）",
                                                       "1:running", "1:done:已组装 AI 协作包（关键帧 0 张 · context.md 已就绪）"}));
    for (const auto& [name, p] : shell_.events) {
        EXPECT_EQ(p["preset_id"], "preset_ai_lineage_pack");
        EXPECT_EQ(p["run_id"], out.report.run_id);
        EXPECT_EQ(p["total_steps"], 2);
    }
    EXPECT_FALSE(cancel_preset_run(out.report.run_id));  // a finished run is no longer known
}

TEST_F(PresetRunner, SetUpFailures) {
    // An empty vault: nothing to work on, and nothing announced.
    StructuredError e = failure(request("preset_social_kit"));
    EXPECT_EQ(e.code, BrevonixErrorCode::AssetNotFound);
    EXPECT_EQ(e.message, "当前所选项目或资产库中暂无可处理的作品，请先收集或导入至少一件资产");
    EXPECT_TRUE(shell_.events.empty());

    e = failure(request("preset_nowhere"));
    EXPECT_EQ(e.code, BrevonixErrorCode::InvalidInput);
    EXPECT_EQ(e.message, "未找到工作流预设 `preset_nowhere`");
    EXPECT_EQ(e.next, "Call preset_run with action='list' to inspect available preset IDs.");

    auto closed = custom("preset_closed", {"mark_workflow_review"});
    closed.agent_enabled = false;
    store({closed});
    add_two();
    ctx_.agent_caller = true;
    e = failure(request("preset_closed"));
    EXPECT_EQ(e.code, BrevonixErrorCode::McpToolDisabled);
    EXPECT_EQ(e.message, "预设「preset_closed」未开启『允许 AI 助手调用』开关");
    EXPECT_EQ(e.action, "open_agent_hub");
    EXPECT_EQ(status_of(a_), "draft");
    ctx_.agent_caller = false;
    EXPECT_TRUE(run(request("preset_closed")).report.ok);  // the panel may run it
    EXPECT_EQ(status_of(a_), "review");

    EXPECT_FALSE(cancel_preset_run("prun_unknown"));
}

TEST_F(PresetRunner, ATrialLeavesTheVaultAsItWas) {
    add_two();
    models::AutomationConfig organising;  // the organiser would tag both images
    (void)vault::save_automation_config(vault_, organising);
    store({custom("preset_everything", {"auto_organize", "social_kit_export", "deep_sanitize_deliver", "proposal_gallery",
                                        "mark_workflow_ready", "vision_cutout_batch", "smart_pad_ratio_batch"})});
    const auto snapshot = [&] {
        std::vector<std::string> rows = column(*db_, "SELECT quote(a.id) || quote(a.workflow_status) || quote(a.updated_at) "
                                                     "|| quote(a.is_cover) || quote(a.category_id) FROM assets a ORDER BY id");
        for (const auto& t : column(*db_, "SELECT asset_id || tag_id FROM asset_tags ORDER BY 1")) rows.push_back(t);
        for (const auto& e : fs::recursive_directory_iterator(vault_))
            if (e.path().filename() == "meta.json" || e.path().filename() == "vault.json")
                rows.push_back(e.path().string() + "=" + testing::read_file(e.path()));
        return rows;
    };
    const auto before = snapshot();

    const auto out = run(request("preset_everything", true));
    EXPECT_TRUE(out.report.ok);
    EXPECT_TRUE(out.undo_entries.empty());
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(engine_.calls, 0);
    ASSERT_TRUE(out.report.output_dir);
    EXPECT_EQ(fs::path(*out.report.output_dir), trials_dir() / out.report.run_id);
    EXPECT_FALSE(fs::exists(*out.report.output_dir));  // the sandbox is cleaned once the trial is done
    ASSERT_EQ(out.report.steps.size(), 7u);
    const auto& steps = out.report.steps;
    EXPECT_TRUE(steps[0].detail->starts_with("已校验 2 项资产标签与分类（补全 ")) << *steps[0].detail;
    EXPECT_NE(*steps[0].detail, "已校验 2 项资产标签与分类（补全 0 项）");
    EXPECT_EQ(steps[1].detail, "已生成 2 项扁平编号社媒素材与发布文案清单");
    EXPECT_TRUE(steps[2].detail->starts_with("已导出 2 项（洁净位图 ")) << *steps[2].detail;
    EXPECT_EQ(steps[3].detail, "已生成含 2 项作品与审批回执码的离线画廊 HTML");
    EXPECT_EQ(steps[4].detail, "试运行预览：正式执行时将把 2 项作品设为「待发」");
    EXPECT_EQ(steps[5].detail, "试运行预览：正式执行时将对 2 项图像资产跑 Apple Vision 原生离线抠图并存为 V+1");
    EXPECT_EQ(steps[6].detail, "试运行预览：正式执行时将对 2 项图像资产无损扩边至 1:1 并存为 V+1");
    EXPECT_FALSE(fs::exists(trials_dir() / out.report.run_id));
}

TEST_F(PresetRunner, ARealSocialKitRunDeliversAndSetsReadyOnce) {
    add_two();
    const fs::path dest = tmp_ / "out";
    auto r = request("preset_social_kit");
    r.dest_dir = dest.string();
    const auto out = run(r);
    EXPECT_TRUE(out.report.ok);
    EXPECT_EQ(out.report.output_dir, dest.string());
    ASSERT_EQ(out.report.steps.size(), 2u);
    EXPECT_EQ(out.report.steps[1].detail, "已将 2 项作品流转至「ready」（可 ⌘Z 撤销）");
    EXPECT_EQ(status_of(a_), "ready");
    EXPECT_EQ(status_of(b_), "ready");
    ASSERT_EQ(out.undo_entries.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(dest / "发布文案与话题.md"));
    EXPECT_FALSE(fs::exists(trials_dir()));
}

TEST_F(PresetRunner, ABlankDestinationUsesTheRunFolderNotThePresetsOwn) {
    add_two();
    auto own = custom("preset_own_folder", {"social_kit_export"});
    own.default_dest_dir = (tmp_ / "preset_default").string();
    store({own});
    auto r = request("preset_own_folder");
    r.dest_dir = "  ";
    const auto out = run(r);
    ASSERT_TRUE(out.report.output_dir);
    EXPECT_EQ(fs::path(*out.report.output_dir), trials_dir() / out.report.run_id);
    EXPECT_TRUE(fs::is_directory(*out.report.output_dir));  // a real run keeps what it made
    EXPECT_FALSE(fs::exists(tmp_ / "preset_default"));

    // Without any folder in the request the preset's own is used.
    const auto second = run(request("preset_own_folder"));
    EXPECT_EQ(second.report.output_dir, (tmp_ / "preset_default").string());
    EXPECT_TRUE(fs::is_regular_file(tmp_ / "preset_default" / "发布文案与话题.md"));
}

TEST_F(PresetRunner, CancelBetweenStepsStopsAndCleansUp) {
    add_two();
    store({custom("preset_two", {"social_kit_export", "mark_workflow_review"})});
    shell_.on_emit = [](std::string_view, const json& p) {
        if (p["step_index"] == 0 && p["status"] == "running") {
            EXPECT_TRUE(cancel_preset_run(p["run_id"].get<std::string>()));
        }
    };
    const auto out = run(request("preset_two"));
    EXPECT_FALSE(out.report.ok);
    EXPECT_TRUE(out.report.cancelled);
    EXPECT_FALSE(out.report.output_dir);
    EXPECT_FALSE(out.report.proposal_gallery_path);
    EXPECT_FALSE(out.report.context_md_path);
    EXPECT_EQ(out.report.processed_count, 2u);
    ASSERT_EQ(out.report.steps.size(), 2u);
    EXPECT_EQ(out.report.steps[0].status, "done");
    EXPECT_EQ(out.report.steps[1].status, "cancelled");
    EXPECT_EQ(out.report.steps[1].detail, "用户已取消运行");
    EXPECT_EQ(step_events().back(), "1:cancelled:用户已取消运行");
    EXPECT_EQ(status_of(a_), "draft");
    EXPECT_TRUE(out.undo_entries.empty());
    EXPECT_FALSE(fs::exists(trials_dir() / out.report.run_id));
}

TEST_F(PresetRunner, AnUnknownKindFailsAtItsStepAfterEarlierStepsTookEffect) {
    add_two();
    store({custom("preset_bad", {"mark_workflow_review", "social_kit_export", "Bogus_Kind", "mark_workflow_ready"})});
    const StructuredError e = failure(request("preset_bad"));
    EXPECT_EQ(e.code, BrevonixErrorCode::InvalidInput);
    EXPECT_EQ(e.message, "未知的预设步骤类型：`Bogus_Kind`");
    const auto events = step_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "2:error:未知的预设步骤类型：`Bogus_Kind`");
    EXPECT_EQ(status_of(a_), "review");  // the first step's change stays
    ASSERT_TRUE(fs::exists(trials_dir()));
    EXPECT_TRUE(fs::is_empty(trials_dir()));  // the run folder went with the failure
}

TEST_F(PresetRunner, CutOutsStopAtTwentyFourTargets) {
    add_two();
    store({custom("preset_cut", {"vision_cutout_batch"})});
    auto r = request("preset_cut");
    r.asset_ids.assign(30, a_);

    engine_.succeed_on = {1};
    const auto one = run(r);
    EXPECT_EQ(engine_.calls, 24);
    EXPECT_EQ(one.report.steps.at(0).detail, "已完成 1 项原生硬件抠图并挂接 V+1 血缘");
    EXPECT_EQ(asset_count(), 3);  // one new version, not the cover
    EXPECT_EQ(column(*db_, "SELECT is_cover FROM assets WHERE root_asset_id = '" + a_ + "' AND id != '" + a_ + "'"),
              std::vector<std::string>{"0"});

    engine_ = CountingEngine{0, {}, engine_.mask};
    const StructuredError e = failure(r);
    EXPECT_EQ(engine_.calls, 24);
    EXPECT_EQ(e.code, BrevonixErrorCode::Internal);
    EXPECT_EQ(e.message, "未在画面中检测到明显前景主体");
    EXPECT_EQ(step_events().back(), "0:error:未在画面中检测到明显前景主体");

    // This system's own bridge reports the facility missing, which fails the step.
    ctx_.cutout_bridge = workbench_compose::platform_cutout_bridge();
    EXPECT_EQ(failure(r).message, "本系统没有端侧主体抠图功能（可使用云端算力抠图）");
}

}  // namespace
}  // namespace brevonix::workflow_presets
