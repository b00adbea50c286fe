#include "cloud/local_endpoint.h"

#include <fmt/format.h>

#include "cloud/gateway_json.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/text.h"
#include "media/format_detection.h"

namespace brevonix::cloud_compute {

namespace {

constexpr std::size_t kLocalErrorExcerpt = 240;

bool is_image_content(std::string_view bytes) {
    return media_multimodal::detect_media_format(bytes, std::nullopt, std::nullopt, std::nullopt, std::nullopt)
        .mime.starts_with("image/");
}

// The image of an answer's "url": on the endpoint's own origin fetched with this client (never
// with the key), elsewhere through the outside downloader. Only a 2xx answer whose body is an
// image counts: an error page must not be stored as the picture.
GeneratedImage download_local_image(const GatewayClient& client, const std::string& base, const std::string& url,
                                    const OutsideImageFetch& fetch_outside) {
    GeneratedImage image;
    const std::string origin = http_client::origin_of(url);
    if (!origin.empty() && origin == http_client::origin_of(base)) {
        http_client::Request r = client.request("GET", url);
        r.max_body_bytes = kMaxGatewayOutputBytes;
        http_client::Response answer;
        try {
            answer = client.send(std::move(r));
        } catch (const http_client::HttpFailure& f) {
            if (!f.head_received()) throw AppError(fmt::format("下载返回图像失败: {}", f.detail()));
            throw AppError(fmt::format("读取图像字节失败: {}", f.detail()));
        }
        if (answer.head.status < 200 || answer.head.status > 299)
            throw AppError(fmt::format("下载返回图像失败: HTTP {}", answer.head.status));
        const auto type = answer.head.header("content-type");
        image.mime_type = type && is_printable_header_value(*type) ? *type : "image/png";
        image.bytes = std::move(answer.body);
    } else if (fetch_outside) {
        image = fetch_outside(url);
    } else {
        throw AppError(fmt::format("下载返回图像失败: {}", "外部图像地址无法下载"));
    }
    if (!is_image_content(image.bytes)) throw AppError("下载返回图像失败: 返回内容不是图像");
    return image;
}

}  // namespace

std::string local_image_size(const std::optional<std::string>& aspect_ratio) {
    const std::string ratio = aspect_ratio.value_or("1:1");
    if (ratio == "4:3" || ratio == "16:9" || ratio == "21:9") return "1536x1024";
    if (ratio == "3:4" || ratio == "9:16") return "1024x1536";
    return "1024x1024";
}

codec::json build_local_image_request(const ComputeGatewayConfig& config, const std::string& model_id,
                                      const std::string& prompt, const std::optional<std::string>& aspect_ratio) {
    return codec::json{
        {"model", text::trim(model_id).empty() ? config.local_model_name : model_id},
        {"n", 1},
        {"prompt", prompt},
        {"response_format", "b64_json"},
        {"size", local_image_size(aspect_ratio)},
    };
}

LocalImageResult invoke_local_openai_compat(const ComputeGatewayConfig& config, const std::string& model_id,
                                            const std::string& prompt, const std::optional<std::string>& aspect_ratio,
                                            const OutsideImageFetch& fetch_outside, std::uint64_t time_limit_seconds) {
    if (!config.local_model_enabled && text::trim(config.local_base_url).empty())
        throw AppError("请先在「算力与模型配置」启用并填写本地/BYOK 图像模型地址");
    const GatewayClient client = build_http_client(time_limit_seconds);
    const std::string base = strip_trailing_slashes(config.local_base_url);

    http_client::Request r = client.request("POST", fmt::format("{}/images/generations", base));
    r.headers.push_back("Content-Type: application/json");
    if (const std::string_view key = text::trim(config.local_api_key); !key.empty())
        r.headers.push_back(fmt::format("Authorization: Bearer {}", key));
    r.body = codec::dump_compact(build_local_image_request(config, model_id, prompt, aspect_ratio));

    int status = 0;
    std::string body;
    try {
        http_client::Response answer = client.send(std::move(r));
        status = answer.head.status;
        body = std::move(answer.body);
    } catch (const http_client::HttpFailure& f) {
        if (!f.head_received()) throw AppError(fmt::format("调用本地/BYOK 模型失败: {}", f.detail()));
        status = f.status();
    }
    if (status < 200 || status > 299)
        throw AppError(fmt::format("本地/BYOK 模型返回 HTTP {}: {}", status, body_excerpt(body, kLocalErrorExcerpt)));
    const auto parsed = parse_gateway_json(body);
    if (!parsed) throw AppError(fmt::format("解析模型返回 JSON 失败: {}", json_error_text(body)));
    const codec::ojson* data = member(*parsed, "data");
    if (!data || !data->is_array() || data->empty()) throw AppError("模型未返回任何图像数据");
    const codec::ojson& first = data->front();

    LocalImageResult result;
    result.revised_prompt = text_member(first, "revised_prompt");
    if (const auto b64 = text_member(first, "b64_json")) {
        try {
            result.image.bytes = encoding::base64_decode(*b64);
        } catch (const encoding::DecodeError& e) {
            throw AppError(fmt::format("解码返回图像失败: {}", e.what()));
        }
        result.image.mime_type = "image/png";
    } else if (const auto url = text_member(first, "url")) {
        result.image = download_local_image(client, base, *url, fetch_outside);
    } else {
        throw AppError("模型响应中缺少 b64_json 或 url 字段");
    }
    return result;
}

}  // namespace brevonix::cloud_compute
