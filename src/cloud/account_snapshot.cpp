#include "cloud/account_snapshot.h"

#include <fmt/format.h>

#include <limits>

#include "cloud/gateway_client.h"
#include "cloud/gateway_json.h"
#include "common/errors.h"
#include "common/text.h"

namespace brevonix::cloud_compute {

namespace {

constexpr std::size_t kMaxCreditHistory = 20;
constexpr std::uint32_t kUnknownModelCredits = 10;

ComputeModelOption builtin_model(std::string id, std::string name, std::string label, std::uint32_t credits, bool refs,
                                 bool mask) {
    ComputeModelOption m;
    m.id = std::move(id);
    m.name = std::move(name);
    m.provider_label = std::move(label);
    m.credits_estimate = credits;
    m.supports_refs = refs;
    m.supports_mask = mask;
    return m;
}

std::optional<ComputeModelOption> model_from_entry(const codec::ojson& e) {
    if (!e.is_object()) return std::nullopt;
    const auto id = e.find("id");
    if (id == e.end() || !id->is_string()) return std::nullopt;
    ComputeModelOption m;
    m.id = id->get<std::string>();

    const codec::ojson* name = member(e, "name");
    if (!name) name = member(e, "label");
    m.name = name && name->is_string() ? name->get<std::string>() : m.id;

    const codec::ojson* brand = member(e, "brand");
    const std::string brand_text = brand && brand->is_string() ? brand->get<std::string>() : "kavrino";
    m.provider_label = text::to_lower(brand_text) == "kavrino" ? "Kavrino" : fmt::format("Kavrino · {}", brand_text);

    const codec::ojson* media = member(e, "mediaType");
    if (!media) media = member(e, "media_type");
    m.media_type = media && media->is_string() ? media->get<std::string>() : "image";

    m.credits_estimate = kUnknownModelCredits;
    for (const char* key : {"costCredits", "baseCredits", "credits", "minCredits"}) {
        const codec::ojson* v = member(e, key);
        if (!v) continue;
        if (const auto n = as_int64(*v); n && *n >= 0)
            m.credits_estimate = static_cast<std::uint32_t>(
                std::min<std::int64_t>(*n, std::numeric_limits<std::uint32_t>::max()));
        else if (v->is_number_unsigned())
            m.credits_estimate = std::numeric_limits<std::uint32_t>::max();
        break;
    }

    const codec::ojson* available = member(e, "available");
    m.available = available && available->is_boolean() ? available->get<bool>() : true;

    const codec::ojson* refs = member(e, "supportsReference");
    if (refs && refs->is_boolean()) {
        m.supports_refs = refs->get<bool>();
    } else {
        const codec::ojson* max_refs = member(e, "maxReferences");
        const auto n = max_refs ? as_int64(*max_refs) : std::nullopt;
        // an unsigned count beyond the signed range is still a count above 0
        m.supports_refs = n ? *n > 0 : (max_refs && max_refs->is_number_unsigned());
    }
    m.supports_mask = m.id.starts_with("gpt-image-2-5") || m.id == "tool-image-fill";
    return m;
}

}  // namespace

std::vector<ComputeModelOption> fallback_kavrino_models() {
    return {
        builtin_model("flux-2-klein-4b", "Flux 2 Klein (免费队列)", "Kavrino · Free", 0, false, false),
        builtin_model("gpt-image-2-5", "GPT Image 2.5 (支持涂抹重绘)", "Kavrino · OpenAI", 4, true, true),
        builtin_model("nano-banana-2-1", "Nano Banana 2.1 (Gemini 快绘)", "Kavrino · Google", 7, true, false),
        builtin_model("seedream-5-pro", "Seedream 5 Pro (即梦旗舰)", "Kavrino · Volc", 10, true, false),
        builtin_model("flux-3-image", "Flux 3 Image (商业产品质感)", "Kavrino · BFL", 12, true, false),
        builtin_model("nano-banana-pro", "Nano Banana Pro (旗舰精绘)", "Kavrino · Google", 26, true, false),
    };
}

std::vector<ComputeModelOption> parse_kavrino_models_response(const codec::ojson& body) {
    const codec::ojson* data = member(body, "data");
    const codec::ojson* list = member(data ? *data : body, "models");
    std::vector<ComputeModelOption> out;
    if (!list || !list->is_array()) return out;
    for (const auto& entry : *list)
        if (auto m = model_from_entry(entry)) out.push_back(std::move(*m));
    return out;
}

KavrinoCredits parse_kavrino_credits_response(const codec::ojson& body) {
    if (const auto code = envelope_code(body); code && *code != 0) {
        const codec::ojson* message = member(body, "message");
        throw AppError(message && message->is_string() ? message->get<std::string>() : std::string("Unauthorized"));
    }
    const codec::ojson* data = member(body, "data");
    const codec::ojson& source = data ? *data : body;
    KavrinoCredits out;
    if (const codec::ojson* balance = member(source, "balance")) {
        if (const auto n = as_int64(*balance)) {
            out.balance = *n;
        } else if (const codec::ojson* available = member(*balance, "available"); available && as_int64(*available)) {
            out.balance = *as_int64(*available);
        } else if (const codec::ojson* remaining = member(*balance, "remaining")) {
            out.balance = as_int64(*remaining).value_or(0);
        }
    }
    if (const codec::ojson* history = member(source, "history"); history && history->is_array())
        for (std::size_t i = 0; i < history->size() && i < kMaxCreditHistory; ++i) out.history.emplace_back((*history)[i]);
    return out;
}

KavrinoAccountSnapshot fetch_kavrino_account_snapshot(const std::filesystem::path& config_dir, std::uint64_t time_limit_seconds,
                                                      const std::atomic<bool>* cancel) {
    const ComputeGatewayConfig config = load_compute_gateway_config(config_dir);
    KavrinoAccountSnapshot snap;
    snap.base_url = strip_trailing_slashes(config.kavrino_base_url);
    snap.models = fallback_kavrino_models();
    const std::string token = normalize_kavrino_session_input(config.kavrino_session_token).token;
    const GatewayClient client = build_http_client(time_limit_seconds, cancel);
    const std::string host = default_kavrino_host();

    try {
        const http_client::Response answer = client.send(client.request("GET", snap.base_url + "/api/creator/models"));
        if (answer.head.status >= 200 && answer.head.status <= 299) {
            if (const auto body = parse_gateway_json(answer.body)) {
                auto live = parse_kavrino_models_response(*body);
                if (!live.empty()) snap.models = std::move(live);
            }
        }
    } catch (const http_client::HttpFailure&) {
        snap.status_note = fmt::format("暂未连通 {} 实时模型目录，已加载内置推荐列表", host);
    }

    if (token.empty()) return snap;
    bool second = false;
    for (const std::string& cookie : kavrino_auth_cookie_variants(config)) {
        http_client::Request r = client.request("GET", snap.base_url + "/api/credits");
        r.headers.push_back("Cookie: " + cookie);
        r.headers.push_back("Origin: " + snap.base_url);
        if (second) r.headers.push_back("Authorization: Bearer " + token);
        second = true;
        http_client::Response answer;
        try {
            answer = client.send(std::move(r));
        } catch (const http_client::HttpFailure& f) {
            snap.status_note = fmt::format("查询 Kavrino 积分余额失败: {}", f.detail());
            break;
        }
        if (answer.head.status < 200 || answer.head.status > 299) {
            snap.status_note =
                fmt::format("Kavrino 账户鉴权返回 HTTP {}，请重新从 {} 获取登录令牌", answer.head.status, host);
            continue;
        }
        const auto body = parse_gateway_json(answer.body);
        if (!body) {
            snap.status_note = "Kavrino 积分接口返回格式异常";
            continue;
        }
        try {
            KavrinoCredits credits = parse_kavrino_credits_response(*body);
            snap.balance = credits.balance;
            snap.recent_history = std::move(credits.history);
            snap.connected = true;
            snap.status_note.reset();
            break;
        } catch (const AppError& e) {
            snap.status_note = fmt::format(
                "Kavrino 账户鉴权未通过 ({})，请确认浏览器已登录 {} 后重新复制 /api/auth/token 页面全部内容", e.what(), host);
        }
    }
    return snap;
}

}  // namespace brevonix::cloud_compute
