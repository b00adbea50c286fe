#include "core/shared_state.h"

#include "common/language.h"
#include "common/random_hex.h"

namespace brevonix {

models::AppPersistedConfig persisted_config_of(const SharedCoreState& s) {
    models::AppPersistedConfig c;
    if (s.vault_root)
        c.current_vault_path = models::vault_path_text(*s.vault_root);
    else
        c.current_vault_path = s.unopened_vault_path;
    c.recent_vaults = s.recent_vaults;
    c.paired_extensions = s.paired_extensions;
    c.internal_media_key = s.internal_media_key;
    c.preferred_editor_app = s.preferred_editor_app;
    c.studio_branding_enabled = s.studio_branding_enabled;
    c.studio_brand_name = s.studio_brand_name;
    c.studio_brand_tagline = s.studio_brand_tagline;
    c.studio_accent_hex = s.studio_accent_hex;
    c.studio_contact_info = s.studio_contact_info;
    c.studio_show_vex_badge = s.studio_show_vex_badge;
    c.studio_logo_data_url = s.studio_logo_data_url;
    c.perf_cache_config = s.perf_cache_config;
    c.app_language = s.app_language;
    c.close_to_tray = s.close_to_tray;
    return c;
}

std::optional<std::string> persist_app_config(const SharedCoreState& state) {
    try {
        models::write_app_config(state.config_dir, persisted_config_of(state));
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

SharedCoreState initial_state(const models::AppPersistedConfig& config, const std::filesystem::path& config_dir) {
    SharedCoreState s;
    s.recent_vaults = config.recent_vaults;
    s.internal_media_key = config.internal_media_key.empty() ? generate_random_hex(16) : config.internal_media_key;
    s.extension_media_key = generate_random_hex(20);
    s.paired_extensions = config.paired_extensions;
    s.preferred_editor_app = config.preferred_editor_app;
    s.studio_branding_enabled = config.studio_branding_enabled;
    s.studio_brand_name = config.studio_brand_name;
    s.studio_brand_tagline = config.studio_brand_tagline;
    s.studio_accent_hex = config.studio_accent_hex;
    s.studio_contact_info = config.studio_contact_info;
    s.studio_show_vex_badge = config.studio_show_vex_badge;
    s.studio_logo_data_url = config.studio_logo_data_url;
    s.perf_cache_config = config.perf_cache_config.value_or(models::PerfCacheConfig{});
    s.config_dir = config_dir;
    s.config_path = models::app_config_path(config_dir);
    s.app_language = app_menu::normalize_language(config.app_language);
    s.close_to_tray = config.close_to_tray.value_or(true);
    s.mcp_token = generate_random_hex(24);
    return s;
}

}  // namespace brevonix
