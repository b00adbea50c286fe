/*
 * Exercises planning, session grouping and plan application against a temporary vault, a scripted
 * recogniser and a local fake model server. Fixture tests index assets first, adjust rows or
 * projects through SQL, then call plan(), which builds a fresh context each time. Recognised text
 * is stored in the vault, so a later plan in the same test sees what an earlier one found, and the
 * expected counts depend on the order of the calls. Model settings reach the plan through a config
 * file, not an argument. The session tests need no vault and work on plain values.
 */
#include "smart/organize_plan.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <map>

#include "commands/undo_apply.h"
#include "smart/plan_apply.h"
#include "smart_fixture.h"
#include "support/fake_vision_server.h"

namespace brevonix::smart_organize {
namespace {

namespace fs = std::filesystem;
using testing::FakeVisionServer;

// cafe and bad hold nothing but hex digits, just like a1b2c3d4, and count as generic; a second
// word, as in cafe menu, makes the name meaningful. Each name is streamed into its assertion, so a
// failure says which entry broke.
TEST(GenericNames, RecognisesNamesThatSayNothing) {
    for (const char* generic : {"IMG_1234.JPG", "DSC0042", "Screenshot 2024-01-01 at 10.00.00.png", "截屏2024",
                                "微信图片_2024", "未命名-1", "a1b2c3d4.png", "2024-05-01", ".png", "cafe", "bad", "  ",
                                "PXL_20240101.jpg", "ComfyUI_00012_.png", "clipboard.png"})
        EXPECT_TRUE(is_ugly_generic_filename(generic)) << generic;
    for (const char* meaningful : {"Spring poster.png", "cafe menu", "海报", "logo-v2.svg"})
        EXPECT_FALSE(is_ugly_generic_filename(meaningful)) << meaningful;
}

// No limit means 30; a given one is forced into 1 to 80, so 0 still plans one asset.
TEST(PlanLimit, ClampsTheBatch) {
    EXPECT_EQ(clamp_plan_limit(std::nullopt), 30u);
    EXPECT_EQ(clamp_plan_limit(0), 1u);
    EXPECT_EQ(clamp_plan_limit(500), 80u);
}

// Recognises from a table of asset folder names and counts its calls.
struct PlanRecognizer {
    // Keyed by the asset's folder, the parent of its stored file. A thumbnail lies in another
    // folder, so its lookup misses and yields empty text.
    std::map<std::string, std::string> by_asset;
    // Shared by pointer because an atomic cannot be copied, while the lambda from fn() has to be;
    // all copies add to the same counter.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    // The lambda owns a copy of the table, so it may outlive the recogniser it came from, even a
    // temporary. Changes to by_asset reach only functions made afterwards.
    TextRecognizer fn() const {
        return [table = by_asset, calls = calls](const fs::path& image) -> std::string {
            ++*calls;
            auto it = table.find(image.parent_path().filename().string());
            return it == table.end() ? "" : it->second;
        };
    }
};

class OrganizePlan : public testing::SmartVaultFixture {
protected:
    fs::path config_dir_ = tmp_ / "config";

