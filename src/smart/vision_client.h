#pragma once
// The vision-language model client of the organise plans: one asset's picture (cut down to
// 768 pixels, JPEG) and texts sent to an OpenAI-compatible chat-completions endpoint, and the
// JSON object of its reply read as a title, tags, project, category, caption and reason.
//
// The client never fails: any problem (no picture, no connection, a time-out, a status
// outside 2xx, a reply of another shape) is no answer for that asset.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http_client.h"
#include "common/json_codec.h"
#include "smart/ai_config.h"

namespace brevonix::smart_organize {

// The whole exchange of one request, body included.
inline constexpr std::chrono::milliseconds kVisionRequestLimit{28'000};

// The model's answer for one asset; null counts as absent. A member of the wrong type or
// given twice makes the whole answer unusable.
struct VisionAiJsonResult {
    static constexpr std::string_view kRecordName = "VisionAiJsonResult";
    std::optional<std::string> title;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::string> project_name;
    std::optional<std::string> category_name;
    std::optional<std::string> caption;
    std::optional<std::string> reason;
    template <class F>
    void fields(F& f) {
        f.opt("title", title);
        f.opt("tags", tags);
        f.opt("project_name", project_name);
        f.opt("category_name", category_name);
        f.opt("caption", caption);
        f.opt("reason", reason);
    }
    bool operator==(const VisionAiJsonResult&) const = default;
};

// The asset's picture as standard base64 of a JPEG (quality 80, 8-bit RGB, alpha dropped)
// scaled to fit 768 x 768 (smaller pictures scaled up): made from the cached thumbnail when
// it exists, else from the stored file. Nothing when the file cannot be read or is not a
// PNG, JPEG, WebP or TIFF picture (a video's stored file never is).
std::optional<std::string> encode_image_for_vision_ai(const std::filesystem::path& vault_root,
                                                      const std::string& asset_id, const std::string& file_rel_path);

// What one asset tells the model besides its picture.
struct VisionAssetFacts {
    std::optional<std::string> image_base64;
    std::string file_name;
    std::string recognised_text;  // trimmed by the caller
    std::string user_prompt;
};

// The catalogue the model chooses from, in catalogue order (tags most used first).
struct VisionVocabulary {
    std::vector<std::string> project_names;
    std::vector<std::string> category_names;
    std::vector<std::string> tag_names;
};

// The system prompt with the tag limit (`max_tags_per_asset` within 1..8) and the lists filled.
std::string vision_system_prompt(const SmartAiConfig& config, const VisionVocabulary& vocabulary);
// The user text: "文件名：…", then the recognised text and the prompt (260 characters each)
// when not blank.
std::string vision_user_text(const VisionAssetFacts& facts);
// The chat-completions request body.
codec::json vision_request_body(const SmartAiConfig& config, const VisionAssetFacts& facts,
                                const VisionVocabulary& vocabulary);

// The JSON object in a model reply: the whole trimmed text when it is braced, else the text
// from the first "{" to the last "}"; nothing without both.
std::optional<std::string> extract_json_object_from_llm_text(std::string_view text);

// Posts one asset to "{base_url}/chat/completions" (28 seconds at most) and reads the answer.
// Nothing on any failure, and once `cancel` is raised (checked at least once a second); never
// throws.
std::optional<VisionAiJsonResult> analyze_single_asset_with_vision_ai(const http_client::Client& client,
                                                                      const SmartAiConfig& config,
                                                                      const VisionAssetFacts& facts,
                                                                      const VisionVocabulary& vocabulary,
                                                                      const std::atomic<bool>* cancel = nullptr);

}  // namespace brevonix::smart_organize
