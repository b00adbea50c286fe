#pragma once
// What the start of the program does before any window or server exists: read the settings,
// choose and open the vault, and build the shared state every later step works on.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/json_codec.h"
#include "core/core_services.h"
#include "core/shared_state.h"
#include "vault/rebuild_thumbnails.h"

namespace SQLite {
class Database;
}

namespace brevonix::app {

// Fills a new, empty default vault with the sample project. Failures are the seeder's own
// business: start-up goes on without the samples.
using SampleSeeder = std::function<void(const std::filesystem::path& vault_root, SQLite::Database& db)>;

struct StartupVault {
    std::optional<std::filesystem::path> root;
    std::optional<std::string> name;
    // A default vault was opened: the recent list changed and the settings must be written.
    bool opened_default = false;
};

// A vault named by the settings is opened as it is (a failure leaves the program without a
// vault, with no fallback, and the settings keep naming it). Otherwise the default candidate is opened or created; when it holds
// no live asset it gets the sample project.
StartupVault open_startup_vault(const models::AppPersistedConfig& config,
                                const std::optional<std::filesystem::path>& default_candidate,
                                const SampleSeeder& seed_samples);

// Starts, while the process still has one thread, the libraries whose start changes the
// environment (libvips sets variables): a change of the environment races with every thread
// that reads it, such as the toolkit's font loader. Call it first thing in `main`.
void start_environment_changing_libraries();

// The event that carries the progress of an index rebuild and of thumbnails made in the
// background to the interface: {step, done, total}, step "reading_sidecars", "writing_index"
// or "making_thumbnails"; the last event of a step has done == total.
inline constexpr std::string_view kIndexProgressEvent = "vault://index-progress";

codec::json index_progress_payload(const vault::IndexProgress& progress);

// Shows the progress of an index rebuild and of thumbnails made in the background on
// `terminal` (standard error; none when null): one line rewritten in place on a terminal, else
// a line every tenth of the way and at the end of each step. With a shell, every report also
// goes to its interface as kIndexProgressEvent. Replaces what an earlier call installed; call
// it again without the shell before the shell goes.
void show_index_progress_on(std::FILE* terminal, EventSink* shell = nullptr);

// The whole sequence: the configuration folder (created), the settings (defaults when missing
// or invalid), the vault, the shared state, and `config.json` written back once a vault (the
// configured one or a default one) is open.
SharedCoreState prepare_core_state(const std::filesystem::path& config_dir, const SampleSeeder& seed_samples);

}  // namespace brevonix::app
