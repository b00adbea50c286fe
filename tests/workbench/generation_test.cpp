#include "workbench/generation.h"

#include <gtest/gtest.h>

#include "catalogue/collection_writers.h"
#include "catalogue/collections.h"
#include "cloud/ai_jobs.h"
#include "cloud/commands.h"
#include "cloud/gateway_config.h"
#include "common/encoding.h"
#include "support/fake_vision_server.h"
#include "workbench/command_fixture.h"

namespace brevonix::workbench_compose {
namespace {

namespace fs = std::filesystem;
using codec::json;
using testing::FakeVisionServer;
using Reply = FakeVisionServer::Reply;

TEST(GenerationPrompt, StyleKitComposition) {
    models::StyleKitRecord kit;
    kit.name = "K";
    kit.positive_directives = {"a", "b"};
    kit.palette_hexes = {"#111111", "#222222"};
    kit.negative_guardrails = {"x", "y"};
    EXPECT_EQ(compose_styled_prompt("  cat  ", std::string("blur"), &kit),
              (StyledPrompt{"cat\n[风格规范: K] a，b；品牌配色参考: #111111 / #222222", std::string("blur；x，y")}));
    models::StyleKitRecord bare;
    bare.name = "Bare";
    EXPECT_EQ(compose_styled_prompt(" cat ", std::string("  "), &bare), (StyledPrompt{"cat", std::nullopt}));
    bare.negative_guardrails = {"x"};
    EXPECT_EQ(compose_styled_prompt("cat", std::nullopt, &bare), (StyledPrompt{"cat", std::string("x")}));
}

TEST(GenerationPrompt, CapabilityTable) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"img2vid", "cross_modal_derive", "video"},  {"style_transfer", "ai_style_transfer", "image"},
        {"inpaint", "ai_inpaint", "image"},          {"upscale", "ai_upscale", "image"},
        {"img2img", "ai_remix_primary", "image"},    {"Upscale", "ai_remix_primary", "image"},
    };
    for (const auto& [capability, edge, media] : cases) {
        EXPECT_EQ(generation_edge_type(capability), edge) << capability;
        EXPECT_EQ(generation_media_type(capability), media) << capability;
    }
}

class Generation : public testing::WorkbenchCommandFixture {
protected:
    Generation() {
        register_generation_commands(table);
        cloud_compute::register_cloud_commands(table);
    }

    void configure(const cloud_compute::ComputeGatewayConfigPatch& patch) {
        (void)cloud_compute::update_compute_gateway_config(config_dir(), patch);
    }
    cloud_compute::AiJobRecord only_job() {
        auto jobs = cloud_compute::list_ai_jobs(*db_, 50);
        EXPECT_EQ(jobs.size(), 1u);
        return jobs.empty() ? cloud_compute::AiJobRecord{} : jobs.front();
    }
    GenerationContext context() const {
        GenerationContext c;
        c.vault_root = vault_;
        c.config_dir = config_dir();
        c.port = kPort;
        c.media_key = kKey;
        c.poll_interval = std::chrono::milliseconds(1);
        return c;
    }
};

TEST_F(Generation, TheLocalChannelStoresOneLinkedVersion) {
    use_vault();
    const std::string primary = add_image(testing::solid_png(30, 20, {10, 20, 30, 255}));
    const std::string ref = add_image(testing::solid_png(20, 30, {90, 20, 30, 255}), "Ref", {"ref"});
    const std::string result_png = testing::solid_png(32, 32, {1, 2, 3, 255});
    FakeVisionServer endpoint;
    endpoint.on("/v1/images/generations", [&](const auto&) {
        return Reply{200, "OK", R"({"data": [{"b64_json": ")" + encoding::base64_encode(result_png) + R"("}]})"};
    });
    cloud_compute::ComputeGatewayConfigPatch patch;
    patch.local_base_url = endpoint.url("/v1");
    configure(patch);

    const app::CommandOutcome out = dispatcher.call(
        "cmd_workbench_generate_ai",
        json{{"req", {{"channel", "local_model"}, {"model_id", "gpt-image-1"}, {"prompt", " a new harbour "},
                      {"primary_asset_id", primary}, {"ref_asset_ids", {ref, primary}}, {"aspect_ratio", "9:16"}}}});
    ASSERT_TRUE(out.ok) << out.text;
    const json answer = json::parse(out.text);
    ASSERT_EQ(answer["derived_assets"].size(), 1u);
    const std::string made = answer["derived_assets"][0]["item"]["id"];
    EXPECT_EQ(answer["job"]["status"], "done");
    EXPECT_EQ(answer["job"]["remote_task_id"], nullptr);
    EXPECT_EQ(answer["job"]["quoted_credits"], 0);
    EXPECT_EQ(answer["job"]["result_asset_ids"], json::array({made}));
    EXPECT_EQ(answer["derived_assets"][0]["item"]["title"], "AI 二创 · gpt-image-1");
    EXPECT_EQ(announced(), std::vector<std::string>{made});
    EXPECT_TRUE(endpoint.requests()[0].body.find(R"("size":"1024x1536")") != std::string::npos);

    EXPECT_EQ(edges_into(made), (std::vector<std::string>{primary + ">ai_remix_primary", ref + ">ai_reference"}));
    EXPECT_EQ(cover_of_chain(primary), made);
    const auto detail = db::get_asset_detail(*db_, vault_, made, kPort, kKey);
    EXPECT_TRUE(fs::path(detail.file_abs_path).filename().string().starts_with("remix_v_"));
    EXPECT_TRUE(detail.file_abs_path.ends_with("_1.png")) << detail.file_abs_path;
    EXPECT_EQ(sidecar_of(detail).provider, "local_model");
    EXPECT_EQ(detail.item.tags, (std::vector<std::string>{"dawn", "sea"}));

    const cloud_compute::AiJobRecord job = only_job();
    EXPECT_EQ(job.status, "done");
    EXPECT_EQ(job.prompt, "a new harbour");
    EXPECT_EQ(job.ref_asset_ids, (std::vector<std::string>{ref, primary}));
    EXPECT_EQ(job.idempotency_key, "bv5_" + job.id);
    EXPECT_TRUE(job.id.starts_with("job_"));
}

