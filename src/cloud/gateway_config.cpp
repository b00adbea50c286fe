#include "cloud/gateway_config.h"

#include <fmt/format.h>

#include <cerrno>
#include <mutex>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "common/text.h"
#include "platform/vision.h"

namespace brevonix::cloud_compute {

namespace fs = std::filesystem;

namespace {

// Pasted sign-in text is small; anything longer is taken as it is, without a JSON look.
constexpr std::size_t kMaxSessionJsonBytes = 64 * 1024;
constexpr std::size_t kMaxSessionJsonDepth = 16;

fs::path gateway_settings_file(const fs::path& config_dir) { return config_dir / kComputeGatewayFileName; }

// Two updates at once (a deep-link sign-in while the user saves the channels) would each
// rewrite the whole file from what they read: one of the two changes would be lost.
std::mutex& gateway_update_mutex() {
    static std::mutex m;
    return m;
}

std::string gateway_trimmed(std::string_view s) { return std::string(text::trim(s)); }

// The settings for a change: a file that exists but cannot be read is moved aside first, so
// that writing the defaults over it does not destroy what it held.
ComputeGatewayConfig load_gateway_config_for_change(const fs::path& config_dir) {
    const fs::path file = gateway_settings_file(config_dir);
    try {
        return codec::parse<ComputeGatewayConfig>(read_file_bytes(file));
    } catch (const IoError& e) {
        if (e.error_number() == ENOENT) return {};
    } catch (const std::exception&) {
    }
    if (const int err = media::set_aside_rejected(file); err != 0 && err != ENOENT)
        throw AppError(fmt::format("保存算力网关配置失败: {}", IoError::at_path(err, file).what()));
    return {};
}

// The first of `keys` present in `source`, when it is text that is not blank.
std::optional<std::string> first_present_text(const codec::ojson& source, std::initializer_list<const char*> keys) {
    if (!source.is_object()) return std::nullopt;
    for (const char* key : keys) {
        const auto it = source.find(key);
        if (it == source.end()) continue;
        if (!it->is_string()) return std::nullopt;
        std::string value = gateway_trimmed(it->get<std::string>());
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<SessionInput> session_from_json(std::string_view trimmed) {
    if (trimmed.size() > kMaxSessionJsonBytes || !trimmed.starts_with('{') || !trimmed.ends_with('}'))
        return std::nullopt;
    codec::ojson parsed;
    try {
        parsed = codec::parse_text(trimmed, nullptr, kMaxSessionJsonDepth);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto data = parsed.find("data");
    const codec::ojson& source = data != parsed.end() ? *data : parsed;
    auto token = first_present_text(source, {"token", "session_token", "sessionToken"});
    if (!token) return std::nullopt;
    return SessionInput{std::move(*token), first_present_text(source, {"cookieName", "cookie_name"})};
}

std::string_view strip_quote_runs(std::string_view s, char quote) {
    while (!s.empty() && s.front() == quote) s.remove_prefix(1);
    while (!s.empty() && s.back() == quote) s.remove_suffix(1);
    return s;
}

bool looks_like_session_cookie(std::string_view name) {
    return name.starts_with("__Secure-") || name.starts_with("__Host-") || name.find("better-auth") != std::string_view::npos ||
           name.find("session_token") != std::string_view::npos;
}

// Replaces when non-empty after trimming.
void replace_if_given(std::string& target, const std::optional<std::string>& value) {
    if (!value) return;
    std::string trimmed = gateway_trimmed(*value);
    if (!trimmed.empty()) target = std::move(trimmed);
}

void replace_address_if_given(std::string& target, const std::optional<std::string>& value) {
    if (!value) return;
    const std::string trimmed = gateway_trimmed(*value);
    if (!trimmed.empty()) target = strip_trailing_slashes(trimmed);
}

}  // namespace

std::string default_channel() { return "browser_copilot"; }
std::string default_local_kind() { return "openai_compat"; }
std::string default_local_base_url() { return "https://api.openai.com/v1"; }
std::string default_local_model() { return "gpt-image-1"; }
std::string default_kavrino_base() { return "https://kavrino.com"; }
std::string default_kavrino_cookie_name() { return "__Secure-better-auth.session_token"; }
std::string default_kavrino_host() { return "kavrino.com"; }

std::string strip_trailing_slashes(std::string_view base) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base);
}

ComputeGatewayConfig load_compute_gateway_config(const fs::path& config_dir) {
    try {
        return codec::parse<ComputeGatewayConfig>(read_file_bytes(gateway_settings_file(config_dir)));
    } catch (const std::exception&) {
        // Deliberately silent: a message quoting the file could carry a secret.
        return {};
    }
}

ComputeGatewayConfig apply_compute_gateway_patch(ComputeGatewayConfig config, const ComputeGatewayConfigPatch& patch) {
    replace_if_given(config.default_channel, patch.default_channel);
    if (patch.local_model_enabled) config.local_model_enabled = *patch.local_model_enabled;
    replace_if_given(config.local_model_kind, patch.local_model_kind);
    replace_address_if_given(config.local_base_url, patch.local_base_url);
    replace_if_given(config.local_model_name, patch.local_model_name);

    if (patch.clear_local_api_key.value_or(false))
        config.local_api_key.clear();
    else
        replace_if_given(config.local_api_key, patch.local_api_key);

    replace_address_if_given(config.kavrino_base_url, patch.kavrino_base_url);

    bool cookie_name_from_session = false;
    if (patch.clear_kavrino_token.value_or(false)) {
        config.kavrino_session_token.clear();
        config.kavrino_account_label.reset();
    } else if (patch.kavrino_session_token && !text::trim(*patch.kavrino_session_token).empty()) {
        SessionInput session = normalize_kavrino_session_input(*patch.kavrino_session_token);
        if (!session.token.empty()) config.kavrino_session_token = std::move(session.token);
        if (session.cookie_name) {
            config.kavrino_cookie_name = std::move(*session.cookie_name);
            cookie_name_from_session = true;
        }
    }
    if (!cookie_name_from_session) replace_if_given(config.kavrino_cookie_name, patch.kavrino_cookie_name);

    if (patch.kavrino_account_label) {
        std::string label = gateway_trimmed(*patch.kavrino_account_label);
        if (label.empty())
            config.kavrino_account_label.reset();
        else
            config.kavrino_account_label = std::move(label);
    }
    return config;
}

ComputeGatewayConfigView update_compute_gateway_config(const fs::path& config_dir, const ComputeGatewayConfigPatch& patch) {
    std::lock_guard lock(gateway_update_mutex());
    const ComputeGatewayConfig updated = apply_compute_gateway_patch(load_gateway_config_for_change(config_dir), patch);
    try {
        media::write_atomic_impl(gateway_settings_file(config_dir), codec::pretty(updated), /*private_file=*/true);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("保存算力网关配置失败: {}", e.what()));
    }
    return compute_gateway_view(updated);
}

ComputeGatewayConfigView compute_gateway_view(const ComputeGatewayConfig& config) {
    ComputeGatewayConfigView view;
    view.default_channel = config.default_channel;
    view.local_model_enabled = config.local_model_enabled;
    view.local_model_kind = config.local_model_kind;
    view.local_base_url = config.local_base_url;
    view.local_model_name = config.local_model_name;
    view.has_local_api_key = !text::trim(config.local_api_key).empty();
    view.local_api_key_masked = mask_secret(config.local_api_key);
    view.kavrino_base_url = config.kavrino_base_url;
    view.kavrino_connected = !text::trim(config.kavrino_session_token).empty();
    view.kavrino_token_masked = mask_secret(config.kavrino_session_token);
    view.kavrino_cookie_name = config.kavrino_cookie_name;
    view.kavrino_account_label = config.kavrino_account_label;
    view.vision_cutout_supported = media::vision_cutout_supported();
    return view;
}

std::string mask_secret(std::string_view secret) {
    const std::string_view s = text::trim(secret);
    if (s.empty()) return {};
    const std::size_t chars = text::char_count(s);
    if (chars <= 8) return "••••••";
    std::size_t tail = 0;
    for (std::size_t i = 0; i < chars - 4; ++i) (void)text::next_code_point(s, tail);
    return fmt::format("{}••••{}", text::take_chars(s, 4), s.substr(tail));
}

SessionInput normalize_kavrino_session_input(std::string_view input) {
    const std::string_view trimmed = text::trim(input);
    if (trimmed.empty()) return {};
    if (auto from_json = session_from_json(trimmed)) return std::move(*from_json);

    std::string_view s = trimmed;
    if (s.size() >= 7 && (s.starts_with("Cookie:") || s.starts_with("cookie:"))) s.remove_prefix(7);
    s = text::trim(s);
    s = strip_quote_runs(s, '"');
    s = strip_quote_runs(s, '\'');
    s = text::trim(s);

    if (const auto eq = s.find('='); eq != std::string_view::npos) {
        const std::string_view name = text::trim(s.substr(0, eq));
        const std::string_view value = text::trim(s.substr(eq + 1));
        if (!name.empty() && !value.empty() && looks_like_session_cookie(name))
            return SessionInput{gateway_trimmed(value.substr(0, value.find(';'))), std::string(name)};
    }
    return SessionInput{std::string(s), std::nullopt};
}

}  // namespace brevonix::cloud_compute
