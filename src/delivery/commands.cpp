#include "delivery/commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "catalogue/sidecar_writes.h"
#include "common/errors.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "delivery/batch_delivery.h"
#include "delivery/client_review.h"
#include "delivery/export_commands.h"
#include "delivery/offline_gallery.h"
#include "delivery/share_ai.h"
#include "media_tasks/progress_runner.h"
#include "media_tasks/task_registry.h"

namespace brevonix::share_ai {

namespace fs = std::filesystem;

namespace {

struct PackTarget {
    std::filesystem::path root;
    std::uint16_t port;
    std::string media_key;
};

// The studio branding held in the shared state, applied when it is switched on, or when its
// switch was never set and a studio name is stored.
struct Branding {
    bool applies = false;
    std::optional<std::string> name, tagline, accent, contact, logo;
    std::optional<bool> badge;
};

struct DeliveryTarget {
    fs::path root;
    Branding branding;
};

DeliveryTarget copy_delivery_target(SharedState& state) {
    return state.read([](const SharedCoreState& s) {
        if (!s.vault_root) throw AppError("Vault not configured");
        DeliveryTarget t{*s.vault_root, {}};
        t.branding.applies = s.studio_branding_enabled.value_or(
            s.studio_brand_name && !text::trim(*s.studio_brand_name).empty());
        if (t.branding.applies) {
            t.branding.name = s.studio_brand_name;
            t.branding.tagline = s.studio_brand_tagline;
            t.branding.accent = s.studio_accent_hex;
            t.branding.contact = s.studio_contact_info;
            t.branding.logo = s.studio_logo_data_url;
            t.branding.badge = s.studio_show_vex_badge;
        }
        return t;
    });
}

bool blank_option(const std::optional<std::string>& v) { return !v || text::trim(*v).empty(); }

// A record argument read with its full reader; the table only checked its shape.
template <class T>
T record_arg(const app::CommandContext& ctx, const app::CommandArgs& args, std::string_view key) {
    try {
        return args.get<T>(key);
    } catch (const codec::DecodeError& e) {
        throw AppError(fmt::format("invalid args `{}` for command `{}`: {}", key, ctx.command, e.what()));
    }
}

constexpr std::size_t kMaxTaskIdLength = 128;
constexpr const char* kDeliveryTaskKind = "batch_delivery";

// A delivery the page named: a cancellable task with progress events.
class DeliveryTask {
public:
    DeliveryTask(app::EventSink& sink, std::optional<std::string> id) : sink_(sink), id_(std::move(id)) {
        if (!id_) return;
        if (id_->empty() || id_->size() > kMaxTaskIdLength) throw AppError("Invalid task id");
        cancel_ = media_tasks::global_task_registry().register_task(*id_, 0, kDeliveryTaskKind);
        control_.cancel = cancel_.get();
        control_.progress = [this](const delivery::DeliveryProgress& p) {
            const float percent = p.total == 0 ? 0.f : 98.f * static_cast<float>(p.done) / static_cast<float>(p.total);
            std::string label = p.stage == "companion" ? "写出审计报告与附带文件"
                                : p.stage == "gallery" ? "生成离线提案画廊"
                                                       : fmt::format("正在安全打包 {}/{}", p.done + 1, p.total);
            emit("running", std::max(2.f, percent), std::move(label));
        };
    }
    ~DeliveryTask() {
        if (id_) media_tasks::global_task_registry().unregister(*id_);
    }
    DeliveryTask(const DeliveryTask&) = delete;
    DeliveryTask& operator=(const DeliveryTask&) = delete;

    const delivery::DeliveryControl& control() const { return control_; }
    void finish(const std::string& status, std::string label, std::optional<std::string> detail = std::nullopt) {
        if (id_) emit(status, status == "done" ? 100.f : 0.f, std::move(label), std::move(detail));
    }
    bool cancelled() const { return cancel_ && cancel_->load(); }

private:
    void emit(const std::string& status, float percent, std::string label, std::optional<std::string> detail = {}) {
        media_tasks::MediaTaskProgressEvent e;
        e.task_id = *id_;
        e.kind = kDeliveryTaskKind;
        e.status = status;
        e.percent = percent;
        e.stage_label = std::move(label);
        e.detail = std::move(detail);
        media_tasks::emit_task_progress(&sink_, e);
    }

    app::EventSink& sink_;
    std::optional<std::string> id_;
    media_tasks::CancelFlag cancel_;
    delivery::DeliveryControl control_;
};

void register_client_delivery_commands(app::CommandTable& table) {
    table.implement("cmd_batch_deliver_assets", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        auto options = record_arg<delivery::BatchDeliverOptions>(ctx, args, "options");
        const DeliveryTarget target = copy_delivery_target(ctx.core.state);
        const Branding& b = target.branding;
        if (b.applies) {
            if (blank_option(options.brand_name)) options.brand_name = b.name;
            if (blank_option(options.brand_tagline)) options.brand_tagline = b.tagline;
            if (!options.accent_hex) options.accent_hex = b.accent;
            if (!options.contact_info) options.contact_info = b.contact;
            if (!options.logo_data_url) options.logo_data_url = b.logo;
            if (!options.show_vex_badge) options.show_vex_badge = b.badge;
        }
        DeliveryTask task(ctx.core.shell, args.opt<std::string>("taskId"));
        try {
            SQLite::Database db = db::open_vault_db(target.root);
            auto report = delivery::batch_deliver_assets(target.root, db, options, task.control());
            task.finish("done", fmt::format("已交付 {} 项", report.exported_count));
            return codec::to_ordered(report);
        } catch (const std::exception& e) {
            if (task.cancelled()) task.finish("cancelled", "已取消");
            else task.finish("error", "交付失败", std::string(e.what()));
            throw;
        }
    });

