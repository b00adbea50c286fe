#pragma once
// The raw ingest route: a paired extension posts an asset's bytes as the body and the asset's
// description, base64 JSON, in the X-Vex-Meta header. Bodies of up to 250 MiB never sit in
// memory: the body of a paired caller is written to a file in the vault's working folder,
// and a caller without credentials or without a vault is answered before any byte is read.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "models/ingest_payload.h"
#include "rpc/guards.h"

namespace brevonix::rpc {

inline constexpr const char* kRawIngestNoVault = "No Vault configured in Vex Desktop yet";

// What the ingest step receives once every check has passed. The body stays in its file,
// which is removed when the last holder is gone.
struct RawIngestRequest {
    std::filesystem::path vault_root;
    models::IngestAssetPayload payload;
    std::shared_ptr<const BodyFile> body;  // path and size
};

// From the head alone: the paired-extension check and an open vault (their refusals are the
// answer, nothing is read), else the body goes to a file in the vault's working folder.
BodyIntake raw_ingest_intake(const RpcContext& ctx, const HttpRequest& head);

// The route's checks in order: paired extension, open vault (412), a body (400 "Empty binary
// request body", before the header), then X-Vex-Meta: absent, not visible text or blank (400
// "Missing X-Vex-Meta header"), not canonical base64 (400 "Invalid Base64 in X-Vex-Meta: {}"),
// not a payload (400 "Invalid JSON in X-Vex-Meta: {}").
RawIngestRequest check_ingest_raw(const RpcContext& ctx, const RouteRequest& req);

// POST "/v1/assets/ingest-raw": the checks above, then the stored body is ingested from its
// file (the payload's own content members are ignored: nothing is downloaded), on the blocking
// pool; a failed ingest answers 400 with its message. Then the steps every ingest route ends with.
HttpResponse handle_ingest_raw(const RpcContext& ctx, const RouteRequest& req);

}  // namespace brevonix::rpc
