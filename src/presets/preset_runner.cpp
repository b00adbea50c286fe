#include "presets/preset_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "catalogue/batch_edit.h"
#include "commands/automation_run.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/io_error.h"
#include "common/text.h"
#include "core/core_services.h"
#include "db/asset_detail.h"
#include "db/cache_dir.h"
#include "db/open.h"
#include "delivery/batch_delivery.h"
#include "delivery/offline_gallery.h"
#include "delivery/share_ai.h"
#include "search/asset_query.h"
#include "workbench/reframe.h"

namespace brevonix::workflow_presets {

namespace fs = std::filesystem;
using Code = BrevonixErrorCode;

namespace {

// ACTIVE_PRESET_RUNS: a run's cancel flag, shared with the run, while the run is in progress.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
struct ActivePresetRuns {
    std::mutex mu;
    std::unordered_map<std::string, CancelFlag> runs;
};
ActivePresetRuns& active_preset_runs() {
    static ActivePresetRuns table;
    return table;
}

// Keeps the run in the table for as long as it lives.
class RunRegistration {
public:
    RunRegistration(std::string run_id, CancelFlag flag) : run_id_(std::move(run_id)) {
        auto& table = active_preset_runs();
        std::lock_guard lock(table.mu);
        table.runs[run_id_] = std::move(flag);
    }
    ~RunRegistration() { end(); }
    RunRegistration(const RunRegistration&) = delete;
    RunRegistration& operator=(const RunRegistration&) = delete;
    void end() noexcept {
        if (ended_) return;
        ended_ = true;
        auto& table = active_preset_runs();
        std::lock_guard lock(table.mu);
        table.runs.erase(run_id_);
    }

private:
    std::string run_id_;
    bool ended_ = false;
};

[[noreturn]] void fail_run(Code code, std::string message) {
    throw AppError(StructuredError::make(code, std::move(message)));
}

// A failure the step loop reports with an "error" event before the run ends.
struct PresetStepFailure {
    StructuredError error;
};

std::string text_of(const fs::path& p) { return text::from_utf8_lossy(p.string()); }

// The text of any failure, for the structured error that carries it on.
std::string failure_text(const std::exception& e) {
    if (const auto* app = dynamic_cast<const AppError*>(&e); app && app->structured()) return app->structured()->message;
    return e.what();
}

// Runs `body`, turning any failure into one that ends the run at once with `code`.
template <class Body>
auto or_fail_at_once(Code code, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        fail_run(code, failure_text(e));
    }
}

db::PooledDb open_index(const fs::path& vault_root) {
    return or_fail_at_once(Code::IoFailed, [&] { return db::lease_vault_db(vault_root); });
}

void remove_folder(const std::optional<fs::path>& folder) noexcept {
    if (!folder) return;
    std::error_code ec;
    fs::remove_all(*folder, ec);
}

std::uint64_t elapsed_since(std::chrono::steady_clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

bool needs_output_folder(const WorkflowPreset& preset) {
    return std::any_of(preset.steps.begin(), preset.steps.end(), [](const WorkflowPresetStep& s) {
        return s.kind == "proposal_gallery" || s.kind == "social_kit_export" || s.kind == "deep_sanitize_deliver";
    });
}

struct PresetRun {
    const PresetRunContext& ctx;
    const WorkflowPresetRunRequest& request;
    const WorkflowPreset& preset;
    std::string run_id;
    std::vector<std::string> targets;
    std::optional<fs::path> output_dir;
    std::optional<fs::path> run_folder;  // the folder made for this run, when there is one
    std::optional<std::string> gallery_path;
    std::optional<std::string> context_md_path;
    std::vector<vault::UndoEntry> undo;

    bool trial() const { return request.is_trial; }

    void emit(std::size_t index, const WorkflowPresetStep& step, std::string status, std::optional<std::string> detail,
              std::uint64_t elapsed_ms) const {
        if (!ctx.events) return;
        const PresetTrialStepEvent event{run_id,     preset.id,         index,  preset.steps.size(), step.id,
                                         step.label_zh, std::move(status), std::move(detail), elapsed_ms};
        try {
            ctx.events->emit(kPresetStepEvent, codec::to_ordered(event));
        } catch (const std::exception&) {
            // progress is a courtesy; the run goes on
        }
    }

    const fs::path& output_folder(std::string_view missing_message) const {
        if (!output_dir) fail_run(Code::InvalidInput, std::string(missing_message));
        return *output_dir;
    }

    void apply_branding(delivery::BatchDeliverOptions& o) const {
        if (!ctx.branding) return;
        o.brand_name = ctx.branding->brand_name;
        o.brand_tagline = ctx.branding->brand_tagline;
        o.accent_hex = ctx.branding->accent_hex;
        o.contact_info = ctx.branding->contact_info;
        o.logo_data_url = ctx.branding->logo_data_url;
        o.show_vex_badge = ctx.branding->show_vex_badge;
    }

    delivery::BatchDeliverReport deliver(const delivery::BatchDeliverOptions& options) const {
        auto db = open_index(ctx.vault_root);
        return or_fail_at_once(Code::IoFailed,
                               [&] { return delivery::batch_deliver_assets(ctx.vault_root, *db, options); });
    }

    std::string auto_organize() const {
        auto db = open_index(ctx.vault_root);
        if (!trial()) {
            const auto changed = or_fail_at_once(
                Code::Internal, [&] { return vault::apply_automation_to_existing_assets(ctx.vault_root, *db); });
            return fmt::format("已自动整理补全 {} 项资产", changed);
        }
        // A trial only counts what the organiser would change.
        std::uint64_t would_change = 0;
        try {
            would_change = vault::count_automation_changes(ctx.vault_root, *db);
        } catch (const std::exception&) {
        }
        return fmt::format("已校验 {} 项资产标签与分类（补全 {} 项）", targets.size(), would_change);
    }

    std::string client_delivery() const {
        delivery::BatchDeliverOptions o;
        o.asset_ids = targets;
        o.project_id = request.project_id;
        o.dest_dir = text_of(output_folder("缺少交付导出目录"));
        o.format = preset.export_format;
        o.naming_template = "{index}_{title}";
        o.delivery_mode = "client";
        o.strip_metadata = true;
        o.safe_anonymous_naming = true;
        o.export_prompts_md = true;
        o.by_media_type = true;
        o.covers_only = false;
        o.generate_proposal_gallery = false;
        o.quality = 92;
        apply_branding(o);
        const auto r = deliver(o);
        return fmt::format("已导出 {} 项（洁净位图 {} · SVG {} · 文档 {} · 容器 {}）", r.exported_count,
                           r.verified_clean_count, r.svg_sanitized_count, r.ooxml_sanitized_count,
                           r.media_container_sanitized_count);
    }

    std::string social_delivery() const {
        delivery::BatchDeliverOptions o;
        o.asset_ids = targets;
        o.project_id = request.project_id;
        o.dest_dir = text_of(output_folder("缺少社媒发稿包目录"));
        o.format = "jpg";
        o.quality = 90;
        o.max_edge = 2048;
        o.delivery_mode = "social";
        o.social_platform = "xhs";
        o.strip_metadata = true;
        o.safe_anonymous_naming = true;
        o.export_prompts_md = true;
        o.by_media_type = false;
        o.covers_only = false;
        const auto r = deliver(o);
        return fmt::format("已生成 {} 项扁平编号社媒素材与发布文案清单", r.exported_count);
    }

    std::string proposal_gallery() {
        const fs::path& folder = output_folder("缺少提案画廊输出目录");
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) fail_run(Code::IoFailed, ec.message());
        delivery::OfflineGalleryOptions o;
        o.title = fmt::format("{} · 提案审阅画廊", preset.name);
        if (ctx.branding) {
            o.brand_name = ctx.branding->brand_name;
            o.brand_tagline = ctx.branding->brand_tagline;
            o.accent_hex = ctx.branding->accent_hex;
            o.contact_info = ctx.branding->contact_info;
            o.logo_data_url = ctx.branding->logo_data_url;
            o.show_vex_badge = ctx.branding->show_vex_badge;
        }
        o.theme = "paper";
        o.proposal_version = "V1.0";
        o.gallery_lang = "zh";
        o.include_prompts = false;
        o.hide_ai_provider = true;
        auto db = open_index(ctx.vault_root);
        // A gallery already in the folder (an earlier delivery) is kept: this one takes a free name.
        const auto [cards, written] = or_fail_at_once(Code::IoFailed, [&] {
            return delivery::export_offline_gallery_html_to(ctx.vault_root, *db, targets,
                                                            folder / delivery::kGalleryFileName, o,
                                                            delivery::GalleryWrite::kNewName);
        });
        gallery_path = text_of(written);
        return fmt::format("已生成含 {} 项作品与审批回执码的离线画廊 HTML", cards);
    }

    std::string status_change(const std::string& value, std::string_view label) {
        if (trial()) return fmt::format("试运行预览：正式执行时将把 {} 项作品设为「{}」", targets.size(), label);
        auto db = open_index(ctx.vault_root);
        vault::BatchUpdatePatch patch;
        patch.asset_ids = targets;
        patch.workflow_status = value;
        auto changed = or_fail_at_once(Code::Internal,
                                       [&] { return vault::batch_update_assets_with_undo(ctx.vault_root, *db, patch); });
        if (changed.entry) undo.push_back(std::move(*changed.entry));
        return fmt::format("已将 {} 项作品流转至「{}」（可 ⌘Z 撤销）", changed.count, value);
    }

    std::string ai_context() {
        if (targets.empty()) fail_run(Code::AssetNotFound, "未选择目标资产");
        const std::string& id = targets.front();
        auto db = open_index(ctx.vault_root);
        (void)or_fail_at_once(Code::AssetNotFound,
                              [&] { return db::get_asset_detail(*db, ctx.vault_root, id, ctx.port, ctx.media_key); });
        const auto pack = or_fail_at_once(Code::Internal, [&] {
            return share_ai::build_asset_context_pack(ctx.vault_root, *db, id, ctx.port, ctx.media_key, 6u, !trial());
        });
        context_md_path = pack.context_md_path;
        return fmt::format("已组装 AI 协作包（关键帧 {} 张 · context.md 已就绪）", pack.frame_paths.size());
    }

    std::string cutout_batch() const {
        if (trial())
            return fmt::format("试运行预览：正式执行时将对 {} 项图像资产跑 Apple Vision 原生离线抠图并存为 V+1",
                               targets.size());
        auto db = open_index(ctx.vault_root);
        std::size_t done = 0;
        std::optional<std::string> last_failure;
        for (std::size_t i = 0; i < std::min(targets.size(), kMaxImageBatch); ++i) {
            workbench_compose::WorkbenchCutoutRequest q;
            q.asset_id = targets[i];
            q.mode = "new_version";
            q.export_mask = false;
            q.set_as_cover = false;
            try {
                (void)workbench_compose::cutout_asset_subject(ctx.vault_root, *db, q, ctx.port, ctx.media_key,
                                                              ctx.cutout_bridge);
                ++done;
            } catch (const std::exception& e) {
                last_failure = failure_text(e);
            }
        }
        if (done == 0 && last_failure && !last_failure->empty())
            throw PresetStepFailure{StructuredError::make(Code::Internal, *last_failure)};
        return fmt::format("已完成 {} 项原生硬件抠图并挂接 V+1 血缘", done);
    }

    std::string pad_batch() const {
        if (trial())
            return fmt::format("试运行预览：正式执行时将对 {} 项图像资产无损扩边至 1:1 并存为 V+1", targets.size());
        auto db = open_index(ctx.vault_root);
        std::size_t done = 0;
        for (std::size_t i = 0; i < std::min(targets.size(), kMaxImageBatch); ++i) {
            workbench_compose::ReframePadRequest q;
            q.asset_id = targets[i];
            q.target_ratio = "1:1";
            q.anchor = "center";
            q.padding_pct = 0.06F;
            q.generate_outpaint_mask = false;
            q.set_as_cover = false;
            try {
                (void)workbench_compose::reframe_and_pad_asset(ctx.vault_root, *db, q, ctx.port, ctx.media_key);
                ++done;
            } catch (const std::exception&) {
                // an image that cannot be padded is left as it is
            }
        }
        return fmt::format("已完成 {} 项 1:1 规范扩边留白并存为 V+1", done);
    }

    // The step's detail; throws AppError to end the run at once, PresetStepFailure to end it
    // after an "error" event.
    std::string perform(const WorkflowPresetStep& step) {
        const std::string& k = step.kind;
        if (k == "auto_organize") return auto_organize();
        if (k == "deep_sanitize_deliver") return client_delivery();
        if (k == "proposal_gallery") return proposal_gallery();
        if (k == "social_kit_export") return social_delivery();
        if (k == "mark_workflow_ready") return status_change("ready", "待发");
        if (k == "mark_workflow_review") return status_change("review", "待审");
        if (k == "build_ai_context") return ai_context();
        if (k == "vision_cutout_batch") return cutout_batch();
        if (k == "smart_pad_ratio_batch") return pad_batch();
        throw PresetStepFailure{StructuredError::make(Code::InvalidInput, fmt::format("未知的预设步骤类型：`{}`", k))};
    }
};

}  // namespace

