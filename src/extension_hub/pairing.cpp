#include "extension_hub/pairing.h"

#include <algorithm>

#include "common/errors.h"
#include "common/random_hex.h"
#include "common/text.h"
#include "core/shared_state.h"

namespace brevonix::extension_hub {

namespace {

bool pair_id_text(std::string_view s, std::size_t min, std::size_t max) {
    if (s.size() < min || s.size() > max) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

}  // namespace

std::optional<PairIds> valid_pair_ids(std::string_view extension_id, std::string_view nonce) {
    std::string_view id = text::trim(extension_id);
    std::string_view n = text::trim(nonce);
    if (!pair_id_text(id, 8, 64) || !pair_id_text(n, 6, 80)) return std::nullopt;
    return PairIds{std::string(id), std::string(n)};
}

bool is_extension_origin(std::string_view origin, std::string_view extension_id) {
    for (std::string_view scheme : {std::string_view("chrome-extension://"), std::string_view("moz-extension://")})
        if (origin.size() == scheme.size() + extension_id.size() && origin.starts_with(scheme) &&
            origin.substr(scheme.size()) == extension_id)
            return true;
    return false;
}

std::string new_pair_token() { return std::string(kPairTokenPrefix) + generate_random_hex(24); }

PairRequestOutcome store_pair_request(SharedCoreState& state, const PairIds& ids, std::string browser_name,
                                      std::int64_t now) {
    auto& table = state.pending_pair_requests;
    std::erase_if(table, [now](const auto& entry) { return models::pair_request_expired(entry.second, now); });
    const auto pending = std::count_if(table.begin(), table.end(),
                                       [](const auto& entry) { return entry.second.status == "pending"; });
    if (pending >= static_cast<std::ptrdiff_t>(kMaxPendingPairRequests) && !table.contains(ids.nonce))
        return PairRequestOutcome::kTooManyPending;
    models::PendingPairRequest request;
    request.extension_id = ids.extension_id;
    request.browser_name = std::move(browser_name);
    request.nonce = ids.nonce;
    request.requested_at = now;
    table[ids.nonce] = std::move(request);
    return PairRequestOutcome::kStored;
}

PairPollResp poll_pair_request(SharedCoreState& state, std::string_view nonce, std::int64_t now) {
    auto& table = state.pending_pair_requests;
    auto it = table.find(std::string(nonce));
    if (it == table.end()) return {false, "not_found", std::nullopt};
    if (models::pair_request_expired(it->second, now)) {
        table.erase(it);
        return {false, "expired", std::nullopt};
    }
    if (it->second.status == "approved") {
        PairPollResp resp{true, "approved", std::move(it->second.token)};
        table.erase(it);
        return resp;
    }
    return {false, it->second.status, std::nullopt};
}

std::optional<std::string> respond_pair_request(SharedCoreState& state, std::string_view nonce, bool approve,
                                                std::int64_t now) {
    auto& table = state.pending_pair_requests;
    auto it = table.find(std::string(nonce));
    if (it == table.end()) throw AppError("Pairing request expired or not found");
    // A late approval would write a token that nobody can collect any more, and for an
    // extension already paired it would replace the token that extension works with.
    if (models::pair_request_expired(it->second, now)) {
        table.erase(it);
        throw AppError("Pairing request expired or not found");
    }
    models::PendingPairRequest& request = it->second;
    // Answered once: a second answer would pair again under a token nobody waits for.
    if (request.status != "pending") throw AppError("Pairing request already answered");
    if (!approve) {
        request.status = "rejected";
        return std::nullopt;
    }
    models::approve_pair_request(state.paired_extensions, request, new_pair_token(), now);
    return persist_app_config(state);
}

std::optional<std::string> revoke_extension(SharedCoreState& state, std::string_view extension_id) {
    models::revoke_paired_extension(state.paired_extensions, extension_id);
    state.extension_media_key = generate_random_hex(20);
    return persist_app_config(state);
}

}  // namespace brevonix::extension_hub
