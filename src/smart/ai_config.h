#pragma once
// `smart_ai.json` in the configuration directory: the settings of the AI organiser (whether
// organise plans may ask a vision-language model, which server and model, an optional API key,
// text recognition of new imports, and the tag budget per asset).
//
// The record holds the API key: it is never written to a log or a diagnostic message, and the
// file is written owner-only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_codec.h"

namespace brevonix::smart_organize {

inline constexpr std::string_view kSmartAiFileName = "smart_ai.json";

std::string default_ai_provider();  // "ollama"
std::string default_ai_base_url();  // the local server on the loopback address, port 11434, path "/v1"
std::string default_ai_model();     // "qwen2.5vl:7b"

struct SmartAiConfig {
    static constexpr std::string_view kRecordName = "SmartAiConfig";
    bool enabled = false;  // organise plans consult the model only when on
    std::string provider = default_ai_provider();
    std::string base_url = default_ai_base_url();
    std::string model = default_ai_model();
    std::string api_key;
    bool auto_ocr_on_import = true;
    std::uint32_t max_tags_per_asset = 5;
    template <class F>
    void fields(F& f) {
        f.def("enabled", enabled);
        f.def("provider", provider);
        f.def("base_url", base_url);
        f.def("model", model);
        f.def("api_key", api_key);
        f.def("auto_ocr_on_import", auto_ocr_on_import);
        f.def("max_tags_per_asset", max_tags_per_asset);
    }
    bool operator==(const SmartAiConfig&) const = default;
};

// The settings read afresh from `smart_ai.json` in `config_dir`. Every member is optional;
// a missing, unreadable or undecodable file (invalid JSON, a member of the wrong type or
// null, a member given twice) yields the defaults of every field. Never fails.
SmartAiConfig load_smart_ai_config(const std::filesystem::path& config_dir);

// Writes all members, pretty-printed, atomically and readable by the owner only (the file
// holds the API key). Creates the directory when missing. Throws IoError.
void write_smart_ai_config(const std::filesystem::path& config_dir, const SmartAiConfig& config);

// A partial change of the settings (argument `patch` of the update command). Absent members
// and null leave the setting as it is.
struct SmartAiConfigUpdate {
    static constexpr std::string_view kRecordName = "SmartAiConfigUpdate";
    std::optional<bool> enabled;
    std::optional<std::string> provider;  // trimmed, lower-cased; a blank one changes nothing
    std::optional<std::string> base_url;  // trimmed, trailing "/" removed; blank changes nothing
    std::optional<std::string> model;     // trimmed; blank changes nothing
    std::optional<std::string> api_key;   // trimmed; blank never erases the stored key
    std::optional<bool> clear_api_key;    // true erases the key, before any new one counts
    std::optional<bool> auto_ocr_on_import;
    std::optional<std::uint64_t> max_tags_per_asset;  // stored within 1..10
    template <class F>
    void fields(F& f) {
        f.opt("enabled", enabled);
        f.opt("provider", provider);
        f.opt("base_url", base_url);
        f.opt("model", model);
        f.opt("api_key", api_key);
        f.opt("clear_api_key", clear_api_key);
        f.opt("auto_ocr_on_import", auto_ocr_on_import);
        f.opt("max_tags_per_asset", max_tags_per_asset);
    }
};

// What the interface is shown of the settings: the key itself never leaves the core.
struct SmartAiConfigView {
    static constexpr std::string_view kRecordName = "SmartAiConfigView";
    bool enabled = false;
    std::string provider;
    std::string base_url;
    std::string model;
    bool has_api_key = false;
    std::string api_key_masked;
    bool auto_ocr_on_import = true;
    std::uint32_t max_tags_per_asset = 5;
    bool vision_ocr_supported = true;
    template <class F>
    void fields(F& f) {
        f.req("enabled", enabled);
        f.req("provider", provider);
        f.req("base_url", base_url);
        f.req("model", model);
        f.req("has_api_key", has_api_key);
        f.req("api_key_masked", api_key_masked);
        f.req("auto_ocr_on_import", auto_ocr_on_import);
        f.req("max_tags_per_asset", max_tags_per_asset);
        f.req("vision_ocr_supported", vision_ocr_supported);
    }
};

// The patch applied to `config` by the rules of SmartAiConfigUpdate.
SmartAiConfig apply_smart_ai_update(SmartAiConfig config, const SmartAiConfigUpdate& patch);

// Loads the settings, applies the patch and writes the file (owner-only, atomic); answers the
// view of what was written. A file that exists but cannot be read or decoded is first moved
// aside ("smart_ai.json.rejected-<ms>") so that the user keeps what it held. Throws IoError
// when the file cannot be written (the previous file then stays whole).
SmartAiConfigView save_smart_ai_config(const std::filesystem::path& config_dir, const SmartAiConfigUpdate& patch);

// The view of the settings: the key masked ("abcd••••wxyz" for more than 8 characters, eight
// bullets for 8 or fewer, empty without a key), the tag count as stored.
SmartAiConfigView to_smart_ai_view(const SmartAiConfig& config);

// The base address as requests use it: trimmed, every trailing "/" removed.
std::string normalized_ai_base_url(std::string_view base_url);

// The status as messages show it: "200 OK", "404 Not Found"; the number alone for a status
// without a standard reason phrase.
std::string status_with_reason(int status);

// Asks "{base}/models" (12 seconds at most) whether the server answers and lists the model.
// Answers the success message; throws AppError with the failure's message:
// "API Base URL 必须以 http:// 或 https:// 开头", "创建 HTTP 客户端失败：{}", "无法连接 {}：{}" or
// "端点返回状态码 {}：{}" (the first 180 characters of the body). The key goes only into the
// Authorization header, never into a message.
std::string test_smart_ai_connection(const SmartAiConfig& config);

}  // namespace brevonix::smart_organize
