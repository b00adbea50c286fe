#pragma once
// What the interface shows of the generation gateway in one answer: the model catalogue (the
// gateway's live list, else a built-in one), the account's credits when the stored session is
// accepted, and a note saying what went wrong. Network and gateway failures become the note.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cloud/gateway_config.h"
#include "common/json_codec.h"

namespace brevonix::cloud_compute {

struct ComputeModelOption {
    static constexpr std::string_view kRecordName = "ComputeModelOption";
    std::string id;
    std::string name;
    std::string provider_label;
    std::string media_type = "image";
    std::uint32_t credits_estimate = 0;
    bool supports_refs = false;
    bool supports_mask = false;
    std::string channel = "kavrino_cloud";
    bool available = true;
    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.req("provider_label", provider_label);
        f.req("media_type", media_type);
        f.req("credits_estimate", credits_estimate);
        f.req("supports_refs", supports_refs);
        f.req("supports_mask", supports_mask);
        f.req("channel", channel);
        f.req("available", available);
    }
    bool operator==(const ComputeModelOption&) const = default;
};

struct KavrinoAccountSnapshot {
    static constexpr std::string_view kRecordName = "KavrinoAccountSnapshot";
    bool connected = false;
    std::string base_url;
    std::int64_t balance = 0;
    std::vector<ComputeModelOption> models;
    std::vector<codec::json> recent_history;
    std::optional<std::string> status_note;
    template <class F>
    void fields(F& f) {
        f.req("connected", connected);
        f.req("base_url", base_url);
        f.req("balance", balance);
        f.req("models", models);
        f.req("recent_history", recent_history);
        f.opt("status_note", status_note);
    }
};

struct KavrinoCredits {
    std::int64_t balance = 0;
    std::vector<codec::json> history;
};

// The six built-in models, used when the live list gives none.
std::vector<ComputeModelOption> fallback_kavrino_models();

// The entries of the gateway's model list ("data"."models", else "models"); possibly empty.
std::vector<ComputeModelOption> parse_kavrino_models_response(const codec::ojson& body);

// The balance and the first 20 history entries; throws AppError with the gateway's rejection
// text ("message", else "Unauthorized") when "code" is a nonzero integer.
KavrinoCredits parse_kavrino_credits_response(const codec::ojson& body);

// The snapshot for the settings in `config_dir`; never fails. `time_limit` is per request; a
// raised `cancel` ends the requests early (the snapshot then holds what came before).
KavrinoAccountSnapshot fetch_kavrino_account_snapshot(const std::filesystem::path& config_dir,
                                                      std::uint64_t time_limit_seconds = 12,
                                                      const std::atomic<bool>* cancel = nullptr);

}  // namespace brevonix::cloud_compute
