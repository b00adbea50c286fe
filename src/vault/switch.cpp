#include "vault/switch.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "agent/control_file.h"
#include "common/errors.h"
#include "common/paths.h"
#include "common/text.h"
#include "core/shared_state.h"
#include "db/catalogue.h"
#include "vault/layout.h"
#include "vault/sample_project.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

fs::path home_folder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) throw AppError("Cannot resolve HOME directory");
    return fs::path(home);
}

bool is_blank(const std::optional<std::string>& v) { return !v || text::trim(*v).empty(); }

}  // namespace

fs::path default_vault_folder() { return default_vault_under(home_folder()); }

std::optional<std::string> sanitize_vault_name(std::string_view name) {
    std::string out(text::trim(name));
    if (out.find('\0') != std::string::npos) return std::nullopt;
    for (char& c : out)
        if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    // A name of dots alone would name the parent folder itself (or its parent).
    if (out.empty() || out.find_first_not_of('.') == std::string::npos) return std::nullopt;
    return out;
}

VaultOverviewState make_vault_current(SharedState& state, const fs::path& vault_root, std::string vault_name) {
    const std::string path_text = models::vault_path_text(vault_root);
    return state.write([&](SharedCoreState& s) {
        s.vault_root = vault_root;
        s.vault_name = std::move(vault_name);
        s.unopened_vault_path.reset();
        s.undo_history.clear();
        models::remember_recent_vault(s.recent_vaults, path_text);
        // Neither file is worth failing the switch for: the settings are written again at the
        // next change, and the agent bridge reads the control file again when it is told.
        if (!s.config_dir.empty()) {
            (void)persist_app_config(s);
            if (s.rpc_port != 0) {
                try {
                    mcp_host::write_control_file(s.config_dir, s.rpc_port, s.mcp_token, s.vault_root);
                } catch (const std::exception&) {
                }
            }
        }
        return build_overview(s);
    });
}

VaultOverviewState open_or_create_vault(SharedState& state, const std::optional<std::string>& path) {
    const fs::path root = is_blank(path) ? default_vault_folder() : fs::path(*path);
    InitializedVault vault = ensure_vault_initialized(root, MissingThumbnails::in_background);
    return make_vault_current(state, root, vault.manifest.name);
}

VaultOverviewState create_new_vault(SharedState& state, const std::optional<std::string>& parent_dir,
                                    const std::string& vault_name, bool seed_samples) {
    const auto name = sanitize_vault_name(vault_name);
    if (!name) throw AppError("请输入有效的资源库名称");
    const fs::path parent = is_blank(parent_dir) ? home_folder() / "Pictures" : fs::path(*parent_dir);
    if (parent.native().find('\0') != std::string::npos)
        throw AppError(fmt::format("创建资源库目录失败：{}", "path contains a NUL byte"));
    const fs::path root = parent / *name;
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) throw AppError(fmt::format("创建资源库目录失败：{}", ec.message()));

    InitializedVault vault = ensure_vault_initialized(root, MissingThumbnails::in_background);
    try {
        models::update_vault_manifest(root, [&](models::VaultManifestV1& m) { m.name = *name; });
    } catch (const std::exception&) {
        // The folder is a vault either way; only its display name in `vault.json` is stale.
    }
    if (seed_samples && db::count_assets(vault.db).live == 0) {
        try {
            seed_sample_darkroom_project(root, vault.db);
        } catch (const std::exception&) {
            // The new vault opens with whatever the seeding made.
        }
    }
    return make_vault_current(state, root, *name);
}

}  // namespace brevonix::vault