fs::path preset_run_folder(const fs::path& vault_root, std::string_view run_id) {
    return db::local_cache_dir(vault_root) / kPresetTrialsFolder / std::string(run_id);
}

std::vector<std::string> resolve_target_asset_ids(const PresetRunContext& ctx, const WorkflowPresetRunRequest& request) {
    std::vector<std::string> ids;
    for (const auto& id : request.asset_ids) {
        const std::string_view trimmed = text::trim(id);
        if (!trimmed.empty()) ids.emplace_back(trimmed);
    }
    if (!ids.empty()) return ids;

    auto db = open_index(ctx.vault_root);
    db::AssetFilterQuery query;
    if (request.project_id) {
        const std::string_view project = text::trim(*request.project_id);
        if (!project.empty()) query.project_id = std::string(project);
    }
    query.limit = kMaxResolvedTargets;
    query.collapse_lineage = false;
    const auto page = or_fail_at_once(Code::Internal,
                                      [&] { return db::query_assets_page(*db, query, ctx.port, ctx.media_key); });
    for (const auto& item : page.items) ids.push_back(item.id);
    if (ids.empty())
        fail_run(Code::AssetNotFound, "当前所选项目或资产库中暂无可处理的作品，请先收集或导入至少一件资产");
    return ids;
}

