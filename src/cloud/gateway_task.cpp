#include "cloud/gateway_task.h"

#include <fmt/format.h>

#include <thread>

#include "cloud/gateway_json.h"
#include "common/file_io.h"
#include "common/text.h"

namespace brevonix::cloud_compute {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kUploadErrorExcerpt = 200;
constexpr std::size_t kTaskErrorExcerpt = 220;
constexpr std::string_view kNotConnectedMessage =
    "尚未连接 Kavrino 官方算力账户，请在右上角「算力与积分中心」填入会话令牌或先使用 0 积分浏览器副驾";

// A request that the gateway answered with a non-2xx status and a body we could not read in
// full counts as answered with an empty body; only a missing head is "no answer".
struct GatewayAnswer {
    int status = 0;
    std::string body;
    std::optional<std::string> content_type;
};

GatewayAnswer send_to_gateway(const GatewayClient& client, http_client::Request request) {
    try {
        http_client::Response r = client.send(std::move(request));
        return GatewayAnswer{r.head.status, std::move(r.body), r.head.header("content-type")};
    } catch (const http_client::HttpFailure& f) {
        if (!f.head_received()) throw;
        return GatewayAnswer{f.status(), {}, std::nullopt};
    }
}

bool is_2xx(int status) { return status >= 200 && status <= 299; }

std::string task_status(const codec::ojson& task) {
    return text_member(task, "status").value_or("pending");
}

// Waits `interval` in short steps, so that a cancel ends the wait promptly.
bool wait_or_cancelled(std::chrono::milliseconds interval, const std::atomic<bool>* cancel) {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + interval;
    while (clock::now() < until) {
        if (cancel && cancel->load()) return false;
        std::this_thread::sleep_for(std::min<clock::duration>(until - clock::now(), std::chrono::milliseconds(50)));
    }
    return !(cancel && cancel->load());
}

std::string kept_content_type(const std::optional<std::string>& header) {
    if (header && is_printable_header_value(*header)) return *header;
    return "image/png";
}

// One output on the gateway's own origin: fetched with the session, which never follows a
// redirect to another origin (that hop goes to the outside downloader without it).
std::optional<GeneratedImage> download_gateway_output(const GatewayClient& client, const std::string& url,
                                                      const std::string& cookie, const KavrinoTaskOptions& options,
                                                      const std::string& remote_task_id) {
    const std::string origin = http_client::origin_of(url);
    http_client::Request r = client.request("GET", url);
    r.max_body_bytes = kMaxGatewayOutputBytes;
    r.headers.push_back("Cookie: " + cookie);
    std::string elsewhere;
    http_client::Client plain;
    http_client::Response answer;
    try {
        answer = http_client::send_following_redirects(
            plain, std::move(r), kMaxGatewayRedirects,
            [&](const std::string&, const std::string& to, http_client::Request&) {
                if (http_client::origin_of(to) == origin) return true;
                elsewhere = to;
                return false;
            });
    } catch (const http_client::HttpFailure& f) {
        if (!f.head_received()) throw KavrinoTaskError(fmt::format("拉取 Kavrino 成片失败: {}", f.detail()), remote_task_id);
        if (!is_2xx(f.status())) return std::nullopt;
        throw KavrinoTaskError(f.detail(), remote_task_id);
    }
    if (!elsewhere.empty()) {
        if (!options.fetch_outside) return std::nullopt;
        OutsideFetchResult fetched = options.fetch_outside(elsewhere);
        switch (fetched.outcome) {
            case OutsideFetchResult::Outcome::kStored: return std::move(fetched.output);
            case OutsideFetchResult::Outcome::kStatus: return std::nullopt;
            case OutsideFetchResult::Outcome::kNoAnswer:
                throw KavrinoTaskError(fmt::format("拉取 Kavrino 成片失败: {}", fetched.detail), remote_task_id);
            case OutsideFetchResult::Outcome::kUnreadable: throw KavrinoTaskError(fetched.detail, remote_task_id);
        }
    }
    if (!is_2xx(answer.head.status)) return std::nullopt;
    return GeneratedImage{std::move(answer.body), kept_content_type(answer.head.header("content-type"))};
}

std::optional<GeneratedImage> download_output(const GatewayClient& client, const std::string& base, const std::string& url,
                                              const std::string& cookie, const KavrinoTaskOptions& options,
                                              const std::string& remote_task_id) {
    if (http_client::origin_of(url) == http_client::origin_of(base) && !http_client::origin_of(url).empty())
        return download_gateway_output(client, url, cookie, options, remote_task_id);
    if (!options.fetch_outside) return std::nullopt;
    OutsideFetchResult fetched = options.fetch_outside(url);
    switch (fetched.outcome) {
        case OutsideFetchResult::Outcome::kStored: return std::move(fetched.output);
        case OutsideFetchResult::Outcome::kStatus: return std::nullopt;
        case OutsideFetchResult::Outcome::kNoAnswer: break;
        case OutsideFetchResult::Outcome::kUnreadable: throw KavrinoTaskError(fetched.detail, remote_task_id);
    }
    throw KavrinoTaskError(fmt::format("拉取 Kavrino 成片失败: {}", fetched.detail), remote_task_id);
}

}  // namespace

