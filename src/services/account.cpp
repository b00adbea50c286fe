/*
 * Signs an account in, up and out by e-mail and password, and reads back a summary of it. Sign-in
 * and sign-up share one path: the credentials are posted, the session cookie is taken from the
 * answer's headers and stored, and a summary request then shows whether the session is accepted.
 * The configuration under config_dir is the state these steps share, so a session must be stored
 * there before a summary is fetched. A refused sign-in or sign-up surfaces as AppError, while a
 * summary the service does not give comes back disconnected, usually with a note. The commands
 * registered at the end wrap these functions.
 */
#include "services/account.h"

#include <fmt/format.h>

#include "cloud/gateway_json.h"
#include "common/ascii_search.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/text.h"
#include "common/web_url.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "services/browser_sign_in.h"

namespace brevonix::account {

namespace fs = std::filesystem;
using cloud_compute::ComputeGatewayConfig;
using cloud_compute::ComputeGatewayConfigPatch;

namespace {

// Account answers are small envelopes; nothing legitimate nests deeply.
constexpr std::size_t kMaxAccountJsonDepth = 64;
constexpr std::size_t kMinSignUpPasswordChars = 8;
// Matched as an ending, so a session cookie is found with or without the secure prefix and
// whatever name stands before the dot.
constexpr std::string_view kAccountSessionCookieSuffix = ".session_token";
constexpr std::string_view kAccountSecureCookiePrefix = "__Secure-";

constexpr std::string_view kAccountExpiredSessionNote = "登录会话已过期或未授权，请重新登录翠隼账号";

// Shared by the e-mail requests, which throw this text, and the summary, which carries it as its
// note.
std::string account_client_failure_text(std::string_view detail) { return fmt::format("初始化网络客户端失败: {}", detail); }

// A parsed account answer together with the members its text repeated.
struct AccountAnswer {
    codec::ojson body;
    codec::DuplicateIndex duplicates;
};

// Empty for text that is not JSON and for text nested deeper than the limit; the caller treats
// both as an unreadable answer. The parse fills `duplicates` as it goes, so body and index belong
// to the same text and must be passed on together.
std::optional<AccountAnswer> parse_account_answer(std::string_view text) {
    AccountAnswer out;
    try {
        out.body = codec::parse_text(text, &out.duplicates, kMaxAccountJsonDepth);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return out;
}

// The profile at data.user, read with the repeated members of the answer in view (a profile
// that names a member twice is no profile).
std::optional<BrevonixUserProfile> read_account_profile(const codec::ojson& data, const codec::DuplicateIndex* duplicates,
                                                bool data_at_top_of_answer) {
    const codec::ojson* user = cloud_compute::member(data, "user");
    if (!user || user->is_null()) return std::nullopt;
    try {
        // Without repeated members the reader gets no index at all, the same as when the caller
        // has none.
        codec::Reader reader(duplicates && !duplicates->empty() ? duplicates : nullptr);
        // The steps entered here must spell the profile's place in the text that was parsed, since
        // the index of repeats was made for that whole text: data, then user, for a full answer.
        // Where `data` itself is the root, only user is entered.
        if (data_at_top_of_answer) reader.enter("data");
        reader.enter("user");
        BrevonixUserProfile profile;
        codec::decode(reader, *user, profile);
        return profile;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Builds a summary from an answer's data. A missing or undecodable profile is no error here: the
// summary then says not connected but still carries the base address and the credits, which are
// read independently of the profile. Data that is not an object yields just the base address.
BrevonixAccountSummary account_summary_from_data(std::string_view base_url, const codec::ojson& data,
                                         const codec::DuplicateIndex* duplicates, bool data_at_top_of_answer) {
    BrevonixAccountSummary summary;
    summary.base_url = std::string(base_url);
    if (!data.is_object()) return summary;
    summary.user = read_account_profile(data, duplicates, data_at_top_of_answer);
    if (const codec::ojson* credits = cloud_compute::member(data, "credits"))
        summary.credits = cloud_compute::as_int64(*credits).value_or(0);
    summary.connected = summary.user.has_value();
    return summary;
}

// Success is told by the body and not by the HTTP status: "code" must be the integer 0 and "data"
// must be there. {"code":0,"data":{}} passes, {"code":"0","data":{}} does not, because a string is
// no integer.
bool is_account_success_envelope(const codec::ojson& body) {
    const codec::ojson* code = cloud_compute::member(body, "code");
    return code && code->is_number_integer() && cloud_compute::as_int64(*code) == 0 &&
           cloud_compute::member(body, "data") != nullptr;
}

bool is_account_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    if (!host.starts_with("127.")) return false;
    for (char c : host)
        if (c != '.' && (c < '0' || c > '9')) return false;
    return true;
}

// The address checked for sending a password, and whether it is https; the flag becomes the
// request's https_only, so a plain http gateway on this machine can still be reached.
struct AccountCredentialTarget {
    std::string url;
    bool https = false;
};

// Where a password may go: an https address, or a plain http one on this machine (a gateway
// run locally for development). Anything else would carry the password in clear text.
AccountCredentialTarget account_credential_target(const std::string& url) {
    const auto parsed = web_url::parse(url);
    // The faults leave as std::invalid_argument, which send_account_email_request turns into the
    // operation's own message.
    if (!parsed) throw std::invalid_argument(web_url::parse_fault(url));
    if (parsed->scheme == "https") return {url, true};
    if (parsed->scheme == "http" && parsed->host && is_account_loopback_host(*parsed->host)) return {url, false};
    throw std::invalid_argument("账号密码只通过 https:// 发送（本机调试地址除外）");
}

// Which operation a request belongs to, for its messages.
struct AccountEmailOperation {
    std::string_view path;
    std::string_view no_answer_words;  // "连接 {} 登录服务失败：{}"
    std::string_view status_fallback;   // "登录失败 (HTTP {})"
};

// These words are format strings read at run time, so the compiler does not check them. The first
// takes the host and the detail, in that order, the second the status number; a placeholder beyond
// those makes fmt throw while an error is being reported.
constexpr AccountEmailOperation kAccountSignIn{"/api/auth/sign-in/email", "连接 {} 登录服务失败：{}", "登录失败 (HTTP {})"};
constexpr AccountEmailOperation kAccountSignUp{"/api/auth/sign-up/email", "连接 {} 注册服务失败：{}", "注册失败 (HTTP {})"};

// An answer of any status, not judged yet. `session` holds the token first and the cookie's name
// second, the order finish_account_email_session stores them in.
struct AccountEmailAnswer {
    int status = 0;
    std::optional<std::pair<std::string, std::string>> session;
    std::string body;
};

// Posts one e-mail operation and returns what the service said. It throws AppError when the
// address may not carry a password or no answer comes; a refusal by the service is a normal
// return, and the callers check the status before they look at the session.
AccountEmailAnswer send_account_email_request(const ComputeGatewayConfig& config, const AccountEmailOperation& op, const std::string& body,
                               const std::atomic<bool>* cancel) {
    // The paths begin with a slash, so one left at the end of the base would be doubled; the
    // Origin header uses the same stripped base.
    const std::string base = cloud_compute::strip_trailing_slashes(config.kavrino_base_url);
    const std::string host = account_service_host(base);
    AccountCredentialTarget target;
    // Checked before the client is built, so a refused address means the password is not sent at
    // all.
    try {
        target = account_credential_target(base + std::string(op.path));
    } catch (const std::invalid_argument& e) {
        throw AppError(fmt::format(fmt::runtime(op.no_answer_words), host, e.what()));
    }
    const cloud_compute::GatewayClient client = build_account_client(kAccountTimeLimitSeconds);
    http_client::Request request = client.request("POST", target.url);
    request.headers.push_back("Origin: " + base);
    request.headers.push_back("Content-Type: application/json");
    request.body = body;
    request.max_body_bytes = kMaxAccountAnswerBytes;
    // A redirect may not take the password from https to plain http.
    request.https_only = target.https;
    request.cancel = cancel;
    http_client::Response answer;
    try {
        answer = client.send(std::move(request));
    } catch (const http_client::HttpFailure& f) {
        // A client that could not be set up says nothing about the service, so its message does
        // not name the host.
        if (f.fault() == http_client::HttpFault::kSetup) throw AppError(account_client_failure_text(f.detail()));
        throw AppError(fmt::format(fmt::runtime(op.no_answer_words), host, f.detail()));
    }
    AccountEmailAnswer out;
    out.status = answer.head.status;
    out.session = extract_session_cookie_from_headers(answer.head.headers);
    out.body = std::move(answer.body);
    return out;
}

// The failure text of an answer outside 2xx: its "message", else its "error", when text.
std::string account_failure_message(const AccountEmailAnswer& answer, std::string_view fallback_words) {
    if (const auto parsed = cloud_compute::parse_gateway_json(answer.body); parsed && parsed->is_object()) {
        const codec::ojson* chosen = cloud_compute::member(*parsed, "message");
        // "error" is consulted only when there is no "message". A "message" that is not text leads
        // to the fallback: with status 500, {"message":5,"error":"x"} gives the sign-in text 登录失败
        // (HTTP 500).
        if (!chosen) chosen = cloud_compute::member(*parsed, "error");
        if (chosen && chosen->is_string()) return chosen->get<std::string>();
    }
    return fmt::format(fmt::runtime(fallback_words), answer.status);
}

bool is_account_success_status(int status) { return status >= 200 && status <= 299; }

// Steps shared by both e-mail operations once the service has answered with a session.
BrevonixAccountResponse finish_account_email_session(const fs::path& config_dir, const std::pair<std::string, std::string>& session,
                                             const std::string& email, std::string_view no_profile_words,
                                             app::EventSink& events, const std::atomic<bool>* cancel) {
    // Stored before the summary is fetched, because the fetch takes its cookie from the stored
    // configuration and not from its arguments.
    ComputeGatewayConfigPatch patch;
    patch.kavrino_session_token = session.first;
    patch.kavrino_cookie_name = session.second;
    patch.kavrino_account_label = email;
    (void)cloud_compute::update_compute_gateway_config(config_dir, patch);

    BrevonixAccountSummary summary = fetch_brevonix_account_summary(config_dir, cancel);
    // The session stays stored: the next summary shows why it is not accepted, and sign-out clears it.
    if (!summary.connected) throw AppError(summary.status_note.value_or(std::string(no_profile_words)));
    BrevonixAccountResponse response;
    // Loaded after the fetch, which may have replaced the typed e-mail with the profile's as the
    // label. It also comes before the event, so a configuration that fails to load raises an error
    // without announcing the account.
    response.gateway = cloud_compute::compute_gateway_view(cloud_compute::load_compute_gateway_config(config_dir));
    emit_account_updated(events, summary);
    response.summary = std::move(summary);
    return response;
}

}  // namespace

cloud_compute::GatewayClient build_account_client(std::uint64_t time_limit_seconds) {
    return cloud_compute::GatewayClient(std::chrono::seconds(static_cast<std::int64_t>(time_limit_seconds)),
                                        std::string(kAccountUserAgent));
}

// An address that does not parse, or has no host, falls back to the default host, so the messages
// built from this still name one.
std::string account_service_host(std::string_view base_url) {
    if (const auto parsed = web_url::parse(base_url); parsed && parsed->host && !parsed->host->empty())
        return *parsed->host;
    return cloud_compute::default_kavrino_host();
}

// The common answer for no session, a bad address, a refused session and a sign-out. An absent
// note means there is nothing to explain.
BrevonixAccountSummary disconnected_account_summary(const ComputeGatewayConfig& config,
                                                    std::optional<std::string> status_note) {
    BrevonixAccountSummary summary;
    summary.base_url = cloud_compute::strip_trailing_slashes(config.kavrino_base_url);
    summary.status_note = std::move(status_note);
    return summary;
}

// Here `data` stands alone, without the answer around it: there is no index of repeated members,
// and the profile's place starts at user.
BrevonixAccountSummary parse_summary_payload(std::string_view base_url, const codec::ojson& data) {
    return account_summary_from_data(base_url, data, nullptr, false);
}

// Asks the service who the stored session belongs to, trying the cookie variants in turn until one
// gets a success envelope. Failures of the request or the answer do not throw; they end in a
// disconnected summary with a note. An unreadable or refused answer moves on to the next variant,
// and a later note replaces an earlier one.
BrevonixAccountSummary fetch_brevonix_account_summary(const fs::path& config_dir, const std::atomic<bool>* cancel) {
    const ComputeGatewayConfig config = cloud_compute::load_compute_gateway_config(config_dir);
    const std::string base = cloud_compute::strip_trailing_slashes(config.kavrino_base_url);
    // Without a token there is nothing to ask: no request is made, and the summary has no note
    // because being signed out is no fault.
    if (cloud_compute::normalize_kavrino_session_input(config.kavrino_session_token).token.empty())
        return disconnected_account_summary(config, std::nullopt);

    const cloud_compute::GatewayClient client = build_account_client(kAccountTimeLimitSeconds);
    const std::string url = base + "/api/brevonix/me";
    const auto parsed_url = web_url::parse(url);
    // Checked once before the loop, since every variant goes to the same address.
    if (!parsed_url || (parsed_url->scheme != "http" && parsed_url->scheme != "https"))
        return disconnected_account_summary(config, "无效的网关地址配置");

    std::optional<std::string> note;
    for (const std::string& cookie : cloud_compute::kavrino_auth_cookie_variants(config)) {
        // A value that could break the header line is never sent.
        if (!cloud_compute::is_printable_header_value(cookie)) continue;
        http_client::Request request = client.request("GET", url);
        request.headers.push_back("Cookie: " + cookie);
        request.headers.push_back("Origin: " + base);
        request.max_body_bytes = kMaxAccountAnswerBytes;
        request.cancel = cancel;
        http_client::Response answer;
        try {
            answer = client.send(std::move(request));
        } catch (const http_client::HttpFailure& f) {
            // No answer: the other variants would meet the same silence.
            note = f.fault() == http_client::HttpFault::kSetup
                       ? account_client_failure_text(f.detail())
                       : fmt::format("暂时无法连接 {}（离线功能不受影响）：{}", account_service_host(base), f.detail());
            break;
        }
        const std::optional<AccountAnswer> parsed = parse_account_answer(answer.body);
        // Covers bodies that are not JSON, such as an HTML error page; the status in the note is
        // then the one useful clue.
        if (!parsed) {
            note = fmt::format("服务器返回了无法解析的响应 (HTTP {})", answer.head.status);
            continue;
        }
        if (is_account_success_envelope(parsed->body)) {
            BrevonixAccountSummary summary =
                account_summary_from_data(base, *cloud_compute::member(parsed->body, "data"), &parsed->duplicates, true);
            // The account's own address replaces the label stored earlier. A success envelope
            // without a readable profile skips this and is still returned below: not connected and
            // without a note, which is why finish_account_email_session brings words of its own.
            if (summary.user) {
                ComputeGatewayConfigPatch label;
                label.kavrino_account_label = summary.user->email;
                try {
                    (void)cloud_compute::update_compute_gateway_config(config_dir, label);
                } catch (const std::exception&) {
                    // The label only names the account in the settings; the summary stands without it.
                }
            }
            return summary;
        }
        // An answer without a text message counts as unauthorized whatever its status: {"code":1}
        // with HTTP 200 takes the default, which matches the comparison below once lowered, and
        // gives the expired-session note.
        const std::string message = cloud_compute::text_member(parsed->body, "message").value_or("Unauthorized");
        if (answer.head.status == 401 || media_multimodal::ascii_lowered(message) == "unauthorized")
            note = std::string(kAccountExpiredSessionNote);
        else
            note = fmt::format("同步账号状态失败：{}", message);
    }
    // Reached when no variant succeeded. The note is that of the last variant that got one, and
    // stays empty if every variant was skipped as unprintable.
    return disconnected_account_summary(config, std::move(note));
}

// Finds the session among the Set-Cookie headers and returns the decoded token, then the cookie's
// name. The first cookie with the secure prefix wins at once; without one, the last plain match is
// returned. Empty when none fits.
std::optional<std::pair<std::string, std::string>> extract_session_cookie_from_headers(
    const std::vector<std::pair<std::string, std::string>>& headers) {
    std::optional<std::pair<std::string, std::string>> remembered;
    for (const auto& [name, value] : headers) {
        if (media_multimodal::ascii_lowered(name) != "set-cookie") continue;
        if (!cloud_compute::is_printable_header_value(value)) continue;
        // Drops the attributes after the first semicolon. Without a semicolon, find gives npos and
        // substr keeps the whole value.
        const std::string_view pair = text::trim(std::string_view(value).substr(0, value.find(';')));
        // Split at the first equals sign, so further ones, such as padding at the end of a token,
        // stay in the value.
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view cookie_name = text::trim(pair.substr(0, eq));
        const std::string_view cookie_value = text::trim(pair.substr(eq + 1));
        // An empty value is how a service clears a cookie, so it must not be taken for a session.
        if (cookie_value.empty() || !cookie_name.ends_with(kAccountSessionCookieSuffix)) continue;
        // Takes the value up to the first ampersand and then decodes it; in the other order, an
        // encoded %26 inside the token would cut it short. For example, abc%2Bd&x=1 becomes abc+d.
        const std::string_view field = cookie_value.substr(0, cookie_value.find('&'));
        std::pair<std::string, std::string> found{text::from_utf8_lossy(encoding::percent_decode_lenient(field, true)),
                                                  std::string(cookie_name)};
        if (cookie_name.starts_with(kAccountSecureCookiePrefix)) return found;
        // Kept while the search goes on, as a secure cookie may still follow in a later header.
        remembered = std::move(found);
    }
    return remembered;
}

// Signs in and returns the new summary with the gateway view. It throws AppError for empty input,
// a refusal, an answer without a session, or a session that yields no profile; in the last case
// the session has already been stored.
BrevonixAccountResponse sign_in_with_email(const fs::path& config_dir, std::string_view email_text,
                                           const std::string& password, app::EventSink& events,
                                           const std::atomic<bool>* cancel) {
    // The e-mail is trimmed but the password is sent exactly as typed, since spaces may be part of
    // it.
    const std::string email(text::trim(email_text));
    if (email.empty() || password.empty()) throw AppError("请输入邮箱和密码");
    const ComputeGatewayConfig config = cloud_compute::load_compute_gateway_config(config_dir);

    codec::ojson body = codec::ojson::object();
    body["email"] = email;
    body["password"] = password;
    body["rememberMe"] = true;
    const AccountEmailAnswer answer = send_account_email_request(config, kAccountSignIn, codec::dump_compact(body), cancel);

    if (!is_account_success_status(answer.status)) {
        std::string message = account_failure_message(answer, kAccountSignIn.status_fallback);
        // Searched in lowered text, so the words match in any ASCII case and inside a longer
        // message; any other refusal is passed on as the service worded it.
        if (media_multimodal::ascii_lowered(message).find("invalid email or password") != std::string::npos)
            throw AppError(
                "邮箱或密码不正确，请核对后重试（若之前用 Google 登录，请点击上方「使用浏览器 / Google 一键登录」）");
        throw AppError(std::move(message));
    }
    if (!answer.session) throw AppError("登录成功但未收到会话 Cookie，请尝试使用「浏览器 / Google 一键登录」");
    return finish_account_email_session(config_dir, *answer.session, email, "会话建立失败，请重试", events, cancel);
}

// Creates the account and, if the service opens a session at once, finishes just as sign-in does.
// A success without a session also ends in AppError, although the account then exists.
BrevonixAccountResponse sign_up_with_email(const fs::path& config_dir, std::string_view name_text,
                                           std::string_view email_text, const std::string& password,
                                           app::EventSink& events, const std::atomic<bool>* cancel) {
    const std::string email(text::trim(email_text));
    if (email.empty() || email.find('@') == std::string::npos) throw AppError("请输入有效的邮箱地址");
    // Counts characters and not bytes: eight Chinese characters take 24 bytes in UTF-8, so size()
    // would let three of them (9 bytes) pass.
    if (text::char_count(password) < kMinSignUpPasswordChars) throw AppError("密码长度至少需要 8 位字符");
    std::string name(text::trim(name_text));
    if (name.empty()) name = email.substr(0, email.find('@'));
    const ComputeGatewayConfig config = cloud_compute::load_compute_gateway_config(config_dir);

    codec::ojson body = codec::ojson::object();
    body["email"] = email;
    body["name"] = name;
    body["password"] = password;
    const AccountEmailAnswer answer = send_account_email_request(config, kAccountSignUp, codec::dump_compact(body), cancel);

    if (!is_account_success_status(answer.status)) {
        std::string message = account_failure_message(answer, kAccountSignUp.status_fallback);
        const std::string lowered = media_multimodal::ascii_lowered(message);
        if (lowered.find("already exists") != std::string::npos || lowered.find("user already") != std::string::npos)
            throw AppError("该邮箱已注册 Kavrino / 翠隼账号，请直接切换为「登录」");
        throw AppError(std::move(message));
    }
    // The service wants the address confirmed before it opens a session.
    if (!answer.session) throw AppError("注册成功，请前往邮箱查收验证邮件后再登录");
    return finish_account_email_session(config_dir, *answer.session, email, "注册成功但获取账户信息失败，请重新登录", events,
                                cancel);
}

// Clears the stored token and makes no request of its own, so it does not depend on the service
// being reachable. The configuration is read again afterwards, so the summary reflects what was
// stored.
BrevonixAccountSummary sign_out_account(const fs::path& config_dir) {
    ComputeGatewayConfigPatch patch;
    patch.clear_kavrino_token = true;
    (void)cloud_compute::update_compute_gateway_config(config_dir, patch);
    return disconnected_account_summary(cloud_compute::load_compute_gateway_config(config_dir), std::nullopt);
}

// Failures are swallowed because the account has already changed by now: an event that cannot be
// sent must not make a finished sign-in or sign-out look failed.
void emit_account_updated(app::EventSink& events, const BrevonixAccountSummary& summary) {
    try {
        events.emit(kAccountUpdatedEvent, codec::json(codec::to_ordered(summary)));
    } catch (...) {
        // The page learns of it at its next read.
    }
}

void register_account_commands(app::CommandTable& table) {
    using app::CommandArgs;
    using app::CommandContext;
    // The path is returned by value, so the slow network work that follows does not run inside the
    // read of the shared state.
    const auto config_dir_of = [](CommandContext& ctx) {
        return ctx.core.state.read([](const SharedCoreState& s) { return s.config_dir; });
    };
    // The caller's summary is complete before this loads the configuration, so a label written
    // during the fetch already shows in the gateway view.
    const auto response_for = [](const fs::path& config_dir, BrevonixAccountSummary summary) {
        BrevonixAccountResponse response;
        response.summary = std::move(summary);
        response.gateway = cloud_compute::compute_gateway_view(cloud_compute::load_compute_gateway_config(config_dir));
        return codec::to_ordered(response);
    };
    // The program's exit abandons a request still waiting on the account service.
    table.implement("cmd_account_get_summary", [config_dir_of, response_for](CommandContext& ctx, const CommandArgs&) {
        const fs::path config_dir = config_dir_of(ctx);
        return response_for(config_dir, fetch_brevonix_account_summary(config_dir, &ctx.core.runtime.stopping()));
    });
    // No event is sent from here or from sign-up: finish_account_email_session has already sent
    // it.
    table.implement("cmd_account_sign_in_email", [config_dir_of](CommandContext& ctx, const CommandArgs& args) {
        return codec::to_ordered(sign_in_with_email(config_dir_of(ctx), args.get<std::string>("email"),
                                                    args.get<std::string>("password"), ctx.core.shell,
                                                    &ctx.core.runtime.stopping()));
    });
    table.implement("cmd_account_sign_up_email", [config_dir_of](CommandContext& ctx, const CommandArgs& args) {
        return codec::to_ordered(sign_up_with_email(config_dir_of(ctx), args.get<std::string>("name"),
                                                    args.get<std::string>("email"), args.get<std::string>("password"),
                                                    ctx.core.shell, &ctx.core.runtime.stopping()));
    });
    table.implement("cmd_account_start_browser_login", [](CommandContext& ctx, const CommandArgs&) {
        return codec::to_ordered(start_browser_sign_in(ctx.core));
    });
    table.implement("cmd_account_sign_out", [config_dir_of, response_for](CommandContext& ctx, const CommandArgs&) {
        const fs::path config_dir = config_dir_of(ctx);
        BrevonixAccountSummary summary = sign_out_account(config_dir);
        // `summary` is copied in, not moved, because the event below needs it too. The response
        // comes first, so a configuration that cannot be loaded fails the command before anything
        // is announced.
        codec::ojson response = response_for(config_dir, summary);
        emit_account_updated(ctx.core.shell, summary);
        return response;
    });
}

}  // namespace brevonix::account
