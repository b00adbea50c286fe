#include "cockpit/assistant_plan.h"

#include <SQLiteCpp/Exception.h>

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>

#include "cockpit/cockpit_summary.h"
#include "common/errors.h"
#include "common/text.h"
#include "db/catalogue.h"
#include "models/list_records.h"
#include "search/asset_query.h"

namespace brevonix::cockpit_triage {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kAssistantSearchLimit = 120;
constexpr std::size_t kAssistantPreviewThumbs = 6;
constexpr std::size_t kAssistantImageBatch = 12;
constexpr std::int64_t kAssistantDayMs = 86'400'000;

class Instruction {
public:
    explicit Instruction(std::string lower) : lower_(std::move(lower)) {}
    bool has(std::initializer_list<std::string_view> words) const {
        return std::any_of(words.begin(), words.end(),
                           [&](std::string_view w) { return lower_.find(w) != std::string::npos; });
    }
    bool contains(std::string_view text) const { return lower_.find(text) != std::string::npos; }

private:
    std::string lower_;
};

AssistantPlanAction make_action(std::string id, std::string kind, std::string label, std::string detail,
                                std::vector<std::string> ids, codec::json params, std::uint64_t count,
                                bool checked = true) {
    AssistantPlanAction a;
    a.id = std::move(id);
    a.kind = std::move(kind);
    a.label = std::move(label);
    a.detail = std::move(detail);
    a.checked_by_default = checked;
    a.affected_count = count;
    a.asset_ids = std::move(ids);
    a.params = std::move(params);
    return a;
}

}  // namespace