    void exec(const std::string& sql) {
        auto db = open_db();
        db.exec(sql);
    }
    // The values are pasted into the SQL text, so id and name must not contain a single quote.
    void add_project(const std::string& id, const std::string& name, int order) {
        exec(fmt::format("INSERT INTO projects (id, name, sort_order, created_at) VALUES ('{}', '{}', {}, 1)", id, name,
                         order));
    }
    // Overwrites the config that the next plan() reads. Callers pass a base_url ending in /v1, and
    // the request then goes to /chat/completions below it.
    void enable_model(const std::string& base_url, std::uint32_t max_tags = 5) {
        SmartAiConfig config;
        config.enabled = true;
        config.base_url = base_url;
        config.max_tags_per_asset = max_tags;
        write_smart_ai_config(config_dir_, config);
    }
    SmartOrganizePlan plan(PlanRequest request, const PlanRecognizer& recognizer = {}) {
        PlanContext context;
        context.vault_root = vault_;
        context.config_dir = config_dir_;
        context.port = 47831;
        context.media_key = "key";
        context.recognise = recognizer.fn();
        return generate_smart_organize_plan(context, request);
    }
    // Returns a pointer into p, so the plan must be kept in a variable for as long as the result
    // is used. nullptr means that the asset got no proposal.
    static const SmartOrganizeProposal* find(const SmartOrganizePlan& p, const std::string& id) {
        for (const auto& proposal : p.proposals)
            if (proposal.asset_id == id) return &proposal;
        return nullptr;
    }
};

TEST_F(OrganizePlan, LimitsTheBatchAndFallsBackToUnassigned) {
    std::vector<models::VaultAssetMetaV1> assets;
    for (int i = 0; i < 85; ++i) assets.push_back(testing::image_meta(fmt::format("ast_{:02}", i), 1'700'000'000'000 + i));
    index_assets(assets);
    add_project("prj_a", "Alpha", 0);
    // Giving ast_84, the newest asset, a project leaves 84 unassigned ones, still more than the
    // upper limit of 80.
    exec("UPDATE assets SET project_id = 'prj_a', user_prompt = 'A lighthouse at dusk' WHERE id = 'ast_84'");

    PlanRecognizer recognizer;
    // The first plan recognises one image, the second the other 79 of its 80 and the third none,
    // at two calls per image: 2 + 158 = 160.
    EXPECT_EQ(plan({.limit = 0}, recognizer).scanned_count, 1u);
    EXPECT_EQ(plan({.limit = 500}, recognizer).scanned_count, 80u);
    EXPECT_EQ(plan({}, recognizer).scanned_count, 30u);
    // Recognition ran once per image (its file, then its thumbnail), whatever the number of plans.
    EXPECT_EQ(*recognizer.calls, 160);
    // Empty text, not NULL, marks an image that was tried without result and keeps later plans
    // from recognising it again.
    EXPECT_EQ(cell("ocr_text", "ast_83"), "");

    // "selected" with ids: newest by creation first; without ids, or an unknown scope: unassigned.
    auto selected = plan({.scope = "selected", .asset_ids = {"ast_01", "ast_84", "ast_50"}, .limit = 2}, recognizer);
    EXPECT_EQ(selected.scanned_count, 2u);
    auto empty_selection = plan({.scope = "selected", .limit = 80}, recognizer);
    auto everything = plan({.scope = "everything", .limit = 80}, recognizer);
    EXPECT_EQ(empty_selection.scanned_count, 80u);
    EXPECT_EQ(everything.scanned_count, 80u);
    EXPECT_EQ(find(everything, "ast_84"), nullptr);  // it has a project
    // The recent scope takes assets with a project too. That ast_84 gets a proposal here also
    // shows that its absence above is due to the scope, not to a lack of suggestions.
    EXPECT_EQ(plan({.scope = "recent", .limit = 1}, recognizer).proposals.at(0).asset_id, "ast_84");
}

TEST_F(OrganizePlan, ConfidencesFollowTheSourcesAndTheModelComesFirst) {
    auto plain = testing::image_meta("ast_plain", 1'700'000'000'000);
    plain.organization.title = "IMG_1234.JPG";
    plain.prompts.user_prompt = "A red fox in the snow";
    auto sign = testing::image_meta("ast_sign", 1'700'000'000'100);
    sign.organization.title = "DSC0042";
    auto hit = testing::image_meta("ast_hit", 1'700'000'000'200);
    hit.organization.title = "Good title";
    hit.prompts.user_prompt = "summer sale banner, bold";
    hit.organization.tags = {"poster"};
    index_assets({plain, sign, hit});
    // The prompt of ast_plain begins with this very letter, so a plain substring search would find
    // the name there.
    add_project("prj_x", "A", 0);  // one character: never matched
    add_project("prj_summer", "Summer Sale", 1);

    PlanRecognizer recognizer;
    // The title is taken from the first line, trimmed; the snippet joins the lines with a space.
    recognizer.by_asset = {{"ast_sign", "  SPRING SALE\n50% off"}, {"ast_hit", "bold words"}};
    const SmartOrganizePlan rules = plan({}, recognizer);
    EXPECT_EQ(rules.scanned_count, 3u);
    EXPECT_EQ(rules.ocr_enriched_count, 2u);
    EXPECT_EQ(rules.ai_enriched_count, 0u);

    const auto* p = find(rules, "ast_plain");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->source_engine, "heuristic");
    // Confidence follows the evidence: 62 for rules alone, 76 when recognised text supplies the
    // title, 82 when text was recognised and a project name matched, 91 when the model answered.
    EXPECT_EQ(p->confidence, 62);
    EXPECT_EQ(p->suggested_title, "A red fox in the snow");
    EXPECT_EQ(p->reason, "基于模态、提示词与文件名规则匹配");
    EXPECT_EQ(p->current_title, "IMG_1234.JPG");
    EXPECT_EQ(p->thumb_url.rfind("http://127.0.0.1:47831/v1/media/", 0), 0u) << p->thumb_url;

