#include "smart/commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "catalogue/sidecar_writes.h"
#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "common/ids.h"
#include "db/open.h"
#include "media_tasks/progress_runner.h"
#include "media_tasks/task_registry.h"
#include "smart/ai_config.h"
#include "smart/import_ocr.h"
#include "smart/organize_plan.h"
#include "smart/plan_apply.h"
#include "smart/tag_hygiene.h"
#include "smart/text_recognition.h"
#include "smart/visual_clusters.h"

namespace brevonix::smart_organize {

namespace fs = std::filesystem;
using app::CommandArgs;
using app::CommandContext;
using codec::ojson;

namespace {

fs::path smart_config_dir(SharedState& state) {
    return state.read([](const SharedCoreState& s) { return s.config_dir; });
}

fs::path smart_vault_root(SharedState& state) {
    return state.read([](const SharedCoreState& s) {
        if (!s.vault_root) throw AppError("Vault not configured");
        return *s.vault_root;
    });
}

// A cluster scan as a cancellable job: registered under its task id while it runs; progress
// events (at most one per 200 ms) only once hashes are being computed, so a scan over cached
// hashes, which takes milliseconds, shows no card.
struct ScanTask {
    ScanTask(app::EventSink& sink, std::string id) : sink(sink), id(std::move(id)) {
        cancel = media_tasks::global_task_registry().register_task(this->id, 0, kind);
    }
    ~ScanTask() { media_tasks::global_task_registry().unregister(id); }
    ScanTask(const ScanTask&) = delete;
    ScanTask& operator=(const ScanTask&) = delete;

    void running(std::uint64_t done, std::uint64_t total) {
        const auto now = std::chrono::steady_clock::now();
        if (started && done < total && now - last < std::chrono::milliseconds(200)) return;
        started = true;
        last = now;
        emit("running", std::max(2.f, 98.f * static_cast<float>(done) / static_cast<float>(std::max<std::uint64_t>(total, 1))),
             fmt::format("正在计算感知哈希 {}/{}", done, total));
    }
    void finish(const char* status, std::string label, std::optional<std::string> detail = std::nullopt) {
        if (started) emit(status, std::string_view(status) == "done" ? 100.f : 0.f, std::move(label), std::move(detail));
    }
    void emit(const std::string& status, float percent, std::string label, std::optional<std::string> detail = {}) {
        media_tasks::MediaTaskProgressEvent e;
        e.task_id = id;
        e.kind = kind;
        e.status = status;
        e.percent = percent;
        e.stage_label = std::move(label);
        e.detail = std::move(detail);
        media_tasks::emit_task_progress(&sink, e);
    }

