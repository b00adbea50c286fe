#include "app/startup.h"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <mutex>

#include "common/paths.h"
#include "db/catalogue.h"
#include "media/vips_support.h"
#include "models/app_config.h"
#include "vault/layout.h"
#include "vault/rebuild_thumbnails.h"

namespace brevonix::app {

namespace fs = std::filesystem;

namespace {

std::string with_separators(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string progress_text(const vault::IndexProgress& p) {
    using Step = vault::IndexProgress::Step;
    switch (p.step) {
        case Step::reading_sidecars:
            return fmt::format("Indexing the vault: {} sidecars read", with_separators(p.total));
        case Step::writing_index:
            return fmt::format("Indexing the vault: {} of {} assets written", with_separators(p.done),
                               with_separators(p.total));
        case Step::making_thumbnails:
            return fmt::format("Making thumbnails: {} of {}", with_separators(p.done), with_separators(p.total));
    }
    return {};
}

}  // namespace

codec::json index_progress_payload(const vault::IndexProgress& p) {
    using Step = vault::IndexProgress::Step;
    const char* step = p.step == Step::reading_sidecars ? "reading_sidecars"
                       : p.step == Step::writing_index  ? "writing_index"
                                                        : "making_thumbnails";
    return codec::json{{"step", step}, {"done", p.done}, {"total", p.total}};
}

void show_index_progress_on(std::FILE* terminal, EventSink* shell) {
    const bool tty = terminal && ::isatty(::fileno(terminal)) == 1;
    // The lines already shown per step survive a new listener (the shell comes and goes in
    // the middle of the work); reports reach the listener one at a time.
    static std::array<int, 3> tenths = [] {
        std::array<int, 3> a;
        a.fill(-1);
        return a;
    }();
    vault::set_index_progress_listener([terminal, tty, shell](const vault::IndexProgress& p) {
        if (shell) shell->emit(kIndexProgressEvent, index_progress_payload(p));
        if (!terminal) return;
        const bool last = p.done >= p.total;
        const std::string text = progress_text(p);
        if (tty) {
            std::fprintf(terminal, "\r%s\x1b[K%s", text.c_str(), last ? "\n" : "");
        } else {
            const int tenth = p.total ? static_cast<int>(p.done * 10 / p.total) : 10;
            int& shown = tenths[static_cast<int>(p.step)];
            if (tenth == shown) return;
            shown = tenth;
            std::fprintf(terminal, "%s\n", text.c_str());
        }
        std::fflush(terminal);
    });
}

StartupVault open_startup_vault(const models::AppPersistedConfig& config,
                                const std::optional<fs::path>& default_candidate, const SampleSeeder& seed_samples) {
    StartupVault out;
    if (config.current_vault_path) {
        try {
            fs::path root(*config.current_vault_path);
            vault::InitializedVault vault = 
                vault::ensure_vault_initialized(root, vault::MissingThumbnails::in_background);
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
        vault::InitializedVault vault =
            vault::ensure_vault_initialized(*default_candidate, vault::MissingThumbnails::in_background);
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
