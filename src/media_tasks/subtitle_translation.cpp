#include "media_tasks/subtitle_translation.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/errors.h"
#include "common/http_client.h"
#include "common/text.h"

namespace brevonix::whisper_engine {

namespace {

// Far above what a reply for one batch of cues holds; a larger one is no translation.
constexpr std::uint64_t kMaxTranslationReplyBytes = 8ull << 20;

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The reply's "choices"[0]."message"."content", or empty.
std::string reply_content(const codec::json& body) {
    if (!body.is_object()) return {};
    const auto choices = body.find("choices");
    if (choices == body.end() || !choices->is_array() || choices->empty()) return {};
    const auto& first = (*choices)[0];
    if (!first.is_object()) return {};
    const auto message = first.find("message");
    if (message == first.end() || !message->is_object()) return {};
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string()) return {};
    return content->get<std::string>();
}

std::string post_batch(const std::string& endpoint, const std::optional<std::string>& bearer, const std::string& body,
                       std::chrono::milliseconds limit) {
    http_client::Request request;
    request.method = "POST";
    request.url = endpoint;
    request.headers.push_back("Content-Type: application/json");
    if (bearer) request.headers.push_back(fmt::format("Authorization: Bearer {}", *bearer));
    request.body = body;
    request.total_time_limit = limit;
    request.connect_time_limit = limit;
    request.max_body_bytes = kMaxTranslationReplyBytes;
    http_client::Response response;
    try {
        response = http_client::Client().send(request);
    } catch (const http_client::HttpFailure& f) {
        if (f.fault() == http_client::HttpFault::kSetup) throw AppError(f.detail());
        const int status = f.status();
        // A failure once the status line arrived is a failure to read the body.
        if (status == 0) throw AppError(fmt::format("请求翻译接口失败：{}", f.detail()));
        if (status < 200 || status > 299) throw AppError(fmt::format("翻译接口返回 HTTP {}", status));
        throw AppError(f.detail());
    }
    const int status = response.head.status;
    if (status < 200 || status > 299) throw AppError(fmt::format("翻译接口返回 HTTP {}", status));
    const std::string& reply = response.body;
    codec::json parsed = codec::json::parse(reply, nullptr, false);
    if (parsed.is_discarded()) throw AppError("error decoding response body: the reply is not JSON");
    return reply_content(parsed);
}

}  // namespace

std::string translation_language_tag(std::string_view target_language) {
    std::string out;
    for (char c : target_language) {
        if (out.size() >= 16) break;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            out += c;
    }
    out = ascii_lower(out);
    return out.empty() ? "tr" : out;
}

std::vector<Cue> translate_cues(const std::vector<Cue>& cues, const SubtitleTranslateRequest& request,
                                std::chrono::milliseconds per_request_limit) {
    const std::string endpoint(text::trim(request.endpoint_url));
    if (!endpoint.starts_with("http://") && !endpoint.starts_with("https://"))
        throw AppError("翻译接口地址必须以 http:// 或 https:// 开头");
    const bool bilingual = ascii_lower(request.mode) == "bilingual";
    std::optional<std::string> bearer;
    if (request.api_key && !text::trim(*request.api_key).empty()) bearer = std::string(text::trim(*request.api_key));
    const std::string system = fmt::format(
        "Translate every numbered subtitle line into {}. Preserve the exact `[N]` prefix and return one line per "
        "item without commentary.",
        request.target_language);

    std::vector<Cue> out;
    out.reserve(cues.size());
    for (std::size_t start = 0; start < cues.size(); start += kTranslationBatch) {
        const std::vector<Cue> batch(cues.begin() + static_cast<std::ptrdiff_t>(start),
                                     cues.begin() + static_cast<std::ptrdiff_t>(std::min(cues.size(), start + kTranslationBatch)));
        std::string user;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            std::string line = batch[i].text;
            std::replace(line.begin(), line.end(), '\n', ' ');
            if (i) user += '\n';
            user += fmt::format("[{}] {}", i + 1, line);
        }
        // A free value writes its keys sorted: messages, model, temperature; content, role.
        const codec::json body = {
            {"messages", codec::json::array({{{"content", system}, {"role", "system"}},
                                             {{"content", user}, {"role", "user"}}})},
            {"model", request.model},
            {"temperature", 0.2},
        };
        const std::string reply = post_batch(endpoint, bearer, body.dump(), per_request_limit);
        for (auto& cue : merge_numbered_translation_batch(batch, reply, bilingual)) out.push_back(std::move(cue));
    }
    return out;
}

}  // namespace brevonix::whisper_engine