    p = find(rules, "ast_sign");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->source_engine, "ocr_heuristic");
    EXPECT_EQ(p->confidence, 76);
    EXPECT_EQ(p->suggested_title, "SPRING SALE");
    EXPECT_EQ(p->ocr_snippet, "SPRING SALE 50% off");
    EXPECT_EQ(p->reason, "从画面 OCR 提炼标题");

    p = find(rules, "ast_hit");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->source_engine, "ocr_heuristic");
    EXPECT_EQ(p->confidence, 82);
    EXPECT_EQ(p->suggested_project_id, "prj_summer");
    EXPECT_EQ(p->suggested_project_name, "Summer Sale");
    EXPECT_EQ(p->suggested_title, std::nullopt);  // a good title stays
    EXPECT_TRUE(p->reason.starts_with("命中项目名「Summer Sale」")) << p->reason;

    // The model, enabled and asked: its answer wins where it says something.
    FakeVisionServer server;
    // The handler tells the assets apart by the prompt text in the request body, so it depends on
    // the plan sending the prompt along. ast_hit gets a full answer, the other two an empty
    // object.
    server.on("/v1/chat/completions", [](const FakeVisionServer::Request& r) {
        const bool about_hit = r.body.find("summer sale banner") != std::string::npos;
        // The fields need cleaning up: the project name differs in case and has outer blanks, yet
        // resolves to prj_summer; the category matches nothing and stays unset; the caption is
        // trimmed; the tags carry # signs, a blank entry and one the asset already has.
        const std::string content =
            about_hit ? R"({"title":"夏日促销横幅","tags":["#海报","  ##poster","", "sale"],"project_name":" summer SALE ",)"
                        R"("category_name":"nowhere","caption":" 红色促销横幅 ","reason":"画面有促销字样"})"
                      : "{}";
        return FakeVisionServer::Reply{200, "OK", FakeVisionServer::completion(content)};
    });
    enable_model(server.url("/v1"), 2);
    const SmartOrganizePlan model = plan({.use_vision_ai = true}, recognizer);
    EXPECT_EQ(server.count("/v1/chat/completions"), 3u);
    EXPECT_EQ(model.ai_enriched_count, 3u);
    EXPECT_EQ(model.ocr_enriched_count, 0u);  // recognised in the first plan already
    p = find(model, "ast_hit");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->source_engine, "vision_ai");
    EXPECT_EQ(p->confidence, 91);
    // The model did offer a title, but the current one is not generic and is kept.
    EXPECT_EQ(p->suggested_title, std::nullopt);
    EXPECT_EQ(p->suggested_project_id, "prj_summer");
    EXPECT_EQ(p->suggested_category_id, std::nullopt);
    EXPECT_EQ(p->ai_caption, "红色促销横幅");
    EXPECT_TRUE(p->reason.starts_with("画面有促销字样 · 命中项目名「Summer Sale」")) << p->reason;
    // "poster" is already the asset's; at most two new tags.
    EXPECT_LE(p->suggested_tags.size(), 2u);
    EXPECT_TRUE(std::find(p->suggested_tags.begin(), p->suggested_tags.end(), "poster") == p->suggested_tags.end());
    p = find(model, "ast_plain");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->source_engine, "vision_ai");  // an empty answer still counts
    EXPECT_EQ(p->confidence, 91);
    // The picture went along.
    const auto first = codec::json::parse(server.requests().front().body);
    EXPECT_EQ(first["messages"][1]["content"][1]["type"], "image_url");

    // Not asked, or not enabled: no model.
    EXPECT_EQ(plan({}, recognizer).ai_enriched_count, 0u);
    // A config left at its defaults is not enabled, so a server address alone leads to no call.
    // The unchanged count of 3 below confirms it.
    SmartAiConfig off;
    off.base_url = server.url("/v1");
    write_smart_ai_config(config_dir_, off);
    EXPECT_EQ(plan({.use_vision_ai = true}, recognizer).ai_enriched_count, 0u);
    EXPECT_EQ(server.count("/v1/chat/completions"), 3u);
}