TEST_F(Generation, AnUnknownChannelFailsTheJob) {
    use_vault();
    const app::CommandOutcome out = dispatcher.call(
        "cmd_workbench_generate_ai", json{{"req", json::array({"browser_copilot", "img2img", "m", "p"})}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, "不支持的直出通道: browser_copilot");
    const cloud_compute::AiJobRecord job = only_job();
    EXPECT_EQ(job.status, "failed");
    EXPECT_EQ(job.error_message, "不支持的直出通道: browser_copilot");
    EXPECT_EQ(job.capability, "img2img");
    EXPECT_TRUE(announced().empty());
}

TEST_F(Generation, AResultThatCannotBeStoredFailsTheJob) {
    use_vault();
    FakeVisionServer endpoint;
    endpoint.on("/v1/images/generations", [](const auto&) { return Reply{200, "OK", R"({"data": [{"b64_json": ""}]})"}; });
    cloud_compute::ComputeGatewayConfigPatch patch;
    patch.local_base_url = endpoint.url("/v1");
    configure(patch);
    WorkbenchGenerateRequest req;
    req.channel = "local_model";
    req.model_id = "m";
    req.prompt = "p";
    EXPECT_EQ(testing::failure_of([&] { (void)execute_workbench_generate(context(), req); }), "Empty asset payload");
    const cloud_compute::AiJobRecord job = only_job();
    EXPECT_EQ(job.status, "failed");
    EXPECT_EQ(job.error_message, "Empty asset payload");
}

// The input list (primary A, references B, A, B, C, kit anchors D and E) offers A, B, C and D
// to the gateway; the references B and C are linked to the result, A by the capability's edge.
TEST_F(Generation, TheGatewayChannelUploadsTheInputListAndLinksReferences) {
    use_vault();
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(add_image(testing::solid_png(10 + i, 10, {std::uint8_t(40 * i), 1, 1, 255}), "in" + std::to_string(i),
                                {"t" + std::to_string(i)}));
    models::StyleKitRecord kit;
    kit.id = "kit1";
    kit.name = "House";
    kit.positive_directives = {"soft"};
    kit.anchor_asset_ids = {ids[3], ids[4]};
    (void)vault::upsert_style_kit(vault_, kit);

    const std::string out1 = testing::solid_png(16, 16, {7, 7, 7, 255});
    FakeVisionServer gateway;
    int uploads = 0;
    gateway.on("/api/creator/assets/", [&](const auto&) {
        return Reply{200, "OK", R"({"data": {"id": "g)" + std::to_string(++uploads) + R"("}})"};
    });
    gateway.on("/api/creator/quotes", [](const auto&) { return Reply{200, "OK", R"({"data": {"id": "q", "costCredits": 7}})"}; });
    gateway.on("/api/creator/tasks/", [](const auto&) {
        return Reply{200, "OK", R"({"data": {"id": "task-1", "status": "success", "outputs": [{"url": "/o/1"}]}})"};
    });
    gateway.on("/o/1", [&](const auto&) {
        Reply r{200, "OK", out1};
        r.content_type = "image/png";
        return r;
    });
    cloud_compute::ComputeGatewayConfigPatch patch;
    patch.kavrino_base_url = gateway.url("");
    patch.kavrino_session_token = "tok";
    configure(patch);

    WorkbenchGenerateRequest req;
    req.channel = "kavrino_cloud";
    req.capability = "style_transfer";
    req.model_id = "seedream-5-pro";
    req.prompt = "p";
    req.primary_asset_id = ids[0];
    req.ref_asset_ids = {ids[1], ids[0], ids[1], ids[2]};
    req.style_kit_id = "kit1";
    const WorkbenchGenerateResponse r = execute_workbench_generate(context(), req);
    EXPECT_EQ(uploads, 4);
    ASSERT_EQ(r.derived_assets.size(), 1u);
    const std::string made = r.derived_assets[0].item.id;
    EXPECT_EQ(r.job.remote_task_id, "task-1");
    EXPECT_EQ(r.job.quoted_credits, 7);
    EXPECT_EQ(r.job.prompt, "p\n[风格规范: House] soft");
    EXPECT_EQ(edges_into(made), (std::vector<std::string>{ids[0] + ">ai_style_transfer", ids[1] + ">ai_reference",
                                                          ids[2] + ">ai_reference"}));
    EXPECT_EQ(r.derived_assets[0].item.tags, std::vector<std::string>{"t0"}) << "the first input's tags";
    const cloud_compute::AiJobRecord job = only_job();
    EXPECT_EQ(job.status, "done");
    EXPECT_EQ(job.remote_task_id, "task-1");
    EXPECT_EQ(job.result_asset_ids, std::vector<std::string>{made});
}

// A recipe's post steps run on every result: twice for two, each line twice in the summary,
// and the template counted once per result.
TEST_F(Generation, RecipePostStepsRunOnEveryResult) {
    use_vault();
    const std::string out1 = testing::solid_png(16, 16, {7, 7, 7, 255}), out2 = testing::solid_png(16, 16, {9, 9, 9, 255});
    FakeVisionServer gateway;
    gateway.on("/api/creator/quotes", [](const auto&) { return Reply{200, "OK", R"({"quoteId": "q"})"}; });
    gateway.on("/api/creator/tasks/", [](const auto&) {
        return Reply{200, "OK", R"({"id": "t", "status": "success", "outputs": [{"url": "/o/1"}, {"url": "/o/2"}]})"};
    });
    gateway.on("/o/1", [&](const auto&) { return Reply{200, "OK", out1, {}, "image/png"}; });
    gateway.on("/o/2", [&](const auto&) { return Reply{200, "OK", out2, {}, "image/png"}; });
    cloud_compute::ComputeGatewayConfigPatch patch;
    patch.kavrino_base_url = gateway.url("");
    patch.kavrino_session_token = "tok";
    configure(patch);
    models::PromptTemplateRecord recipe;
    recipe.id = "rcp1";
    recipe.title = "Recipe";
    recipe.content = "c";
    models::RecipePostStep step;
    step.id = "s1";
    step.kind = "set_workflow_status";
    step.params = json{{"status", "review"}};
    recipe.post_steps = {step};
    (void)vault::upsert_prompt_template(vault_, recipe);

    WorkbenchGenerateRequest req;
    req.channel = "kavrino_cloud";
    req.model_id = "m";
    req.prompt = "p";
    req.recipe_id = "rcp1";
    const WorkbenchGenerateResponse r = execute_workbench_generate(context(), req);
    ASSERT_EQ(r.derived_assets.size(), 2u);
    EXPECT_EQ(r.post_steps_summary,
              (std::vector<std::string>{"set_workflow_status: 流转状态已更新为 review", "set_workflow_status: 流转状态已更新为 review"}));
    for (const auto& d : r.derived_assets) EXPECT_EQ(d.item.workflow_status, "review");
    std::uint64_t uses = 0;
    for (const auto& t : vault::read_prompt_templates(vault_))
        if (t.id == "rcp1") uses = t.usage_count;
    EXPECT_EQ(uses, 2u);
}

// Outputs on another host are outside links: fetched through the download guard, without the
// session; one that leads to this machine (other than the gateway itself) is refused.
TEST_F(Generation, OutputsElsewhereGoThroughTheDownloadGuard) {
    use_vault();
    const std::string picture = testing::solid_png(12, 12, {3, 4, 5, 255});
    FakeVisionServer cdn;
    cdn.on("/file.png", [&](const auto&) { return Reply{200, "OK", picture, {}, "image/png"}; });
    FakeVisionServer gateway;
    std::string outputs;
    gateway.on("/api/creator/quotes", [](const auto&) { return Reply{200, "OK", R"({"quoteId": "q"})"}; });
    gateway.on("/api/creator/tasks/", [&](const auto&) {
        return Reply{200, "OK", R"({"id": "t", "status": "success", "outputs": )" + outputs + "}"};
    });
    cloud_compute::ComputeGatewayConfigPatch patch;
    patch.kavrino_base_url = gateway.url("");
    patch.kavrino_session_token = "tok";
    configure(patch);
    GenerationContext ctx = context();
    ctx.outside_hooks.resolve = [](const std::string& host) {
        return host == "cdn.test" ? std::vector<std::string>{"203.0.113.10"} : std::vector<std::string>{};
    };
    ctx.outside_hooks.route = [](const std::string& a) { return a == "203.0.113.10" ? std::string("127.0.0.1") : a; };
    WorkbenchGenerateRequest req;
    req.channel = "kavrino_cloud";
    req.model_id = "flux-2-klein-4b";
    req.prompt = "p";

    outputs = R"([{"url": "http://cdn.test:)" + std::to_string(cdn.port()) + R"(/file.png"}])";
    const WorkbenchGenerateResponse r = execute_workbench_generate(ctx, req);
    ASSERT_EQ(r.derived_assets.size(), 1u);
    ASSERT_EQ(cdn.count("/file.png"), 1u);
    EXPECT_FALSE(cdn.requests()[0].has_header("Cookie"));

    outputs = R"([{"url": ")" + cdn.url("/file.png") + R"("}])";
    const std::string refused = testing::failure_of([&] { (void)execute_workbench_generate(ctx, req); });
    EXPECT_TRUE(refused.starts_with("拉取 Kavrino 成片失败: ")) << refused;
    EXPECT_EQ(cdn.count("/file.png"), 1u);
}

TEST_F(Generation, AGatewayTaskGivenUpOnKeepsItsTaskId) {
    use_vault();
    FakeVisionServer gateway;
    gateway.on("/api/creator/quotes", [](const auto&) { return Reply{200, "OK", R"({"quoteId": "q"})"}; });
    gateway.on("/api/creator/tasks/", [](const auto&) { return Reply{200, "OK", R"({"id": "slow-1"})"}; });
    gateway.on("/api/creator/tasks/slow-1", [](const auto&) { return Reply{200, "OK", R"({"id": "slow-1", "status": "queued"})"}; });
    cloud_compute::ComputeGatewayConfigPatch patch;
    patch.kavrino_base_url = gateway.url("");
    patch.kavrino_session_token = "tok";
    configure(patch);
    WorkbenchGenerateRequest req;
    req.channel = "kavrino_cloud";
    req.model_id = "flux-2-klein-4b";
    req.prompt = "p";
    const std::string failure = testing::failure_of([&] { (void)execute_workbench_generate(context(), req); });
    EXPECT_TRUE(failure.starts_with("云端任务 slow-1 仍在排队/处理中")) << failure;
    EXPECT_EQ(gateway.count("/api/creator/tasks/slow-1"), 40u);
    const cloud_compute::AiJobRecord job = only_job();
    EXPECT_EQ(job.status, "failed");
    EXPECT_EQ(job.remote_task_id, "slow-1");
    EXPECT_EQ(job.quoted_credits, 0);
}

TEST_F(Generation, JobListLimits) {
    use_vault();
    for (int i = 0; i < 55; ++i) {
        cloud_compute::AiJobRecord j;
        j.id = "job_" + std::to_string(i);
        j.idempotency_key = "bv5_" + j.id;
        j.channel = "local_model";
        j.capability = "img2img";
        j.model_id = "m";
        j.prompt = "p";
        j.status = "done";
        j.created_at = j.updated_at = 1000 + i;
        cloud_compute::insert_ai_job(*db_, j);
    }
    db_->exec("UPDATE ai_jobs SET ref_asset_ids_json = 'not json' WHERE id = 'job_54'");
    auto listed = [&](json args) {
        const app::CommandOutcome out = dispatcher.call("cmd_list_ai_jobs", std::move(args));
        EXPECT_TRUE(out.ok) << out.text;
        return json::parse(out.text);
    };
    const json one = listed({{"limit", 0}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["id"], "job_54");
    EXPECT_EQ(one[0]["ref_asset_ids"], json::array());
    EXPECT_EQ(listed({{"limit", 1000}}).size(), 50u);
    EXPECT_EQ(listed(json::object()).size(), 20u);

    cloud_compute::AiJobRecord dup;
    dup.id = "job_1";
    dup.idempotency_key = "other";
    EXPECT_TRUE(testing::failure_of([&] { cloud_compute::insert_ai_job(*db_, dup); }).starts_with("记录算力任务失败: "));
}

}  // namespace
}  // namespace brevonix::workbench_compose
