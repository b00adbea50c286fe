#include "commands/collections.h"

#include "catalogue/collection_writers.h"
#include "catalogue/collections.h"
#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "vault/overview.h"

namespace brevonix::vault {

namespace fs = std::filesystem;
using app::CommandArgs;
using app::CommandContext;
using codec::ojson;

namespace {

const fs::path& current_vault(const SharedCoreState& s) {
    if (!s.vault_root) throw AppError("Vault not configured");
    return *s.vault_root;
}

// The change runs under the read lock of the shared state, and so does the overview built
// after it: no vault switch can come between them.
template <class Change>
ojson change_holding_state(SharedState& state, Change&& change) {
    return state.read([&](const SharedCoreState& s) {
        change(current_vault(s));
        return codec::to_ordered(build_overview(s));
    });
}

// The vault path is copied under the read lock, the files change without it, and the lock is
// taken again for the overview.
template <class Change>
ojson change_outside_state(SharedState& state, Change&& change) {
    const fs::path root = state.read([](const SharedCoreState& s) { return current_vault(s); });
    change(root);
    return state.read([](const SharedCoreState& s) { return codec::to_ordered(build_overview(s)); });
}

}  // namespace

void register_manifest_collection_commands(app::CommandTable& table) {
    // Record arguments are decoded before the vault is looked at: a malformed call touches nothing.
    table.implement("cmd_upsert_style_kit", [](CommandContext& ctx, const CommandArgs& args) {
        auto kit = args.get<models::StyleKitRecord>("kit");
        return change_outside_state(ctx.core.state,
                                    [&](const fs::path& root) { (void)upsert_style_kit(root, std::move(kit)); });
    });
    table.implement("cmd_delete_style_kit", [](CommandContext& ctx, const CommandArgs& args) {
        const auto id = args.get<std::string>("styleKitId");
        return change_outside_state(ctx.core.state, [&](const fs::path& root) { (void)delete_style_kit(root, id); });
    });

    table.implement("cmd_upsert_prompt_template", [](CommandContext& ctx, const CommandArgs& args) {
        auto tpl = args.get<models::PromptTemplateRecord>("template");
        return change_holding_state(ctx.core.state,
                                    [&](const fs::path& root) { (void)upsert_prompt_template(root, std::move(tpl)); });
    });
    table.implement("cmd_delete_prompt_template", [](CommandContext& ctx, const CommandArgs& args) {
        const auto id = args.get<std::string>("templateId");
        return change_holding_state(ctx.core.state,
                                    [&](const fs::path& root) { (void)delete_prompt_template(root, id); });
    });
    table.implement("cmd_increment_template_usage", [](CommandContext& ctx, const CommandArgs& args) {
        const auto id = args.get<std::string>("templateId");
        const auto approved = args.opt<std::uint64_t>("approvedDelta").value_or(0);
        // An unknown template is no error: the overview comes back all the same.
        return change_outside_state(ctx.core.state, [&](const fs::path& root) {
            (void)increment_prompt_template_usage(root, id, approved);
        });
    });

    table.implement("cmd_upsert_smart_folder", [](CommandContext& ctx, const CommandArgs& args) {
        auto folder = args.get<models::SmartFolderRecord>("folder");
        return change_holding_state(ctx.core.state,
                                    [&](const fs::path& root) { (void)upsert_smart_folder(root, std::move(folder)); });
    });
    table.implement("cmd_delete_smart_folder", [](CommandContext& ctx, const CommandArgs& args) {
        const auto id = args.get<std::string>("folderId");
        return change_holding_state(ctx.core.state, [&](const fs::path& root) { (void)delete_smart_folder(root, id); });
    });
    table.implement("cmd_save_tag_groups", [](CommandContext& ctx, const CommandArgs& args) {
        auto groups = args.get<std::vector<models::TagGroupRecord>>("groups");
        return change_holding_state(ctx.core.state,
                                    [&](const fs::path& root) { (void)save_tag_groups(root, std::move(groups)); });
    });
}

}  // namespace brevonix::vault
