#include "smart/vision_client.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/encoding.h"
#include "common/file_io.h"
#include "common/text.h"
#include "db/cache_dir.h"
#include "media/vips_support.h"
#include "models/vault_paths.h"

namespace brevonix::smart_organize {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kVisionImageBox = 768;
constexpr int kVisionJpegQuality = 80;
// Far above any picture worth sending; a larger file is not read for the model.
constexpr std::uint64_t kMaxVisionSourceBytes = 256ull << 20;
// Far above what 320 tokens of answer take.
constexpr std::uint64_t kMaxVisionReplyBytes = 4ull << 20;
constexpr std::size_t kVisionTextChars = 260;
constexpr std::size_t kVisionProjectCap = 40;
constexpr std::size_t kVisionCategoryCap = 30;
constexpr std::size_t kVisionTagCap = 80;
constexpr std::string_view kNoneYet = "（暂无）";
constexpr std::string_view kDefaultVocabulary =
    "海报视觉、UI与图标、写实摄影、人物角色、3D渲染、插画漫画、国风美学、电商产品、极简风、信息图";

std::string join_first(const std::vector<std::string>& items, std::size_t cap, std::string_view when_empty) {
    if (items.empty()) return std::string(when_empty);
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < cap; ++i) {
        if (i > 0) out += "、";
        out += items[i];
    }
    return out;
}

std::optional<fs::path> vision_source_file(const fs::path& vault_root, const std::string& asset_id,
                                           const std::string& file_rel_path) {
    const std::string thumb_name = asset_id + ".webp";
    if (vault::is_plain_file_name(thumb_name)) {
        try {
            fs::path thumb = db::thumbs_dir(vault_root) / thumb_name;
            std::error_code ec;
            if (fs::exists(thumb, ec)) return thumb;
        } catch (const std::exception&) {
        }
    }
    // A stored path that leaves the vault is never read.
    return vault::resolve_vault_path(vault_root, file_rel_path);
}

}  // namespace

