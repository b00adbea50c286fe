#pragma once
// Translating subtitle cues through an OpenAI-compatible chat-completions endpoint: numbered
// batches of 40 cues, one request after another, the numbered reply lines matched back.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"
#include "media_tasks/subtitle_cues.h"

namespace brevonix::whisper_engine {

struct SubtitleTranslateRequest {
    static constexpr std::string_view kRecordName = "SubtitleTranslateRequest";
    std::string asset_id;
    std::string target_language;
    std::string endpoint_url;
    std::optional<std::string> api_key;
    std::string model;
    std::string mode;  // "bilingual" (any ASCII case) keeps the source text above the translation

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("target_language", target_language);
        f.req("endpoint_url", endpoint_url);
        f.opt("api_key", api_key);
        f.req("model", model);
        f.req("mode", mode);
    }
};

inline constexpr std::size_t kTranslationBatch = 40;

// Sends every batch and returns the translated cues, same count and order. Throws AppError:
// the endpoint message for an address without an http or https scheme, "请求翻译接口失败：{}",
// "翻译接口返回 HTTP {}", or the client's own text for an unreadable or non-JSON reply.
std::vector<Cue> translate_cues(const std::vector<Cue>& cues, const SubtitleTranslateRequest& request,
                                std::chrono::milliseconds per_request_limit = std::chrono::seconds(90));

// The file-name tag of a target language: ASCII letters, digits, "_" and "-", at most 16,
// lower case; "tr" when nothing is left.
std::string translation_language_tag(std::string_view target_language);

}  // namespace brevonix::whisper_engine