    table.implement("cmd_export_offline_gallery_html", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto ids = args.get<std::vector<std::string>>("assetIds");
        const auto dest = args.get<std::string>("destPath");
        const DeliveryTarget target = copy_delivery_target(ctx.core.state);
        const Branding& b = target.branding;
        // A sent, non-blank argument wins; else the branding's value when it applies.
        auto merged = [&](std::string_view key, const std::optional<std::string>& brand) -> std::optional<std::string> {
            auto v = args.opt<std::string>(key);
            if (!blank_option(v)) return v;
            return b.applies ? brand : std::nullopt;
        };
        std::optional<bool> badge = args.opt<bool>("showVexBadge");
        if (!badge) badge = b.applies ? b.badge.value_or(true) : true;
        SQLite::Database db = db::open_vault_db(target.root);
        return codec::ojson(delivery::export_offline_gallery_html_branded(
            target.root, db, ids, fs::path(dest), args.get<std::string>("title"), args.get<bool>("includePrompts"),
            merged("brandName", b.name), merged("brandTagline", b.tagline), args.opt<std::string>("theme"),
            merged("accentHex", b.accent), merged("contactInfo", b.contact), badge, merged("logoDataUrl", b.logo),
            args.opt<bool>("hideAiProvider"), args.opt<bool>("reviewWatermark"), args.opt<std::string>("clientName"),
            args.opt<std::string>("proposalVersion"), args.opt<std::string>("galleryLang")));
    });

    table.implement("cmd_apply_client_review_receipt", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto items = record_arg<std::vector<delivery::ClientReviewReceiptItem>>(ctx, args, "items");
        const fs::path root = ctx.core.state.read([](const SharedCoreState& s) {
            if (!s.vault_root) throw AppError(errors::err_vault_not_configured());
            return *s.vault_root;
        });
        std::optional<SQLite::Database> db;
        try {
            db.emplace(db::open_vault_db(root));
        } catch (const std::exception& e) {
            throw AppError(errors::err_sqlite_failed(e.what()));
        }
        auto push = [&](std::optional<vault::UndoEntry> entry) {
            return ctx.core.state.write([&](SharedCoreState& s) {
                if (entry) s.undo_history.push(std::move(*entry));
                return s.undo_history.view();
            });
        };
        delivery::ClientReviewApplied applied;
        try {
            applied = delivery::apply_client_review_receipt_with_undo(root, *db, items);
        } catch (vault::SidecarWriteError& e) {
            // The index took the change: it stays undoable, and the views must re-read.
            (void)push(std::move(e.entry));
            ctx.core.shell.emit("vault://assets-updated", codec::json("client_review_applied"));
            throw;
        }
        delivery::ApplyClientReviewResult result;
        result.updated_count = applied.updated_count;
        result.approved_count = applied.approved_count;
        result.revision_count = applied.revision_count;
        result.rejected_count = applied.rejected_count;
        result.missing_ids = std::move(applied.missing_ids);
        result.undo_state = push(std::move(applied.entry));
        ctx.core.shell.emit("vault://assets-updated", codec::json("client_review_applied"));
        return codec::to_ordered(result);
    });
}

}  // namespace

void register_delivery_commands(app::CommandTable& table) {
    // Runs on the blocking pool (the command is asynchronous) with a connection of its own: the
    // keyframe step may hold it for as long as ffmpeg takes.
    table.implement("cmd_share_asset_to_ai", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const auto max_frames = args.opt<std::uint64_t>("maxFrames");
        const bool write_clipboard = args.opt<bool>("writeClipboard").value_or(true);
        const PackTarget target = ctx.core.state.read([](const SharedCoreState& s) {
            if (!s.vault_root) throw AppError("Vault not configured");
            return PackTarget{*s.vault_root, s.rpc_port, s.internal_media_key};
        });
        SQLite::Database db = db::open_vault_db(target.root);
        std::optional<unsigned> frames;
        if (max_frames)
            frames = static_cast<unsigned>(std::min<std::uint64_t>(*max_frames, std::numeric_limits<unsigned>::max()));
        return codec::to_ordered(build_asset_context_pack(target.root, db, asset_id, target.port, target.media_key,
                                                          frames, write_clipboard));
    });
    register_client_delivery_commands(table);
    delivery::register_export_commands(table);
}

}  // namespace brevonix::share_ai