std::optional<std::string> encode_image_for_vision_ai(const fs::path& vault_root, const std::string& asset_id,
                                                      const std::string& file_rel_path) {
    try {
        const auto source = vision_source_file(vault_root, asset_id, file_rel_path);
        if (!source) return std::nullopt;
        const std::string bytes = read_file_bytes(*source, kMaxVisionSourceBytes);
        media::ensure_vips();
        auto picture = media::thumbnail_from_buffer(bytes, kVisionImageBox, media::LoaderSet::kWebImages,
                                                    media::Enlarge::kYes);
        if (!picture) return std::nullopt;
        vips::VImage rgb = picture->image;
        if (rgb.bands() > 3) rgb = rgb.extract_band(0, vips::VImage::option()->set("n", 3));
        void* out = nullptr;
        std::size_t size = 0;
        rgb.write_to_buffer(".jpg", &out, &size,
                            vips::VImage::option()->set("Q", kVisionJpegQuality)->set("strip", true));
        std::string jpeg(static_cast<const char*>(out), size);
        g_free(out);
        if (jpeg.empty()) return std::nullopt;
        return encoding::base64_encode(jpeg);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string vision_system_prompt(const SmartAiConfig& config, const VisionVocabulary& vocabulary) {
    const std::uint32_t tag_limit = std::clamp<std::uint32_t>(config.max_tags_per_asset, 1, 8);
    const std::string example = codec::ojson{
        {"title", "简洁中文标题(16字内)"},
        {"tags", {"标签1", "标签2"}},
        {"project_name", "匹配现有项目名或null"},
        {"category_name", "匹配现有分类名或null"},
        {"caption", "30字内画面语义描述供搜索"},
        {"reason", "15字内归类依据"},
    }.dump();
    return fmt::format(
        "你是专业数字资产整理助手。请根据画面与文本信息输出严格 JSON（不要 Markdown 代码块、不要多余解释）：\n"
        "{}\n"
        "严格规则：\n"
        "1. tags 最多 {} 个，优先从【已有标签词表】中挑选，禁止发明近义重复词。\n"
        "2. project_name 只能填【已有项目】里完全一致的名称或 null。\n"
        "3. category_name 只能填【已有分类】里完全一致的名称或 null。\n"
        "【已有项目】：{}\n"
        "【已有分类】：{}\n"
        "【已有标签词表】：{}",
        example, tag_limit, join_first(vocabulary.project_names, kVisionProjectCap, kNoneYet),
        join_first(vocabulary.category_names, kVisionCategoryCap, kNoneYet),
        join_first(vocabulary.tag_names, kVisionTagCap, kDefaultVocabulary));
}

std::string vision_user_text(const VisionAssetFacts& facts) {
    std::string out = "文件名：" + facts.file_name;
    if (!text::trim(facts.recognised_text).empty())
        out += fmt::format("\n画面OCR文字：{}", text::take_chars(facts.recognised_text, kVisionTextChars));
    if (!text::trim(facts.user_prompt).empty())
        out += fmt::format("\n原始提示词：{}", text::take_chars(facts.user_prompt, kVisionTextChars));
    return out;
}

codec::json vision_request_body(const SmartAiConfig& config, const VisionAssetFacts& facts,
                                const VisionVocabulary& vocabulary) {
    codec::json user_content;
    const std::string user_text = vision_user_text(facts);
    if (facts.image_base64) {
        user_content = codec::json::array(
            {codec::json{{"type", "text"}, {"text", user_text}},
             codec::json{{"type", "image_url"},
                         {"image_url", {{"url", "data:image/jpeg;base64," + *facts.image_base64}}}}});
    } else {
        user_content = user_text;
    }
    return codec::json{
        {"model", config.model},
        {"temperature", 0.2},
        {"max_tokens", 320},
        {"messages", codec::json::array({codec::json{{"role", "system"}, {"content", vision_system_prompt(config, vocabulary)}},
                                         codec::json{{"role", "user"}, {"content", std::move(user_content)}}})},
    };
}

std::optional<std::string> extract_json_object_from_llm_text(std::string_view reply) {
    const std::string_view t = text::trim(reply);
    if (!t.empty() && t.front() == '{' && t.back() == '}') return std::string(t);
    const auto first = t.find('{');
    const auto last = t.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos || last <= first) return std::nullopt;
    return std::string(t.substr(first, last - first + 1));
}

std::optional<VisionAiJsonResult> analyze_single_asset_with_vision_ai(const http_client::Client& client,
                                                                      const SmartAiConfig& config,
                                                                      const VisionAssetFacts& facts,
                                                                      const VisionVocabulary& vocabulary,
                                                                      const std::atomic<bool>* cancel) {
    try {
        http_client::Request request;
        request.method = "POST";
        request.url = normalized_ai_base_url(config.base_url) + "/chat/completions";
        request.headers.push_back("Content-Type: application/json");
        const std::string key(text::trim(config.api_key));
        if (!key.empty()) request.headers.push_back("Authorization: Bearer " + key);
        request.body = vision_request_body(config, facts, vocabulary).dump(-1, ' ', false,
                                                                           codec::json::error_handler_t::replace);
        request.total_time_limit = kVisionRequestLimit;
        request.connect_time_limit = kVisionRequestLimit;
        request.max_body_bytes = kMaxVisionReplyBytes;
        request.cancel = cancel;
        // The status decides before any of the body is read.
        request.on_head = [](const http_client::ResponseHead& head) { return head.status >= 200 && head.status <= 299; };
        const http_client::Response response = client.send(request);
        if (!response.body_read || response.head.status < 200 || response.head.status > 299) return std::nullopt;
        const codec::json reply = codec::json::parse(response.body, nullptr, false);
        if (reply.is_discarded()) return std::nullopt;
        const codec::json::json_pointer content_at("/choices/0/message/content");
        if (!reply.contains(content_at)) return std::nullopt;
        const codec::json& content = reply.at(content_at);
        if (!content.is_string()) return std::nullopt;
        const auto object = extract_json_object_from_llm_text(content.get_ref<const std::string&>());
        if (!object) return std::nullopt;
        return codec::parse<VisionAiJsonResult>(*object);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace brevonix::smart_organize
