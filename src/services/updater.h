#pragma once
// Updates of the program: which manifest endpoint is in effect (the environment, then the
// stored override, then the release feed), the check for a newer version, and the signed
// installation with its progress events and the restart that follows.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/self_updater.h"

namespace brevonix::app {
class CommandTable;
class Runtime;
class WindowShell;
}  // namespace brevonix::app

namespace brevonix::updater {

inline constexpr std::string_view kUpdaterConfigFile = "updater_config.json";
inline constexpr std::string_view kUpdateEndpointEnv = "BREVONIX_UPDATE_ENDPOINT";
// The release feed: the manifest published with the latest release.
inline constexpr std::string_view kDefaultReleaseFeed =
    "https://github.com/brevonix/brevonix-studio/releases/latest/download/latest.json";
// The updater's own endpoint, asked whenever no override is in effect.
inline constexpr std::string_view kUpdaterEndpoint = "https://download.brevonix.app/updater/latest.json";
// The key every package is verified against (the minisign public key file, in base64). The
// release process keeps the private half; packages are signed with it when they are published.
inline constexpr std::string_view kUpdateSigningPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDE3RUQ4RUI2MjExQ0NENTEKUldSUnpSd2h0bzd0RnlEd2RkZ0R4L096TWtmTmtDSVJpWWNyUXZDSUE3RGpLRklZeW12RkNUMFQK";
// Certificate authorities to trust instead of the system's for the update endpoints: only for
// tests that serve the manifest over TLS with a certificate of their own.
inline constexpr std::string_view kTestCaFileEnv = "BREVONIX_TEST_CA_FILE";

struct UpdaterPersistedConfig {
    static constexpr std::string_view kRecordName = "UpdaterPersistedConfig";
    std::optional<std::string> endpoint_override;

    template <class F>
    void fields(F& f) {
        f.opt("endpoint_override", endpoint_override);
    }
};

struct UpdaterConfigView {
    static constexpr std::string_view kRecordName = "UpdaterConfigView";
    std::string current_version;
    std::string default_endpoint;
    std::string active_endpoint;
    std::optional<std::string> endpoint_override;

    template <class F>
    void fields(F& f) {
        f.req("current_version", current_version);
        f.req("default_endpoint", default_endpoint);
        f.req("active_endpoint", active_endpoint);
        f.opt("endpoint_override", endpoint_override);
    }
};

struct AppUpdateStatus {
    static constexpr std::string_view kRecordName = "AppUpdateStatus";
    bool available = false;
    std::string current_version;
    std::optional<std::string> latest_version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string endpoint;
    std::optional<std::string> error;

    template <class F>
    void fields(F& f) {
        f.req("available", available);
        f.req("current_version", current_version);
        f.opt("latest_version", latest_version);
        f.opt("notes", notes);
        f.opt("pub_date", pub_date);
        f.req("endpoint", endpoint);
        f.opt("error", error);
    }
};

struct AppUpdateProgressPayload {
    static constexpr std::string_view kRecordName = "AppUpdateProgressPayload";
    std::uint64_t downloaded_bytes = 0;
    std::optional<std::uint64_t> total_bytes;
    std::optional<std::uint8_t> percent;
    std::string phase;  // "downloading", "installing", "restarting"

    template <class F>
    void fields(F& f) {
        f.req("downloaded_bytes", downloaded_bytes);
        f.opt("total_bytes", total_bytes);
        f.opt("percent", percent);
        f.req("phase", phase);
    }
};

inline constexpr std::string_view kUpdateProgressEvent = "app://update-progress";

// The program's version, compiled in.
std::string current_app_version();

// The stored override exactly as written; no override for a missing or unreadable file.
UpdaterPersistedConfig load_updater_config(const std::filesystem::path& config_dir);
// The active endpoint and the override in effect, read afresh.
std::pair<std::string, std::optional<std::string>> resolve_active_endpoint(const std::filesystem::path& config_dir);
UpdaterConfigView get_updater_config_view(const std::filesystem::path& config_dir);
// Stores (or clears) the override and answers the view afterwards. Throws AppError.
UpdaterConfigView save_updater_endpoint(const std::filesystem::path& config_dir,
                                        const std::optional<std::string>& value);

// The updater as this build configures it: its endpoint, the compiled-in key, this version.
platform::SelfUpdaterConfig app_updater_config();

// Whole percent of `total` (at most 100); none when no size, or 0, was announced.
std::optional<std::uint8_t> update_progress_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total);

// "2025-03-01 9:05:00.0 +00:00:00"
std::string format_pub_date(const platform::ManifestDate& date);

// Never throws: failures are carried in `error`.
AppUpdateStatus check_for_app_update(const std::filesystem::path& config_dir,
                                     const platform::SelfUpdaterConfig& facility);

// Downloads, verifies and installs the update, sending the progress events to `shell`, then
// schedules the restart 250 ms later on the run time. Returns the installed version; throws
// AppError with the text of the step that failed.
std::string download_and_install_update(app::Runtime& runtime, app::WindowShell& shell,
                                        const std::filesystem::path& config_dir,
                                        const platform::SelfUpdaterConfig& facility);

// `cmd_get_updater_config`, `cmd_set_updater_endpoint`, `cmd_check_app_update` and
// `cmd_install_app_update`.
void register_updater_commands(app::CommandTable& table);

}  // namespace brevonix::updater
