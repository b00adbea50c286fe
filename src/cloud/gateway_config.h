#pragma once
// `compute-gateway.json` in the configuration directory: every setting of the generation
// channels (the channel the interface preselects, the own-key OpenAI-compatible image endpoint,
// the generation gateway with the session of the user's gateway account).
//
// The file holds two secrets, the endpoint's API key and the gateway session token. It is
// written owner-only; neither secret is ever logged, and the interface only sees them masked
// (ComputeGatewayConfigView). Every reader loads the file afresh; every writer goes through
// update_compute_gateway_config, which serialises its read-modify-write.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_codec.h"

namespace brevonix::cloud_compute {

inline constexpr std::string_view kComputeGatewayFileName = "compute-gateway.json";

std::string default_channel();              // "browser_copilot"
std::string default_local_kind();           // "openai_compat"
std::string default_local_base_url();       // the OpenAI API's public base, path "/v1"
std::string default_local_model();          // "gpt-image-1"
std::string default_kavrino_base();         // the gateway's public https address
std::string default_kavrino_cookie_name();  // "__Secure-better-auth.session_token"
// The host of default_kavrino_base(), as the account notes name the service.
std::string default_kavrino_host();

struct ComputeGatewayConfig {
    static constexpr std::string_view kRecordName = "ComputeGatewayConfig";
    std::string default_channel = cloud_compute::default_channel();
    bool local_model_enabled = false;
    std::string local_model_kind = default_local_kind();
    std::string local_base_url = default_local_base_url();
    std::string local_model_name = default_local_model();
    std::string local_api_key;
    std::string kavrino_base_url = default_kavrino_base();
    std::string kavrino_session_token;
    std::string kavrino_cookie_name = default_kavrino_cookie_name();
    std::optional<std::string> kavrino_account_label;
    template <class F>
    void fields(F& f) {
        f.def("default_channel", default_channel);
        f.def("local_model_enabled", local_model_enabled);
        f.def("local_model_kind", local_model_kind);
        f.def("local_base_url", local_base_url);
        f.def("local_model_name", local_model_name);
        f.def("local_api_key", local_api_key);
        f.def("kavrino_base_url", kavrino_base_url);
        f.def("kavrino_session_token", kavrino_session_token);
        f.def("kavrino_cookie_name", kavrino_cookie_name);
        f.opt("kavrino_account_label", kavrino_account_label);
    }
    bool operator==(const ComputeGatewayConfig&) const = default;
};

// A partial change; a missing or null member changes nothing.
struct ComputeGatewayConfigPatch {
    static constexpr std::string_view kRecordName = "ComputeGatewayConfigPatch";
    std::optional<std::string> default_channel;
    std::optional<bool> local_model_enabled;
    std::optional<std::string> local_model_kind;
    std::optional<std::string> local_base_url;
    std::optional<std::string> local_model_name;
    std::optional<std::string> local_api_key;
    std::optional<bool> clear_local_api_key;
    std::optional<std::string> kavrino_base_url;
    std::optional<std::string> kavrino_session_token;  // pasted sign-in text, normalised
    std::optional<bool> clear_kavrino_token;
    std::optional<std::string> kavrino_cookie_name;
    std::optional<std::string> kavrino_account_label;
    template <class F>
    void fields(F& f) {
        f.opt("default_channel", default_channel);
        f.opt("local_model_enabled", local_model_enabled);
        f.opt("local_model_kind", local_model_kind);
        f.opt("local_base_url", local_base_url);
        f.opt("local_model_name", local_model_name);
        f.opt("local_api_key", local_api_key);
        f.opt("clear_local_api_key", clear_local_api_key);
        f.opt("kavrino_base_url", kavrino_base_url);
        f.opt("kavrino_session_token", kavrino_session_token);
        f.opt("clear_kavrino_token", clear_kavrino_token);
        f.opt("kavrino_cookie_name", kavrino_cookie_name);
        f.opt("kavrino_account_label", kavrino_account_label);
    }
};

// What the interface is shown: the two secrets only masked.
struct ComputeGatewayConfigView {
    static constexpr std::string_view kRecordName = "ComputeGatewayConfigView";
    std::string default_channel;
    bool local_model_enabled = false;
    std::string local_model_kind;
    std::string local_base_url;
    std::string local_model_name;
    bool has_local_api_key = false;
    std::string local_api_key_masked;
    std::string kavrino_base_url;
    bool kavrino_connected = false;
    std::string kavrino_token_masked;
    std::string kavrino_cookie_name;
    std::optional<std::string> kavrino_account_label;
    bool vision_cutout_supported = false;
    template <class F>
    void fields(F& f) {
        f.req("default_channel", default_channel);
        f.req("local_model_enabled", local_model_enabled);
        f.req("local_model_kind", local_model_kind);
        f.req("local_base_url", local_base_url);
        f.req("local_model_name", local_model_name);
        f.req("has_local_api_key", has_local_api_key);
        f.req("local_api_key_masked", local_api_key_masked);
        f.req("kavrino_base_url", kavrino_base_url);
        f.req("kavrino_connected", kavrino_connected);
        f.req("kavrino_token_masked", kavrino_token_masked);
        f.req("kavrino_cookie_name", kavrino_cookie_name);
        f.opt("kavrino_account_label", kavrino_account_label);
        f.req("vision_cutout_supported", vision_cutout_supported);
    }
};

// The settings in `config_dir`; a missing, unreadable or undecodable file (a member of the
// wrong type or null, a repeated member) gives the defaults of every setting. Never fails,
// never writes, and never quotes the file in a message (it could carry a secret).
ComputeGatewayConfig load_compute_gateway_config(const std::filesystem::path& config_dir);

// The patch applied by its rules (trimming, trailing "/" removed from addresses, clears before
// new values, a cookie name carried by the pasted session text winning over the patch's own).
ComputeGatewayConfig apply_compute_gateway_patch(ComputeGatewayConfig config, const ComputeGatewayConfigPatch& patch);

// Loads, applies the patch and writes the whole file (owner-only, atomic), one update at a time
// in this process; answers the view of what was written. A file that exists but cannot be read
// is first moved aside ("compute-gateway.json.rejected-<ms>"). Throws AppError
// "保存算力网关配置失败: {}" when the file cannot be written (the old file then stays).
ComputeGatewayConfigView update_compute_gateway_config(const std::filesystem::path& config_dir,
                                                       const ComputeGatewayConfigPatch& patch);

ComputeGatewayConfigView compute_gateway_view(const ComputeGatewayConfig& config);

// "" for a blank text, six bullets up to 8 characters, else the first 4 characters, four
// bullets and the last 4 (characters, not bytes; surrounding white space not counted).
std::string mask_secret(std::string_view secret);

struct SessionInput {
    std::string token;
    std::optional<std::string> cookie_name;
    bool operator==(const SessionInput&) const = default;
};

// Pasted sign-in text as users copy it: the JSON of the gateway's token page, a cookie pair
// ("__Secure-…=value; Path=/"), a "Cookie:" header line, or the bare token.
SessionInput normalize_kavrino_session_input(std::string_view text);

// `base` without every trailing "/" (nothing else is touched).
std::string strip_trailing_slashes(std::string_view base);

}  // namespace brevonix::cloud_compute
