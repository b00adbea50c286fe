#include "commands/studio.h"

#include <fmt/format.h>

#include "catalogue/workbench_sessions.h"
#include "commands/command_target.h"
#include "commands/insights.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "models/studio_branding.h"
#include "models/style_kit.h"

namespace brevonix::vault {

namespace fs = std::filesystem;
using app::CommandArgs;
using app::CommandContext;
using codec::ojson;

namespace {

template <class T>
T studio_record_arg(const CommandContext& ctx, const CommandArgs& args, std::string_view key) {
    try {
        return args.get<T>(key);
    } catch (const codec::DecodeError& e) {
        throw AppError(fmt::format("invalid args `{}` for command `{}`: {}", key, ctx.command, e.what()));
    }
}

std::optional<std::string> trimmed_or_null(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const std::string_view t = text::trim(*value);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

models::StudioBrandingConfig stored_branding(const SharedCoreState& s) {
    return models::StudioBrandingConfig{s.studio_branding_enabled, s.studio_brand_name,    s.studio_brand_tagline,
                                        s.studio_accent_hex,       s.studio_contact_info,  s.studio_show_vex_badge,
                                        s.studio_logo_data_url};
}

// Replaces the stored branding with the cleaned values (the two switches only when given) and
// rewrites `config.json`. A logo that is given but fails the checks refuses the whole update:
// nothing is stored, and the logo already stored stays. A blank logo clears it.
models::StudioBrandingConfig update_studio_branding(SharedState& state, const models::StudioBrandingConfig& in) {
    std::optional<std::string> logo;
    if (in.logo_data_url && !text::trim(*in.logo_data_url).empty()) {
        logo = models::sanitize_logo_data_url(in.logo_data_url);
        if (!logo)
            throw AppError("品牌标志必须是不超过 2 MB 的 PNG、JPEG、WebP 或 SVG 图片数据链接，且不含引号、尖括号或换行");
    }
    return state.write([&](SharedCoreState& s) {
        if (in.enabled) s.studio_branding_enabled = in.enabled;
        s.studio_brand_name = trimmed_or_null(in.brand_name);
        s.studio_brand_tagline = trimmed_or_null(in.brand_tagline);
        s.studio_accent_hex = in.accent_hex ? models::normalize_hex_color(*in.accent_hex) : std::nullopt;
        s.studio_contact_info = trimmed_or_null(in.contact_info);
        if (in.show_vex_badge) s.studio_show_vex_badge = in.show_vex_badge;
        s.studio_logo_data_url = logo;
        // A failed write is not reported: the values stay in the state and the next change of
        // the settings writes them.
        (void)persist_app_config(s);
        return stored_branding(s);
    });
}

}  // namespace

void register_studio_commands(app::CommandTable& table) {
    table.implement("cmd_get_workspace_insights", [](CommandContext& ctx, const CommandArgs&) {
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(compute_workspace_insights(target.root, *lease, now_ms()));
    });
    table.implement("cmd_save_workbench_session", [](CommandContext& ctx, const CommandArgs& args) {
        auto session = studio_record_arg<models::WorkbenchSessionRecord>(ctx, args, "session");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(upsert_workbench_session(*lease, std::move(session), now_ms()));
    });
    table.implement("cmd_list_workbench_sessions", [](CommandContext& ctx, const CommandArgs& args) {
        const auto limit = args.opt<std::uint64_t>("limit").value_or(kDefaultWorkbenchSessionList);
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(list_workbench_sessions(*lease, target.port, target.media_key, limit));
    });
    // The branding as stored, for the interface to start from (a style kit synced to the branding
    // changes its name, tagline and accent and must send the other values back as they are).
    table.implement("cmd_get_studio_branding", [](CommandContext& ctx, const CommandArgs&) {
        return codec::to_ordered(ctx.core.state.read([](const SharedCoreState& s) { return stored_branding(s); }));
    });
    table.implement("cmd_update_studio_branding", [](CommandContext& ctx, const CommandArgs& args) {
        const auto branding = studio_record_arg<models::StudioBrandingConfig>(ctx, args, "branding");
        return codec::to_ordered(update_studio_branding(ctx.core.state, branding));
    });
}

}  // namespace brevonix::vault