    static constexpr const char* kind = "visual_cluster_scan";
    app::EventSink& sink;
    std::string id;
    media_tasks::CancelFlag cancel;
    bool started = false;
    std::chrono::steady_clock::time_point last{};
};

void push_smart_undo(SharedState& state, std::optional<vault::UndoEntry> entry) {
    if (entry) state.write([&](SharedCoreState& s) { s.undo_history.push(std::move(*entry)); });
}

}  // namespace

void register_smart_commands(app::CommandTable& table) {
    table.implement("cmd_get_smart_ai_config", [](CommandContext& ctx, const CommandArgs&) {
        return codec::to_ordered(to_smart_ai_view(load_smart_ai_config(smart_config_dir(ctx.core.state))));
    });
    table.implement("cmd_update_smart_ai_config", [](CommandContext& ctx, const CommandArgs& args) {
        // The array form of a patch names every member: a shorter or longer one is refused.
        if (const auto it = args.payload().find("patch"); it != args.payload().end() && it->is_array() && it->size() != 8)
            throw AppError(app::invalid_args_text(
                "patch", ctx.command,
                fmt::format("invalid length {}, expected struct SmartAiConfigUpdate with 8 elements", it->size())));
        const auto patch = args.get<SmartAiConfigUpdate>("patch");
        return codec::to_ordered(save_smart_ai_config(smart_config_dir(ctx.core.state), patch));
    });
    // In the lane of outside calls: the request may take its full 12 seconds.
    table.implement("cmd_test_smart_ai_connection", [](CommandContext& ctx, const CommandArgs&) {
        return ojson(test_smart_ai_connection(load_smart_ai_config(smart_config_dir(ctx.core.state))));
    });

    table.implement("cmd_batch_run_vision_ocr", [](CommandContext& ctx, const CommandArgs& args) {
        const std::uint64_t limit = clamp_ocr_batch_limit(args.opt<std::uint64_t>("limit"));
        const fs::path root = smart_vault_root(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(root);
        return codec::to_ordered(
            batch_run_vision_ocr(root, *lease, limit, recognize_image_text, {}, &smart_passes_stopping()));
    });

    table.implement("cmd_generate_smart_organize_plan", [](CommandContext& ctx, const CommandArgs& args) {
        PlanRequest request;
        request.scope = args.opt<std::string>("scope").value_or("unassigned");
        request.asset_ids = args.opt<std::vector<std::string>>("assetIds").value_or(std::vector<std::string>{});
        request.use_vision_ai = args.opt<bool>("useVisionAi").value_or(false);
        request.limit = clamp_plan_limit(args.opt<std::uint64_t>("limit"));
        PlanContext context = ctx.core.state.read([](const SharedCoreState& s) {
            if (!s.vault_root) throw AppError("Vault not configured");
            PlanContext c;
            c.vault_root = *s.vault_root;
            c.config_dir = s.config_dir;
            c.port = s.rpc_port;
            c.media_key = s.internal_media_key;
            c.stop = &smart_passes_stopping();
            return c;
        });
        return codec::to_ordered(generate_smart_organize_plan(context, request));
    });

    table.implement("cmd_apply_smart_organize_plan", [](CommandContext& ctx, const CommandArgs& args) {
        const auto items = args.get<std::vector<ApplySmartProposalItem>>("items");
        const fs::path root = smart_vault_root(ctx.core.state);
        vault::UndoableCount applied;
        try {
            db::PooledDb lease = db::lease_vault_db(root);
            applied = apply_smart_organize_plan(root, *lease, items);
        } catch (vault::SidecarWriteError& e) {
            push_smart_undo(ctx.core.state, std::move(e.entry));
            throw;
        }
        push_smart_undo(ctx.core.state, std::move(applied.entry));
        return ojson(applied.count);
    });

    table.implement("cmd_scan_visual_clusters", [](CommandContext& ctx, const CommandArgs& args) {
        const std::uint32_t max_distance = args.opt<std::uint32_t>("maxHamming").value_or(kDefaultClusterHamming);
        struct Target {
            fs::path root;
            std::uint16_t port = 0;
            std::string media_key;
        };
        const Target target = ctx.core.state.read([](const SharedCoreState& s) {
            if (!s.vault_root) throw AppError("Vault not configured");
            return Target{*s.vault_root, s.rpc_port, s.internal_media_key};
        });
        db::PooledDb lease = db::lease_vault_db(target.root);
        // While hashes are computed the scan shows as a job with its progress and a cancel.
        const std::string task_id = vault::new_prefixed_id("tsk");
        ScanTask task(ctx.core.shell, task_id);
        ClusterScanOptions options;
        options.stop = &smart_passes_stopping();
        options.cancel = task.cancel.get();
        options.progress = [&](std::uint64_t done, std::uint64_t total) { task.running(done, total); };
        try {
            auto report = scan_visual_clusters(target.root, *lease, max_distance, target.port, target.media_key, options);
            task.finish("done", "视觉指纹已建立");
            return codec::to_ordered(report);
        } catch (const std::exception& e) {
            task.finish(task.cancel->load() ? "cancelled" : "error", "视觉聚类扫描", e.what());
            throw;
        }
    });

    table.implement("cmd_resolve_visual_cluster", [](CommandContext& ctx, const CommandArgs& args) {
        const auto keep = args.get<std::string>("keepAssetId");
        const auto others = args.get<std::vector<std::string>>("otherAssetIds");
        const auto action = args.get<std::string>("action");
        const fs::path root = smart_vault_root(ctx.core.state);
        vault::UndoableCount resolved;
        try {
            db::PooledDb lease = db::lease_vault_db(root);
            resolved = resolve_visual_cluster(root, *lease, keep, others, action);
        } catch (vault::SidecarWriteError& e) {
            push_smart_undo(ctx.core.state, std::move(e.entry));
            throw;
        }
        push_smart_undo(ctx.core.state, std::move(resolved.entry));
        return ojson(resolved.count);
    });

    table.implement("cmd_scan_tag_hygiene", [](CommandContext& ctx, const CommandArgs&) {
        const fs::path root = smart_vault_root(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(root);
        return codec::to_ordered(scan_tag_hygiene(*lease));
    });
}

}  // namespace brevonix::smart_organize
