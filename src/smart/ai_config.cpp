#include "smart/ai_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/http_client.h"
#include "common/io_error.h"
#include "common/text.h"

namespace brevonix::smart_organize {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kConnectionTestLimit{12'000};
// A model list is small; a larger answer is read as far as this and counts as unreadable.
constexpr std::uint64_t kMaxModelListBytes = 4ull << 20;
constexpr std::size_t kStatusBodyExcerptChars = 180;
constexpr std::uint64_t kMaxTagsStored = 10;

fs::path smart_ai_settings_file(const fs::path& config_dir) { return config_dir / kSmartAiFileName; }

// The settings for a change: defaults when there is no file, and a file that cannot be read
// or decoded moved aside first, so that writing the defaults does not destroy what it held.
SmartAiConfig load_smart_ai_config_for_change(const fs::path& config_dir) {
    const fs::path file = smart_ai_settings_file(config_dir);
    try {
        return codec::parse<SmartAiConfig>(read_file_bytes(file));
    } catch (const IoError& e) {
        if (e.error_number() == ENOENT) return {};
    } catch (const std::exception&) {
    }
    if (const int err = media::set_aside_rejected(file); err != 0 && err != ENOENT) throw IoError::at_path(err, file);
    return {};
}

std::string smart_trimmed(std::string_view s) { return std::string(text::trim(s)); }

std::string mask_key(std::string_view key) {
    const std::size_t chars = text::char_count(key);
    if (chars <= 8) return "••••••••";
    const std::string_view head = text::take_chars(key, 4);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < chars - 4; ++i) (void)text::next_code_point(key, pos);
    return fmt::format("{}••••{}", head, key.substr(pos));
}

}  // namespace

std::string default_ai_provider() { return "ollama"; }
std::string default_ai_base_url() { return "http://127.0.0.1:11434/v1"; }
std::string default_ai_model() { return "qwen2.5vl:7b"; }

SmartAiConfig load_smart_ai_config(const fs::path& config_dir) {
    try {
        return codec::parse<SmartAiConfig>(read_file_bytes(smart_ai_settings_file(config_dir)));
    } catch (const std::exception&) {
        // Deliberately silent: a message quoting the file could carry the key.
        return {};
    }
}

void write_smart_ai_config(const fs::path& config_dir, const SmartAiConfig& config) {
    media::write_atomic_impl(smart_ai_settings_file(config_dir), codec::pretty(config), /*private_file=*/true);
}

std::string normalized_ai_base_url(std::string_view base_url) {
    std::string_view s = text::trim(base_url);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return std::string(s);
}

SmartAiConfig apply_smart_ai_update(SmartAiConfig config, const SmartAiConfigUpdate& patch) {
    if (patch.enabled) config.enabled = *patch.enabled;
    if (patch.provider) {
        std::string provider = text::to_lower(text::trim(*patch.provider));
        if (!provider.empty()) config.provider = std::move(provider);
    }
    if (patch.base_url) {
        std::string base = normalized_ai_base_url(*patch.base_url);
        if (!base.empty()) config.base_url = std::move(base);
    }
    if (patch.model) {
        std::string model = smart_trimmed(*patch.model);
        if (!model.empty()) config.model = std::move(model);
    }
    if (patch.clear_api_key.value_or(false)) {
        config.api_key.clear();
    } else if (patch.api_key) {
        std::string key = smart_trimmed(*patch.api_key);
        if (!key.empty()) config.api_key = std::move(key);
    }
    if (patch.auto_ocr_on_import) config.auto_ocr_on_import = *patch.auto_ocr_on_import;
    if (patch.max_tags_per_asset)
        config.max_tags_per_asset =
            static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*patch.max_tags_per_asset, 1, kMaxTagsStored));
    return config;
}

SmartAiConfigView save_smart_ai_config(const fs::path& config_dir, const SmartAiConfigUpdate& patch) {
    {
        std::error_code ignored;
        fs::create_directories(config_dir, ignored);  // the write reports what went wrong
    }
    const SmartAiConfig updated = apply_smart_ai_update(load_smart_ai_config_for_change(config_dir), patch);
    write_smart_ai_config(config_dir, updated);
    return to_smart_ai_view(updated);
}

SmartAiConfigView to_smart_ai_view(const SmartAiConfig& config) {
    SmartAiConfigView view;
    view.enabled = config.enabled;
    view.provider = config.provider;
    view.base_url = config.base_url;
    view.model = config.model;
    const std::string_view key = text::trim(config.api_key);
    view.has_api_key = !key.empty();
    // The stored key is masked as stored (it is stored trimmed by every update).
    if (view.has_api_key) view.api_key_masked = mask_key(config.api_key);
    view.auto_ocr_on_import = config.auto_ocr_on_import;
    view.max_tags_per_asset = config.max_tags_per_asset;
    view.vision_ocr_supported = true;
    return view;
}

std::string status_with_reason(int status) {
    static constexpr std::pair<int, std::string_view> kReasons[] = {
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {507, "Insufficient Storage"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, reason] : kReasons)
        if (code == status) return fmt::format("{} {}", status, reason);
    return std::to_string(status);
}

std::string test_smart_ai_connection(const SmartAiConfig& config) {
    const std::string base = normalized_ai_base_url(config.base_url);
    if (!base.starts_with("http://") && !base.starts_with("https://"))
        throw AppError("API Base URL 必须以 http:// 或 https:// 开头");

    http_client::Request request;
    request.method = "GET";
    request.url = base + "/models";
    request.total_time_limit = kConnectionTestLimit;
    request.connect_time_limit = kConnectionTestLimit;
    request.max_body_bytes = kMaxModelListBytes;
    const std::string key = smart_trimmed(config.api_key);
    if (!key.empty()) request.headers.push_back("Authorization: Bearer " + key);

    int status = 0;
    std::string body;
    try {
        http_client::Response response = http_client::Client().send(request);
        status = response.head.status;
        body = std::move(response.body);
    } catch (const http_client::HttpFailure& f) {
        if (f.fault() == http_client::HttpFault::kSetup) throw AppError(fmt::format("创建 HTTP 客户端失败：{}", f.detail()));
        // An answer whose body could not be read counts as one with an empty body.
        if (!f.head_received()) throw AppError(fmt::format("无法连接 {}：{}", base, f.detail()));
        status = f.status();
    }
    body = text::from_utf8_lossy(body);
    if (status < 200 || status > 299)
        throw AppError(fmt::format("端点返回状态码 {}：{}", status_with_reason(status),
                                   text::take_chars(body, kStatusBodyExcerptChars)));
    if (!config.model.empty() && body.find(config.model) != std::string::npos)
        return fmt::format("连接成功（{}），已检测到模型 {}", status_with_reason(status), config.model);
    return fmt::format("端点连通正常（{}），目标模型：{}", status_with_reason(status), config.model);
}

}  // namespace brevonix::smart_organize