TEST_F(OrganizePlan, AsksTheModelAboutTheFirstFifteenOnlyAndSurvivesItsFailures) {
    std::vector<models::VaultAssetMetaV1> assets;
    for (int i = 0; i < 20; ++i) assets.push_back(testing::image_meta(fmt::format("ast_{:02}", i), 1'700'000'000'000 + i));
    index_assets(assets);
    FakeVisionServer server;
    // Calls are numbered from 1 and the odd ones fail: of 15 calls, 8 fail (1, 3, up to 15) and 7
    // succeed.
    int answered = 0;
    server.on("/v1/chat/completions", [&](const FakeVisionServer::Request&) {
        // Every other call fails; the plan keeps the rules for those.
        return ++answered % 2 ? FakeVisionServer::Reply{500, "Internal Server Error", "{}"}
                              : FakeVisionServer::Reply{200, "OK", FakeVisionServer::completion(R"({"caption":"c"})")};
    });
    enable_model(server.url("/v1"));
    const SmartOrganizePlan p = plan({.use_vision_ai = true, .limit = 20});
    EXPECT_EQ(p.scanned_count, 20u);
    // Exactly 15 requests also show that a failed call is not repeated. A failure lowers the
    // enriched count but not the scanned one.
    EXPECT_EQ(server.count("/v1/chat/completions"), 15u);
    EXPECT_EQ(p.ai_enriched_count, 7u);
}

TEST(SessionClusters, GroupsNeighboursWithinThirtyMinutes) {
    const std::int64_t t10 = 1'714'557'600'000;  // 2024-05-01 10:00 UTC
    const std::int64_t minute = 60'000;
    const std::vector<std::string> poster_tags = {"poster", "warm"}, sale_tags = {"sale", "poster"}, none;
    const std::optional<std::string> spring = "Spring", absent;
    // tags and project are borrowed pointers to the values above, which must outlive the grouping
    // call. nullptr stands for an asset without a proposal, as opposed to a proposal with an empty
    // value.
    auto member = [](std::string id, std::int64_t at, const std::vector<std::string>* tags = nullptr,
                     const std::optional<std::string>* project = nullptr) {
        return SessionMember{std::move(id), at, "thumb-" + std::to_string(at), tags, project};
    };

    // The members arrive out of order and are grouped by time, with gaps of 20, 25 and 25 minutes.
    // Only the gap between neighbours is limited, so the whole session may span 70 minutes.
    auto clusters = build_session_clusters({member("d", t10 + 70 * minute, &sale_tags, &absent),
                                            member("a", t10, &poster_tags, &spring), member("b", t10 + 20 * minute),
                                            member("c", t10 + 45 * minute, &poster_tags, &spring)});
    ASSERT_EQ(clusters.size(), 1u);
    const SessionClusterProposal& c = clusters[0];
    EXPECT_EQ(c.cluster_id, "sess_a");
    EXPECT_EQ(c.asset_ids, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(c.time_span_minutes, 70u);
    // poster occurs three times, warm twice and sale once; the first tag goes into the label.
    EXPECT_EQ(c.common_tags, (std::vector<std::string>{"poster", "warm", "sale"}));
    EXPECT_EQ(c.suggested_project_name, "Spring");
    EXPECT_EQ(c.label, "05-01 10:00 创作批次（4 项 · #poster）");
    EXPECT_EQ(c.thumb_urls.size(), 4u);

    // Exactly 30 minutes joins, one millisecond more splits: a pair and a single, no cluster.
    EXPECT_TRUE(build_session_clusters({member("a", t10), member("b", t10 + 30 * minute),
                                        member("c", t10 + 60 * minute + 1)})
                    .empty());
    // Both gaps are now exactly 30 minutes, so the three join and reach the minimum size; the pair
    // below does not.
    EXPECT_EQ(build_session_clusters({member("a", t10), member("b", t10 + 30 * minute), member("c", t10 + 60 * minute)})
                  .size(),
              1u);
    EXPECT_TRUE(build_session_clusters({member("a", t10), member("b", t10 + 10 * minute)}).empty());

    // Same time, no proposals: one minute, no tags, no project, no tag suffix.
    auto same = build_session_clusters({member("x", t10), member("y", t10), member("z", t10, &none)});
    ASSERT_EQ(same.size(), 1u);
    // The real span is 0 minutes and is raised to 1.
    EXPECT_EQ(same[0].time_span_minutes, 1u);
    EXPECT_TRUE(same[0].common_tags.empty());
    EXPECT_EQ(same[0].suggested_project_name, std::nullopt);
    EXPECT_EQ(same[0].label, "05-01 10:00 创作批次（3 项）");

    // Six members: six ids, four thumbnails; two sessions in time order.
    std::vector<SessionMember> many;
    for (int i = 0; i < 6; ++i) many.push_back(member("m" + std::to_string(i), t10 + i * minute));
    // Ten hours earlier but added last, so the order of the result must come from the times.
    for (int i = 0; i < 3; ++i) many.push_back(member("e" + std::to_string(i), t10 - 600 * minute + i));
    auto two = build_session_clusters(many);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].cluster_id, "sess_e0");
    EXPECT_EQ(two[1].asset_ids.size(), 6u);
    EXPECT_EQ(two[1].thumb_urls.size(), 4u);

    // A time too large for a calendar date gets a general label instead of an error. -1 is one
    // millisecond before 1970 and must round down; rounding toward zero would give 01-01 00:00.
    EXPECT_EQ(session_time_label(INT64_MAX), "近期批次");
    EXPECT_EQ(session_time_label(-1), "12-31 23:59");
}