std::string upload_content_type(std::string_view c, const fs::path& name) {
    if (c.size() >= 4 && static_cast<unsigned char>(c[0]) == 0x89 && c.substr(1, 3) == "PNG") return "image/png";
    if (c.size() >= 3 && static_cast<unsigned char>(c[0]) == 0xFF && static_cast<unsigned char>(c[1]) == 0xD8 &&
        static_cast<unsigned char>(c[2]) == 0xFF)
        return "image/jpeg";
    if (c.size() >= 12 && c.substr(0, 4) == "RIFF" && c.substr(8, 4) == "WEBP") return "image/webp";
    std::string ext = text::to_lower(name.extension().string());
    if (!ext.empty()) ext.erase(0, 1);
    if (ext == "jpeg" || ext == "jpg") return "image/jpeg";
    if (ext == "webp") return "image/webp";
    return "image/png";
}

std::string upload_file_to_kavrino(const GatewayClient& client, const std::string& base, const std::string& cookie,
                                   const fs::path& file) {
    std::string bytes;
    try {
        bytes = read_file_bytes(file, kMaxGatewayOutputBytes);
    } catch (const std::exception& e) {
        throw KavrinoTaskError(fmt::format("读取待上传参考图失败: {}", e.what()));
    }
    http_client::Request r = client.request("POST", base + "/api/creator/assets/");
    r.headers.push_back("Cookie: " + cookie);
    r.headers.push_back("Origin: " + base);
    r.headers.push_back("Content-Type: " + upload_content_type(bytes, file));
    // No "Expect: 100-continue" round trip before the body.
    r.headers.push_back("Expect:");
    r.body = std::move(bytes);
    GatewayAnswer answer;
    try {
        answer = send_to_gateway(client, std::move(r));
    } catch (const http_client::HttpFailure& f) {
        throw KavrinoTaskError(fmt::format("上传参考图至 Kavrino 失败: {}", f.detail()));
    }
    if (!is_2xx(answer.status))
        throw KavrinoTaskError(
            fmt::format("Kavrino 参考图上传失败 (HTTP {}): {}", answer.status, body_excerpt(answer.body, kUploadErrorExcerpt)));
    const auto body = parse_gateway_json(answer.body);
    if (!body) throw KavrinoTaskError(json_error_text(answer.body));
    if (const auto code = envelope_code(*body); code && *code != 0)
        throw KavrinoTaskError(fmt::format("Kavrino 参考图上传被拒绝: {}", text_member(*body, "message").value_or("Upload failed")));
    if (auto id = text_member(envelope_payload(*body), "id")) return std::move(*id);
    throw KavrinoTaskError("Kavrino 上传成功但未返回 asset id");
}

