#pragma once
// The remix intent routes: the paired extension creates an intent from asset ids it names, and
// on the generation service's page reads it back with the assets' files inlined as base64.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "rpc/guards.h"
#include "rpc/http_server.h"
#include "rpc/request_bodies.h"
#include "rpc/router.h"

namespace brevonix::rpc {

// How long an intent made over HTTP stays readable.
inline constexpr std::int64_t kHttpIntentLifetimeMs = 3'600'000;
// The most file bytes one read answers inline, over all its files together: the raw ingest's
// own body limit. A file that no longer fits is left out like a missing one.
inline constexpr std::uint64_t kIntentFileBudget = 262'144'000;

inline constexpr const char* kNoValidIntentAsset = "At least one valid primary_asset_id or ref_asset_id is required";
inline constexpr const char* kIntentGone = "Remix intent expired or not found";

struct CreateIntentResp {
    static constexpr std::string_view kRecordName = "CreateIntentResp";
    std::string intent_id;
    std::optional<std::string> primary_asset_id;
    std::vector<std::string> ref_asset_ids;
    template <class F>
    void fields(F& f) {
        f.req("intent_id", intent_id);
        f.opt("primary_asset_id", primary_asset_id);
        f.req("ref_asset_ids", ref_asset_ids);
    }
};

// A failure of an intent step: its text is the answer's (400 for create, 404 for read).
class IntentStepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Validates the named assets against the index and inserts the intent (the only write).
// Throws IntentStepError.
CreateIntentResp create_intent(const std::filesystem::path& vault_root, const CreateIntentBody& body,
                               std::int64_t now_ms);

// The compact JSON text of the intent `id` as seen at `now_ms`: its provider, draft prompt and
// files (primary first, then the references in order). Assets without a row, with a stored
// path outside the vault, with a file that cannot be read, or whose bytes no longer fit
// `file_budget`, are left out. Throws IntentStepError.
std::string read_intent_payload(const std::filesystem::path& vault_root, const std::string& id, std::int64_t now_ms,
                                std::uint64_t file_budget = kIntentFileBudget);

// POST "/v1/intents/create".
HttpResponse handle_create_intent(const RpcContext& ctx, const RouteRequest& req);
// GET "/v1/intents/:id".
HttpResponse handle_get_intent(const RpcContext& ctx, const RouteRequest& req);

}  // namespace brevonix::rpc
