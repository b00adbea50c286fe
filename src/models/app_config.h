#pragma once
// The installation's settings, `config.json` in the configuration directory, and the
// browser-extension pairing records. The file holds secrets (the media key and every paired
// extension's token): it is written owner-only and the tokens never leave through a view.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::models {

inline constexpr std::string_view kAppConfigFileName = "config.json";
inline constexpr std::size_t kMaxRecentVaults = 8;
inline constexpr std::int64_t kPairRequestLifetimeMs = 300'000;

// Thumbnail cache and worker settings. Every key is required when the block is present; the
// member initialisers are what the application uses when `config.json` has none.
struct PerfCacheConfig {
    static constexpr std::string_view kRecordName = "PerfCacheConfig";
    std::uint32_t memory_budget_mb = 512;
    std::uint8_t ssd_thumb_threads = 6;
    std::uint8_t external_thumb_threads = 2;
    bool sync_macos_finder_tags = false;
    bool prefer_exif_embedded_thumb = true;

    template <class F>
    void fields(F& f) {
        f.req("memory_budget_mb", memory_budget_mb);
        f.req("ssd_thumb_threads", ssd_thumb_threads);
        f.req("external_thumb_threads", external_thumb_threads);
        f.req("sync_macos_finder_tags", sync_macos_finder_tags);
        f.req("prefer_exif_embedded_thumb", prefer_exif_embedded_thumb);
    }
};

struct PairedExtension {
    static constexpr std::string_view kRecordName = "PairedExtension";
    std::string extension_id;
    std::string browser_name;
    std::string token;  // the extension's bearer secret
    std::int64_t paired_at = 0;

    template <class F>
    void fields(F& f) {
        f.req("extension_id", extension_id);
        f.req("browser_name", browser_name);
        f.req("token", token);
        f.req("paired_at", paired_at);
    }
};

struct AppPersistedConfig {
    static constexpr std::string_view kRecordName = "AppPersistedConfig";
    std::optional<std::string> current_vault_path;
    std::vector<std::string> recent_vaults;
    std::vector<PairedExtension> paired_extensions;
    std::string internal_media_key;
    std::optional<std::string> preferred_editor_app;
    std::optional<bool> studio_branding_enabled;
    std::optional<std::string> studio_brand_name;
    std::optional<std::string> studio_brand_tagline;
    std::optional<std::string> studio_accent_hex;
    std::optional<std::string> studio_contact_info;
    std::optional<bool> studio_show_vex_badge;
    std::optional<std::string> studio_logo_data_url;
    std::optional<PerfCacheConfig> perf_cache_config;
    std::optional<std::string> app_language;
    std::optional<bool> close_to_tray;

    template <class F>
    void fields(F& f) {
        f.opt("current_vault_path", current_vault_path);
        f.req("recent_vaults", recent_vaults);
        f.req("paired_extensions", paired_extensions);
        f.req("internal_media_key", internal_media_key);
        f.opt("preferred_editor_app", preferred_editor_app);
        f.opt("studio_branding_enabled", studio_branding_enabled);
        f.opt("studio_brand_name", studio_brand_name);
        f.opt("studio_brand_tagline", studio_brand_tagline);
        f.opt("studio_accent_hex", studio_accent_hex);
        f.opt("studio_contact_info", studio_contact_info);
        f.opt("studio_show_vex_badge", studio_show_vex_badge);
        f.opt("studio_logo_data_url", studio_logo_data_url);
        f.opt("perf_cache_config", perf_cache_config);
        f.opt("app_language", app_language);
        f.opt("close_to_tray", close_to_tray);
    }
};

// A pairing request waiting for the user's answer. Memory only: it has no JSON form, so the
// token it receives on approval cannot be written out by accident.
struct PendingPairRequest {
    std::string extension_id;
    std::string browser_name;
    std::string nonce;
    std::int64_t requested_at = 0;
    std::string status = "pending";  // "pending", "approved" or "rejected"
    std::optional<std::string> token;
};

// Keyed by nonce.
using PendingPairRequests = std::map<std::string, PendingPairRequest>;

// What the front end sees of a paired extension: never its token.
struct PairedExtensionView {
    static constexpr std::string_view kRecordName = "PairedExtensionView";
    std::string extension_id;
    std::string browser_name;
    std::int64_t paired_at = 0;

    template <class F>
    void fields(F& f) {
        f.req("extension_id", extension_id);
        f.req("browser_name", browser_name);
        f.req("paired_at", paired_at);
    }
};

struct PendingPairView {
    static constexpr std::string_view kRecordName = "PendingPairView";
    std::string extension_id;
    std::string browser_name;
    std::string nonce;
    std::int64_t requested_at = 0;

    template <class F>
    void fields(F& f) {
        f.req("extension_id", extension_id);
        f.req("browser_name", browser_name);
        f.req("nonce", nonce);
        f.req("requested_at", requested_at);
    }
};

// The interface language rule of the shell (see app_menu::normalize_language).
std::string normalize_app_language(const std::optional<std::string>& tag);

std::filesystem::path app_config_path(const std::filesystem::path& config_dir);

// Reads `config.json` at start. Creates the configuration directory when missing. A missing
// file gives the empty settings; a file that cannot be read or is not a valid record is first
// renamed to "config.json.rejected-<ms>" beside it (so that the next write does not destroy
// the user's pairings and recent vaults) and then gives the empty settings too. The result
// has the start defaults applied. Never throws for a bad file.
AppPersistedConfig load_app_config(const std::filesystem::path& config_dir);

// The values the application fills in at start: a new media key when it is empty, the
// normalised language, `close_to_tray` on and the cache defaults when they are absent.
void apply_start_defaults(AppPersistedConfig& config);

// Writes the whole record as `config.json`, pretty, owner-only, atomically. Throws IoError;
// the previous file is then left in place.
void write_app_config(const std::filesystem::path& config_dir, const AppPersistedConfig& config);

// A vault folder's path as stored in the settings: invalid UTF-8 replaced by U+FFFD.
std::string vault_path_text(const std::filesystem::path& vault_root);

// Puts `path_text` at the front of the list, once, keeping at most `kMaxRecentVaults` entries.
void remember_recent_vault(std::vector<std::string>& recent, const std::string& path_text);

// The recent-vault rule: the opened path goes to the front of `recent_vaults` (no other
// entry equal to it, at most 8 entries) and becomes `current_vault_path`.
void record_opened_vault(AppPersistedConfig& config, const std::filesystem::path& vault_root);

// Approval: the request becomes "approved" with the token, and the extension's pairing is
// replaced by a new one at the end of the list.
void approve_pair_request(std::vector<PairedExtension>& paired, PendingPairRequest& request, std::string token,
                          std::int64_t now);
// Removes the extension's pairing; false when it was not paired.
bool revoke_paired_extension(std::vector<PairedExtension>& paired, std::string_view extension_id);

// True once the request is older than five minutes.
bool pair_request_expired(const PendingPairRequest& request, std::int64_t now);

// One view per paired extension, in list order.
std::vector<PairedExtensionView> paired_extension_views(const std::vector<PairedExtension>& paired);
// The requests still "pending", newest first (equal times keep the map's order); age is not
// checked here.
std::vector<PendingPairView> pending_pair_views(const PendingPairRequests& requests);

}  // namespace brevonix::models