PresetRunOutcome execute_workflow_preset(const PresetRunContext& ctx, const WorkflowPresetRunRequest& request) {
    const auto found = find_workflow_preset(ctx.config_dir, request.preset_id);
    if (!found)
        throw AppError(StructuredError::make(Code::InvalidInput, fmt::format("未找到工作流预设 `{}`", request.preset_id))
                           .with_next("Call preset_run with action='list' to inspect available preset IDs."));
    const WorkflowPreset& preset = *found;
    if (ctx.agent_caller && !preset.agent_enabled)
        throw AppError(
            StructuredError::make(Code::McpToolDisabled, fmt::format("预设「{}」未开启『允许 AI 助手调用』开关", preset.name))
                .with_action("open_agent_hub")
                .with_next(fmt::format("Ask the user to enable AI access for preset `{}` inside Brevonix Automation -> "
                                       "Studio Presets.",
                                       preset.name)));

    PresetRun run{ctx, request, preset, {}, resolve_target_asset_ids(ctx, request)};
    run.run_id = vault::new_prefixed_id("prun");
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    RunRegistration registration(run.run_id, cancel);

    if (needs_output_folder(preset)) {
        // A request that names a folder, even a blank one, decides; a trial never falls back on
        // the preset's own folder, so that it writes only into its sandbox.
        std::optional<std::string> candidate = request.dest_dir;
        if (!candidate && !request.is_trial) candidate = preset.default_dest_dir;
        if (candidate && !text::trim(*candidate).empty()) {
            run.output_dir = fs::path(*candidate);
        } else {
            const fs::path folder = preset_run_folder(ctx.vault_root, run.run_id);
            std::error_code ec;
            fs::create_directories(folder, ec);
            if (ec) fail_run(Code::IoFailed, fmt::format("无法创建试运行输出目录：{}", ec.message()));
            run.output_dir = run.run_folder = folder;
        }
    }
    // Whatever way a trial ends, its sandbox goes with it.
    struct TrialSandbox {
        const PresetRun& run;
        ~TrialSandbox() {
            if (run.trial()) remove_folder(run.run_folder);
        }
    } sandbox{run};

    WorkflowPresetRunReport report;
    report.run_id = run.run_id;
    report.preset_id = preset.id;
    report.preset_name = preset.name;
    report.is_trial = request.is_trial;
    report.processed_count = run.targets.size();
    bool cancelled = false;
    for (std::size_t i = 0; i < preset.steps.size(); ++i) {
        const WorkflowPresetStep& step = preset.steps[i];
        if (cancel->load(std::memory_order_relaxed)) {
            run.emit(i, step, "cancelled", "用户已取消运行", 0);
            report.steps.push_back({i, step.id, step.kind, step.label_zh, "cancelled", "用户已取消运行", 0});
            cancelled = true;
            break;
        }
        const auto started = std::chrono::steady_clock::now();
        if (ctx.steps_started) *ctx.steps_started = true;
        run.emit(i, step, "running", std::nullopt, 0);
        std::string detail;
        try {
            detail = run.perform(step);
        } catch (PresetStepFailure& failure) {
            run.emit(i, step, "error", failure.error.message, elapsed_since(started));
            registration.end();
            remove_folder(run.run_folder);
            throw AppError(std::move(failure.error));
        } catch (const AppError& e) {
            if (e.structured()) throw;
            fail_run(Code::Internal, e.what());
        } catch (const std::exception& e) {
            fail_run(Code::Internal, e.what());
        }
        const std::uint64_t elapsed = elapsed_since(started);
        run.emit(i, step, "done", detail, elapsed);
        report.steps.push_back({i, step.id, step.kind, step.label_zh, "done", detail, elapsed});
    }
    registration.end();

    if (cancelled) {
        remove_folder(run.run_folder);
        report.ok = false;
        report.cancelled = true;
    } else {
        report.ok = true;
        if (run.output_dir) report.output_dir = text_of(*run.output_dir);
        report.proposal_gallery_path = run.gallery_path;
        report.context_md_path = run.context_md_path;
    }
    return PresetRunOutcome{std::move(report), std::move(run.undo)};
}

bool cancel_preset_run(std::string_view run_id) {
    auto& table = active_preset_runs();
    std::lock_guard lock(table.mu);
    const auto it = table.runs.find(std::string(run_id));
    if (it == table.runs.end()) return false;
    it->second->store(true, std::memory_order_release);
    return true;
}

}  // namespace brevonix::workflow_presets
