#pragma once
// Pairing a browser extension: requests waiting for the user's answer, the one-time delivery
// of the token to the extension that asked, and revoking a pairing. Every function taking the
// shared core state expects the caller to hold its write lock; `now` is epoch milliseconds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_codec.h"

namespace brevonix {
struct SharedCoreState;
}

namespace brevonix::extension_hub {

inline constexpr std::size_t kMaxPendingPairRequests = 10;
inline constexpr std::string_view kPairTokenPrefix = "ft_tok_";
inline constexpr std::string_view kDefaultBrowserName = "Chromium";
// A browser's name is shown to the user and saved with the pairing: anyone on the machine may
// ask to pair, so a name is kept to a size that cannot fill memory or the settings file.
inline constexpr std::size_t kMaxBrowserNameBytes = 200;

// The answer of both pairing routes. The token is written (as null) even when there is none.
struct PairPollResp {
    static constexpr std::string_view kRecordName = "PairPollResp";
    bool paired = false;
    std::string status;
    std::optional<std::string> token;

    template <class F>
    void fields(F& f) {
        f.req("paired", paired);
        f.req("status", status);
        f.opt("token", token);
    }
};

struct PairIds {
    std::string extension_id;
    std::string nonce;
};

// The trimmed extension id (8 to 64 bytes) and nonce (6 to 80 bytes), each made only of ASCII
// letters, digits, "-" and "_"; none when either fails.
std::optional<PairIds> valid_pair_ids(std::string_view extension_id, std::string_view nonce);

// The origin is exactly "chrome-extension://" or "moz-extension://" followed by the id.
bool is_extension_origin(std::string_view origin, std::string_view extension_id);

// "ft_tok_" and 48 lower-case hex characters from the cryptographic generator.
std::string new_pair_token();

enum class PairRequestOutcome { kStored, kTooManyPending };

// Drops requests older than their lifetime (in any status), then stores a new "pending"
// request under the nonce, replacing one already there. Refused when ten requests are still
// pending and none of them has this nonce.
PairRequestOutcome store_pair_request(SharedCoreState& state, const PairIds& ids, std::string browser_name,
                                      std::int64_t now);

// What the extension learns when it asks after its request: "not_found", "expired" (the entry
// is then removed), "approved" with the token (removed too: the token leaves once), or the
// entry's status.
PairPollResp poll_pair_request(SharedCoreState& state, std::string_view nonce, std::int64_t now);

// The user's answer. Approval draws a token and pairs the extension in place of any earlier
// pairing of the same id; rejection only marks the request. Throws AppError "Pairing request
// expired or not found" when no request has this nonce or it is older than its lifetime (the
// old request is dropped and no pairing changes), and "Pairing request already answered" when
// it was approved or rejected before. Returns the settings file's write error, if any; the
// pairing holds either way.
std::optional<std::string> respond_pair_request(SharedCoreState& state, std::string_view nonce, bool approve,
                                                std::int64_t now);

// Removes the extension's pairing (none is no error) and renews the extension media key, so
// that links handed out before stop working. Returns the settings file's write error, if any.
std::optional<std::string> revoke_extension(SharedCoreState& state, std::string_view extension_id);

}  // namespace brevonix::extension_hub