class PlanApplication : public OrganizePlan {};

TEST_F(PlanApplication, AppliesAsOneUndoStepUndoneInReverse) {
    auto a = testing::image_meta("ast_a");
    a.organization.title = "IMG_1.png";
    a.organization.tags = {"old"};
    auto b = testing::image_meta("ast_b");
    auto c = testing::image_meta("ast_c");
    index_assets({a, b, c});
    add_project("prj_s", "Spring", 0);

    const std::vector<ApplySmartProposalItem> items = {
        {"ast_a", "Spring poster", std::nullopt, std::nullopt, {" new ", "old", "new", "Old"}, " a red poster "},
        {"ast_b", std::nullopt, "prj_s", std::nullopt, {}, std::nullopt},
        {"ast_c", "Title C", std::nullopt, std::nullopt, {"x"}, std::nullopt},
        {"ast_missing", "Nope", std::nullopt, std::nullopt, {"x"}, "caption"},
        {"ast_b", std::nullopt, std::nullopt, std::nullopt, {}, "   "},  // blank caption only: counted
    };
    vault::UndoableCount applied;
    {
        auto db = open_db();
        applied = apply_smart_organize_plan(vault_, db, items);
    }
    // Four items name an existing asset and count, though only three make an undoable change;
    // ast_missing is skipped without failing the rest. The label shows the 4, while the action
    // lists hold 3.
    EXPECT_EQ(applied.count, 4u);
    ASSERT_TRUE(applied.entry);
    EXPECT_EQ(applied.entry->label, "AI 智能整理应用 4 项提案");
    ASSERT_EQ(applied.entry->undo.size(), 3u);
    ASSERT_EQ(applied.entry->redo.size(), 3u);
    auto patch_id = [](const vault::UndoAction& action) { return std::get<vault::OrgPatchAction>(action).patch.asset_id; };
    EXPECT_EQ(patch_id(applied.entry->redo[0]), "ast_a");
    EXPECT_EQ(patch_id(applied.entry->undo[0]), "ast_c");
    EXPECT_EQ(patch_id(applied.entry->undo[2]), "ast_a");

    EXPECT_EQ(cell("title", "ast_a"), "Spring poster");
    EXPECT_EQ(cell("ai_caption", "ast_a"), "a red poster");
    EXPECT_EQ(cell("extracted_text", "ast_a"), "a red poster");
    EXPECT_EQ(cell("project_id", "ast_b"), "prj_s");
    EXPECT_EQ(sidecar_json("ast_a")["extra_meta"]["ai_caption"], "a red poster");
    // New tags follow the old ones, trimmed and without exact duplicates; case matters, so Old
    // stays beside old.
    EXPECT_EQ(sidecar_json("ast_a")["organization"]["tags"], codec::json::parse(R"(["old", "new", "Old"])"));
    EXPECT_EQ(sidecar_json("ast_b")["organization"]["project_id"], "prj_s");

    {
        auto db = open_db();
        // The undo list is stored in reverse already, so it is passed on as it stands.
        vault::apply_undo_actions(vault_, db, applied.entry->undo);
    }
    EXPECT_EQ(cell("title", "ast_a"), "IMG_1.png");
    EXPECT_EQ(cell("title", "ast_c"), "<null>");
    EXPECT_EQ(cell("project_id", "ast_b"), "<null>");
    EXPECT_EQ(sidecar_json("ast_a")["organization"]["tags"], codec::json::parse(R"(["old"])"));
    EXPECT_EQ(cell("ai_caption", "ast_a"), "a red poster");  // captions are not undone

    // Nothing to change: counted, no entry; nothing at all: zero.
    auto db = open_db();
    // After the undo ast_a carries the tag old again, so adding it changes nothing.
    const auto again = apply_smart_organize_plan(vault_, db, {{"ast_a", std::nullopt, std::nullopt, std::nullopt, {"old"}, std::nullopt}});
    EXPECT_EQ(again.count, 1u);
    EXPECT_FALSE(again.entry);
    EXPECT_EQ(apply_smart_organize_plan(vault_, db, {}).count, 0u);
}

}  // namespace
}  // namespace brevonix::smart_organize
