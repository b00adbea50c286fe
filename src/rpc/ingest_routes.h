#pragma once
// The two routes through which a paired extension hands content to the vault, and what both
// do once the asset is stored (or found already stored): the discovered inbox learns of the
// save, the interface hears of it, and a workbench waiting on the remix intent is told.
#include <filesystem>
#include <optional>
#include <string>

#include "models/ingest_payload.h"
#include "rpc/guards.h"
#include "rpc/http_server.h"
#include "rpc/router.h"

namespace brevonix::rpc {

inline constexpr const char* kIngestNoVault = "No Vault configured in FoliTrove Desktop yet";

// The members of a payload that the routes use after the ingest, copied before the payload
// is handed on.
struct IngestFollowUp {
    std::optional<std::string> discovered_id;
    std::optional<std::string> download_url;
    std::optional<std::string> external_file_id;
    std::optional<std::string> intent_id;
};
IngestFollowUp follow_up_of(const models::IngestAssetPayload& payload);

// After a successful ingest: marks the discovered resource named by `discovered_id` and any
// that matches the download address or external file id as saved (one write-lock hold), emits
// "vault://assets-updated" and, when something was marked, "vault://discovered-updated" (both
// with the asset id), then, for an `intent_id` whose row holds a workbench record id that is
// not blank, "vault://workbench-asset-returned". Nothing here changes the answer: the result as
// JSON with status 200. Blocks on the index for the intent lookup.
HttpResponse complete_ingest(const RpcContext& ctx, const std::filesystem::path& vault_root,
                             const IngestFollowUp& follow_up, const models::IngestAssetResult& result);

// POST "/v1/assets/ingest": the body is an ingest payload carrying its content (text, base64
// or a public download address). Body first (the reader's refusals come before the
// credentials), then a paired extension, an open vault (412), the ingest (its failure: 400
// with its message). Runs whole on the blocking pool.
HttpResponse handle_ingest(const RpcContext& ctx, const RouteRequest& req);

}  // namespace brevonix::rpc