codec::json build_kavrino_quote_payload(const std::string& capability, const std::string& model_id, const std::string& prompt,
                                        const std::optional<std::string>& aspect_ratio,
                                        const std::vector<std::string>& asset_ids,
                                        const std::optional<std::string>& mask_asset_id) {
    codec::json options = {{"count", 1}, {"audioReferenceAssetIds", codec::json::array()}, {"regions", codec::json::array()}};
    const bool has_ratio = aspect_ratio && !text::trim(*aspect_ratio).empty();
    const bool has_assets = !asset_ids.empty();
    const codec::json first_only = has_assets ? codec::json::array({asset_ids.front()}) : codec::json::array();
    codec::json all_assets = codec::json::array();
    for (const auto& id : asset_ids) all_assets.push_back(id);

    std::string chosen_model = model_id, operation;
    codec::json inputs;
    bool add_ratio = true;
    std::string delivery = "credits";
    if (capability == "upscale" && has_assets) {
        chosen_model = "tool-upscale-image";
        operation = "upscale-image";
        inputs = first_only;
        options["scale"] = 2;
        add_ratio = false;
    } else if (capability == "inpaint" && has_assets && mask_asset_id) {
        const bool native = model_id.starts_with("gpt-image-2-5");
        chosen_model = native ? model_id : "tool-image-fill";
        operation = "local";
        inputs = first_only;
        options["maskAssetId"] = *mask_asset_id;
        add_ratio = native;
    } else if (capability == "img2vid") {
        operation = has_assets ? "image-to-video" : "text-to-video";
        inputs = first_only;
    } else if (model_id == "flux-2-klein-4b") {
        operation = "text-to-image";
        inputs = codec::json::array();
        delivery = "free";
    } else if (capability == "style_transfer") {
        operation = has_assets ? "style" : "text-to-image";
        inputs = all_assets;
    } else {
        operation = has_assets ? "image-to-image" : "text-to-image";
        inputs = all_assets;
    }
    if (add_ratio && has_ratio) options["ratio"] = *aspect_ratio;
    return codec::json{
        {"modelId", chosen_model},
        {"operation", operation},
        {"delivery", delivery},
        {"prompt", std::string(text::take_chars(text::trim(prompt), kMaxQuotedPromptChars))},
        {"inputAssets", inputs},
        {"options", options},
    };
}