AssistantBatchPlan preview_assistant_batch_plan(const fs::path& vault_root, SQLite::Database& db,
                                                const AssistantPreviewRequest& request, std::uint16_t port,
                                                const std::string& media_key, std::int64_t now_ms) {
    AssistantBatchPlan plan;
    plan.instruction = std::string(text::trim(request.instruction));
    const Instruction said(text::to_lower(plan.instruction));

    db::AssetFilterQuery query;
    query.limit = kAssistantSearchLimit;
    std::vector<std::string> dsl;
    const auto chip = [&](std::string key, std::string label, std::string token) {
        plan.filter_chips.push_back({std::move(key), std::move(label), std::move(token)});
    };
    if (said.has({"横版", "横屏", "首屏", "landscape"})) {
        chip("aspect", "横版构图", "aspect:landscape");
        query.aspect = "landscape";
    } else if (said.has({"竖版", "小红书", "portrait"})) {
        chip("aspect", "竖版构图", "aspect:portrait");
        query.aspect = "portrait";
    } else if (said.has({"方图", "1:1", "square"})) {
        chip("aspect", "1:1 方图", "aspect:square");
        query.aspect = "square";
    }
    if (said.has({"暖色", "金色", "琥珀", "warm"})) {
        chip("color", "暖色调", "color:warm");
        query.color_family = "warm";
    } else if (said.has({"冷色", "青色", "蓝色", "cool"})) {
        chip("color", "冷色调", "color:cool");
        query.color_family = "cool";
    }
    if (said.has({"图片", "摄影", "主图", "抠图", "image"})) {
        chip("type", "图像资产", "type:image");
        query.media_type = "image";
        dsl.emplace_back("type:image");
    } else if (said.has({"视频", "video"})) {
        chip("type", "视频资产", "type:video");
        query.media_type = "video";
        dsl.emplace_back("type:video");
    }
    if (said.has({"五星", "高分", "精选", "5星"})) {
        chip("rating", "4★ 及以上", "rating:4");
        query.min_rating = 4;
        dsl.emplace_back("rating:4");
    }
    std::optional<int> days;
    if (said.has({"今天", "24小时"}))
        days = 1;
    else if (said.has({"最近一周", "本周", "7天"}))
        days = 7;
    else if (said.has({"最近一个月", "近30天", "30天"}))
        days = 30;
    if (days) chip("time", fmt::format("最近 {} 天", *days), fmt::format("days:{}", *days));
    for (const auto& token : dsl) {
        if (!plan.suggested_search_dsl.empty()) plan.suggested_search_dsl += ' ';
        plan.suggested_search_dsl += token;
    }

    std::vector<models::ProjectRecord> projects;
    try {
        projects = db::list_projects(db);
    } catch (const SQLite::Exception& e) {
        throw AppError(e.what());
    }
    const models::ProjectRecord* project = nullptr;
    for (const auto& p : projects)
        if (!text::trim(p.name).empty() && said.contains(text::to_lower(p.name))) {
            project = &p;
            break;
        }
    if (!project && request.active_project_id)
        for (const auto& p : projects)
            if (p.id == *request.active_project_id) {
                project = &p;
                break;
            }

    if (!request.selected_asset_ids.empty()) {
        plan.matched_asset_ids = request.selected_asset_ids;
    } else {
        std::vector<db::AssetListItem> items;
        try {
            items = db::query_assets_page(db, query, port, media_key).items;
        } catch (const SQLite::Exception& e) {
            throw AppError(e.what());
        }
        const std::int64_t since = days ? now_ms - *days * kAssistantDayMs : 0;
        for (const auto& item : items)
            if (!days || item.source_created_at >= since) plan.matched_asset_ids.push_back(item.id);
    }
    for (std::size_t i = 0; i < plan.matched_asset_ids.size() && i < kAssistantPreviewThumbs; ++i)
        plan.matched_preview_thumbs.push_back(cockpit_thumb_url(port, media_key, plan.matched_asset_ids[i]));

    const std::vector<std::string>& matched = plan.matched_asset_ids;
    const std::uint64_t n = matched.size();
    const std::vector<std::string> first_batch(matched.begin(),
                                               matched.begin() + std::min(matched.size(), kAssistantImageBatch));
    const std::uint64_t k = first_batch.size();
    auto& actions = plan.actions;

    if (said.has({"归入", "分类", "整理"}) && project && n > 0)
        actions.push_back(make_action("act_assign_project", "assign_project",
                                      fmt::format("将 {} 项匹配资产归入项目「{}」", n, project->name),
                                      "写入项目归属并同步本地 meta.json，支持 Ctrl+Z 一键撤回", matched,
                                      codec::json{{"project_id", project->id}}, n));
    if (said.has({"标签", "打标", "整理"}) && n > 0) {
        std::vector<std::string> tags;
        if (said.contains("产品")) tags.emplace_back("电商产品");
        if (said.has({"首屏", "官网", "网站"})) tags.emplace_back("网站首屏");
        if (said.contains("小红书")) tags.emplace_back("小红书封面");
        if (tags.empty()) tags.emplace_back("AI精选");
        std::string shown;
        for (const auto& t : tags) shown += (shown.empty() ? "#" : " #") + t;
        actions.push_back(make_action("act_add_tags", "add_tags", fmt::format("为 {} 项资产追加标签：{}", n, shown),
                                      "非破坏性增量追加标签，不覆盖既有标签", matched, codec::json{{"tags", tags}}, n));
    }
    if (said.has({"待发", "定稿", "ready"}) && n > 0)
        actions.push_back(make_action("act_mark_ready", "set_workflow_status",
                                      fmt::format("将 {} 项资产流转状态设为「待发 (ready)」", n),
                                      "便于后续一键导出商业交稿包或社媒发稿包", matched,
                                      codec::json{{"status", "ready"}}, n));
    if (said.has({"抠图", "去背景", "cutout"}) && k > 0)
        actions.push_back(make_action("act_vision_cutout", "vision_cutout_batch",
                                      fmt::format("批量执行 Apple Vision 原生离线抠图（{} 张 · 0 积分）", k),
                                      "每张自动保留原图并存为透明 PNG V(n+1) 衍生版", first_batch,
                                      codec::json{{"bg_hex", nullptr}}, k));
    if (said.has({"扩边", "统一尺寸", "3:4", "1:1", "16:9"}) && k > 0) {
        const std::string ratio = said.contains("16:9") ? "16:9" : said.contains("3:4") ? "3:4" : "1:1";
        actions.push_back(make_action("act_pad_ratio", "smart_pad_ratio_batch",
                                      fmt::format("批量无损扩边至 {} 画幅（{} 张 · 0 积分）", ratio, k),
                                      "居中留白补全至目标比例，自动挂接衍生版本", first_batch,
                                      codec::json{{"target_ratio", ratio}}, k));
    }
    if (said.has({"血缘", "衍生", "关联", "整理"})) {
        std::vector<UnlinkedLineageCandidate> found;
        try {
            found = scan_unlinked_lineage_candidates(db, port, media_key, 8);
        } catch (const std::exception&) {
            found.clear();
        }
        if (!found.empty()) {
            std::vector<std::string> children;
            codec::json pairs = codec::json::array();
            for (const auto& c : found) {
                children.push_back(c.child_asset_id);
                pairs.push_back({{"parent_id", c.parent_asset_id}, {"child_id", c.child_asset_id}});
            }
            actions.push_back(make_action("act_link_lineage", "link_lineage",
                                          fmt::format("认领并挂接 {} 组未关联的衍生血缘版本", found.size()),
                                          "自动将同对话或高相似提示词作品串联成演进版本树", std::move(children),
                                          codec::json{{"pairs", std::move(pairs)}}, found.size()));
        }
    }
    if (said.has({"提示词", "配方", "模板", "prompt", "recipe", "整理"})) {
        std::vector<RecipeDistillCandidate> found;
        try {
            found = scan_recipe_candidates(vault_root, db, port, media_key, 3);
        } catch (const std::exception&) {
            found.clear();
        }
        if (!found.empty()) {
            std::vector<std::string> ids;
            for (const auto& c : found) ids.push_back(c.asset_id);
            actions.push_back(make_action("act_distill_recipes", "distill_recipe",
                                          fmt::format("从 {} 项高分/多轮定稿作品中自动沉淀提示词模板", found.size()),
                                          "提取可复用变量槽、模型参数与参考图并写入本地提示词库", std::move(ids),
                                          codec::json::object(), found.size()));
        }
    }
    if (actions.empty() && n > 0)
        actions.push_back(make_action("act_tag_filtered", "add_tags",
                                      fmt::format("为检索命中的 {} 项资产打标 #待二创 以便进入工作台", n),
                                      "可随时通过 Ctrl+Z 撤回，或直接点击上方检索条件应用到画廊", matched,
                                      codec::json{{"tags", codec::json::array({"待二创"})}}, n, false));
    plan.summary = fmt::format("已解析你的指令，匹配 {} 项资产，生成 {} 项可勾选执行建议（全部本地安全执行且支持撤回）：",
                               n, actions.size());
    return plan;
}

}  // namespace brevonix::cockpit_triage
