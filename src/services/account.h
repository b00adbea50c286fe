#pragma once
// The studio's account at the generation gateway's account service: who is signed in and the
// credits left, e-mail sign-in and sign-up, and the local sign-out. The session itself lives
// only in `compute-gateway.json` (cloud/gateway_config): every operation reads it afresh, and
// nothing of the account is kept in memory.
//
// Passwords, session tokens and cookies are never logged, and never part of a message.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/gateway_client.h"
#include "cloud/gateway_config.h"
#include "common/json_codec.h"

namespace brevonix::app {
class CommandTable;
class EventSink;
}  // namespace brevonix::app

namespace brevonix::account {

inline constexpr std::string_view kAccountUpdatedEvent = "account://updated";
inline constexpr std::string_view kAccountUserAgent = "BrevonixDesktop/5.2.2";
inline constexpr std::uint64_t kAccountTimeLimitSeconds = 15;
// Profile and sign-in answers are small; a larger one is no answer of the account service.
inline constexpr std::uint64_t kMaxAccountAnswerBytes = 1ull << 20;

struct BrevonixUserProfile {
    static constexpr std::string_view kRecordName = "BrevonixUserProfile";
    std::string id;
    std::string name;
    std::string email;
    std::optional<std::string> image;
    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.req("email", email);
        f.opt("image", image);
    }
    bool operator==(const BrevonixUserProfile&) const = default;
};

struct BrevonixAccountSummary {
    static constexpr std::string_view kRecordName = "BrevonixAccountSummary";
    bool connected = false;
    std::string base_url;
    std::optional<BrevonixUserProfile> user;
    std::int64_t credits = 0;
    std::optional<std::string> status_note;
    template <class F>
    void fields(F& f) {
        f.req("connected", connected);
        f.req("base_url", base_url);
        f.opt("user", user);
        f.req("credits", credits);
        f.opt("status_note", status_note);
    }
};

struct BrevonixAccountResponse {
    static constexpr std::string_view kRecordName = "BrevonixAccountResponse";
    BrevonixAccountSummary summary;
    cloud_compute::ComputeGatewayConfigView gateway;
    template <class F>
    void fields(F& f) {
        f.req("summary", summary);
        f.req("gateway", gateway);
    }
};

// The client of one account operation: the gateway's client with the account's user agent and
// a total time limit per request.
cloud_compute::GatewayClient build_account_client(std::uint64_t time_limit_seconds);

// The host that the account's notes and messages name: the configured base address's host,
// else the public gateway's.
std::string account_service_host(std::string_view base_url);

// Signed out: the configured base without its trailing "/"s, no user, 0 credits.
BrevonixAccountSummary disconnected_account_summary(const cloud_compute::ComputeGatewayConfig& config,
                                                    std::optional<std::string> status_note);

// The summary that a successful profile answer's `data` gives: its "user" when it reads as a
// whole profile (an object, or an array of 3 or 4 members), its "credits" when a signed 64-bit
// integer. `base_url` is taken as given.
BrevonixAccountSummary parse_summary_payload(std::string_view base_url, const codec::ojson& data);

// Asks the account service who the stored session belongs to, trying the session's cookie
// variants in order. Never fails: every failure is a signed-out summary with a note. A profile
// that was read makes its e-mail address the stored account label. `cancel` (the program's
// exit) abandons a request that waits on the network.
BrevonixAccountSummary fetch_brevonix_account_summary(const std::filesystem::path& config_dir,
                                                      const std::atomic<bool>* cancel = nullptr);

// The session that a sign-in or sign-up answer sets: the "set-cookie" header whose cookie name
// ends in ".session_token" (one with the "__Secure-" prefix wins; else the last), as (token,
// cookie name), the token form-decoded. `headers` as the HTTP client gives them.
std::optional<std::pair<std::string, std::string>> extract_session_cookie_from_headers(
    const std::vector<std::pair<std::string, std::string>>& headers);

// E-mail sign-in and sign-up: one request to the account service, the session it sets stored,
// the account read back and announced on `events` as "account://updated". Throw AppError with
// the text the user is shown; nothing is stored unless the service answered with a session.
BrevonixAccountResponse sign_in_with_email(const std::filesystem::path& config_dir, std::string_view email,
                                           const std::string& password, app::EventSink& events,
                                           const std::atomic<bool>* cancel = nullptr);
BrevonixAccountResponse sign_up_with_email(const std::filesystem::path& config_dir, std::string_view name,
                                           std::string_view email, const std::string& password,
                                           app::EventSink& events, const std::atomic<bool>* cancel = nullptr);

// Forgets the stored session and account label (the service is not asked to end the session)
// and answers the signed-out summary. Throws AppError when the settings cannot be written.
BrevonixAccountSummary sign_out_account(const std::filesystem::path& config_dir);

// "account://updated" with `summary`; a page that cannot be told changes nothing.
void emit_account_updated(app::EventSink& events, const BrevonixAccountSummary& summary);

// `cmd_account_get_summary`, `cmd_account_sign_in_email`, `cmd_account_sign_up_email`,
// `cmd_account_start_browser_login` and `cmd_account_sign_out`.
void register_account_commands(app::CommandTable& table);

}  // namespace brevonix::account
