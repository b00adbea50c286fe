#pragma once
// `smart_ai.json` in the configuration directory: the settings of the AI organiser (whether
// organise plans may ask a vision-language model, which server and model, an optional API key,
// text recognition of new imports, and the tag budget per asset).
//
// The record holds the API key: it is never written to a log or a diagnostic message, and the
// file is written owner-only.
#include <cstdint>
#include <filesystem>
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

}  // namespace brevonix::smart_organize