KavrinoTaskResult invoke_kavrino_cloud_task(const ComputeGatewayConfig& config, const KavrinoTaskInput& input,
                                            const KavrinoTaskOptions& options) {
    if (text::trim(config.kavrino_session_token).empty()) throw KavrinoTaskError(std::string(kNotConnectedMessage));
    const std::string base = strip_trailing_slashes(config.kavrino_base_url);
    const auto cookies = kavrino_auth_cookie_variants(config);
    const std::string cookie = cookies.empty() ? std::string() : cookies.front();
    const GatewayClient client = build_http_client(options.time_limit_seconds, options.cancel);

    std::vector<std::string> asset_ids;
    if (input.model_id != "flux-2-klein-4b") {
        for (std::size_t i = 0; i < input.reference_files.size() && i < kMaxUploadedReferences; ++i)
            asset_ids.push_back(upload_file_to_kavrino(client, base, cookie, input.reference_files[i]));
    }
    std::optional<std::string> mask_id;
    if (input.mask_file) mask_id = upload_file_to_kavrino(client, base, cookie, *input.mask_file);

    // Quote.
    KavrinoTaskResult result;
    std::string quote_id;
    {
        http_client::Request r = client.request("POST", base + "/api/creator/quotes");
        r.headers.push_back("Cookie: " + cookie);
        r.headers.push_back("Origin: " + base);
        r.headers.push_back("Content-Type: application/json");
        r.body = codec::dump_compact(build_kavrino_quote_payload(input.capability, input.model_id, input.prompt,
                                                                 input.aspect_ratio, asset_ids, mask_id));
        GatewayAnswer answer;
        try {
            answer = send_to_gateway(client, std::move(r));
        } catch (const http_client::HttpFailure& f) {
            throw KavrinoTaskError(fmt::format("请求 Kavrino 报价失败: {}", f.detail()));
        }
        if (!is_2xx(answer.status))
            throw KavrinoTaskError(
                fmt::format("Kavrino 报价接口返回 HTTP {}: {}", answer.status, body_excerpt(answer.body, kTaskErrorExcerpt)));
        const auto body = parse_gateway_json(answer.body);
        if (!body) throw KavrinoTaskError(json_error_text(answer.body));
        if (const auto code = envelope_code(*body); code && *code != 0)
            throw KavrinoTaskError(fmt::format("Kavrino 报价失败: {}", text_member(*body, "message").value_or("Quote rejected")));
        const codec::ojson& payload = envelope_payload(*body);
        const codec::ojson* id = member(payload, "quoteId");
        if (!id) id = member(payload, "id");
        if (!id || !id->is_string()) throw KavrinoTaskError("Kavrino 报价未返回 quoteId");
        quote_id = id->get<std::string>();
        const codec::ojson* credits = member(payload, "credits");
        if (!credits) credits = member(payload, "costCredits");
        result.quoted_credits = credits ? as_int64(*credits).value_or(0) : 0;
    }

    // Submission.
    codec::ojson task;
    {
        http_client::Request r = client.request("POST", base + "/api/creator/tasks/");
        r.headers.push_back("Cookie: " + cookie);
        r.headers.push_back("Origin: " + base);
        r.headers.push_back("Content-Type: application/json");
        r.body = codec::dump_compact(codec::json{{"idempotencyKey", input.idempotency_key}, {"quoteId", quote_id}});
        GatewayAnswer answer;
        try {
            answer = send_to_gateway(client, std::move(r));
        } catch (const http_client::HttpFailure& f) {
            throw KavrinoTaskError(fmt::format("提交 Kavrino 算力任务失败: {}", f.detail()));
        }
        if (!is_2xx(answer.status))
            throw KavrinoTaskError(
                fmt::format("Kavrino 任务提交失败 (HTTP {}): {}", answer.status, body_excerpt(answer.body, kTaskErrorExcerpt)));
        const auto body = parse_gateway_json(answer.body);
        if (!body) throw KavrinoTaskError(json_error_text(answer.body));
        task = envelope_payload(*body);
        auto id = text_member(task, "id");
        if (!id) throw KavrinoTaskError("Kavrino 未返回任务 ID");
        result.remote_task_id = std::move(*id);
    }
    const std::string& remote = result.remote_task_id;

    // Polls: the submission's answer is the first look, so a task done at once is not polled.
    int polls = 0;
    while (true) {
        const std::string status = task_status(task);
        if (status == "failed" || status == "canceled")
            throw KavrinoTaskError(fmt::format("Kavrino 云端算力任务终止 ({})，冻结积分已按网关机制退回", status), remote);
        if (status == "success") break;
        if (polls >= options.max_polls)
            throw KavrinoTaskError(
                fmt::format("云端任务 {} 仍在排队/处理中，已记入本地对账队列，可稍后点击「同步未签收成片」拉回", remote), remote);
        ++polls;
        if (!wait_or_cancelled(options.poll_interval, options.cancel))
            throw KavrinoTaskError(fmt::format("云端任务 {} 的等待已中止（程序正在退出）", remote), remote);
        http_client::Request r = client.request("GET", fmt::format("{}/api/creator/tasks/{}", base, remote));
        r.headers.push_back("Cookie: " + cookie);
        try {
            http_client::Response answer = client.send(std::move(r));
            if (is_2xx(answer.head.status))
                if (auto body = parse_gateway_json(answer.body)) task = envelope_payload(*body);
        } catch (const http_client::HttpFailure&) {
            // counts as one of the polls; the last known status stands
        }
    }

    // Downloads.
    if (const codec::ojson* outputs = member(task, "outputs"); outputs && outputs->is_array()) {
        for (const auto& output : *outputs) {
            const auto url = text_member(output, "url");
            if (!url) continue;
            const std::string address = url->starts_with("http") ? *url : base + *url;
            if (auto file = download_output(client, base, address, cookie, options, remote))
                result.outputs.push_back(std::move(*file));
        }
    }
    if (result.outputs.empty()) throw KavrinoTaskError("Kavrino 任务成功但未下载到可落盘产物", remote);
    return result;
}

}  // namespace brevonix::cloud_compute
