#include "app/startup.h"

#include "common/paths.h"
#include "db/catalogue.h"
#include "media/vips_support.h"
#include "models/app_config.h"
#include "vault/layout.h"

namespace brevonix::app {

namespace fs = std::filesystem;

StartupVault open_startup_vault(const models::AppPersistedConfig& config,
                                const std::optional<fs::path>& default_candidate, const SampleSeeder& seed_samples) {
    StartupVault out;
    if (config.current_vault_path) {
        try {
            fs::path root(*config.current_vault_path);
            vault::InitializedVault vault = vault::ensure_vault_initialized(root);
            out.root = std::move(root);
            out.name = vault.manifest.name;
        } catch (const std::exception&) {
            // A configured vault that does not open (an unplugged drive) leaves the program
            // without one.
        }
        return out;
    }
    if (!default_candidate) return out;
    try {
        vault::InitializedVault vault = vault::ensure_vault_initialized(*default_candidate);
        // A failed count reads as zero, so an index that cannot count still gets the samples.
        if (db::count_assets(vault.db).live == 0 && seed_samples) {
            try {
                seed_samples(*default_candidate, vault.db);
            } catch (const std::exception&) {
            }
        }
        out.root = *default_candidate;
        out.name = vault.manifest.name;
        out.opened_default = true;
    } catch (const std::exception&) {
    }
    return out;
}

void start_environment_changing_libraries() {
    try {
        media::ensure_vips();
    } catch (const std::exception&) {
        // A library that does not start here fails again, with its error, at the first image
        // that needs it; the studio itself can start without it.
    }
}

SharedCoreState prepare_core_state(const fs::path& config_dir, const SampleSeeder& seed_samples) {
    std::error_code ec;
    fs::create_directories(config_dir, ec);  // a failure shows later, when a write fails
    models::AppPersistedConfig config = models::load_app_config(config_dir);
    SharedCoreState state = initial_state(config, config_dir);
    StartupVault vault = open_startup_vault(config, default_vault_candidate(), seed_samples);
    state.vault_root = vault.root;
    state.vault_name = vault.name;
    // The drive may come back: until the user chooses another vault, every settings write keeps
    // naming the one that did not open.
    if (!vault.root) state.unopened_vault_path = config.current_vault_path;
    if (vault.opened_default) models::remember_recent_vault(state.recent_vaults, models::vault_path_text(*vault.root));
    if (vault.root) (void)persist_app_config(state);
    return state;
}

}  // namespace brevonix::app
