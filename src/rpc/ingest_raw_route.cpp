#include "rpc/ingest_raw_route.h"

#include <fmt/format.h>

#include "common/encoding.h"
#include "common/text.h"
#include "core/shared_state.h"
#include "vault/layout.h"

namespace brevonix::rpc {

namespace {

// The paired-extension check, then the vault, under one read lock.
std::filesystem::path paired_vault_root(const RpcContext& ctx, const HttpRequest& req) {
    return ctx.state->read([&](const SharedCoreState& s) {
        verify_extension_auth_identity(req, s);
        if (!s.vault_root) throw HttpError(412, kRawIngestNoVault);
        return *s.vault_root;
    });
}

models::IngestAssetPayload read_meta_header(const HttpRequest& req) {
    auto it = req.headers.find("x-vex-meta");
    if (it == req.headers.end() || !is_visible_text(it->second) || text::trim(it->second).empty())
        throw HttpError(400, "Missing X-Vex-Meta header");
    std::string decoded;
    try {
        decoded = encoding::base64_decode(text::trim(it->second));
    } catch (const encoding::DecodeError& e) {
        throw HttpError(400, fmt::format("Invalid Base64 in X-Vex-Meta: {}", e.what()));
    }
    try {
        codec::DuplicateIndex duplicates;
        codec::ojson value = codec::parse_text(decoded, &duplicates);
        codec::Reader r(duplicates.empty() ? nullptr : &duplicates);
        models::IngestAssetPayload payload;
        codec::decode(r, value, payload);
        return payload;
    } catch (const codec::DecodeError& e) {
        throw HttpError(400, fmt::format("Invalid JSON in X-Vex-Meta: {}", e.what()));
    }
}

}  // namespace

BodyIntake raw_ingest_intake(const RpcContext& ctx, const HttpRequest& head) {
    BodyIntake intake;
    try {
        intake.spool_dir = vault::vault_working_folder(paired_vault_root(ctx, head));
        intake.authenticated = true;
    } catch (const HttpError& e) {
        intake.answer = e.response();
    }
    return intake;
}

RawIngestRequest check_ingest_raw(const RpcContext& ctx, const RouteRequest& req) {
    RawIngestRequest out;
    out.vault_root = paired_vault_root(ctx, req.http);
    if (req.http.body_size() == 0) throw HttpError(400, "Empty binary request body");
    out.payload = read_meta_header(req.http);
    // The server stores this route's bodies in a file; one held in memory means the route was
    // served without its intake.
    if (!req.http.body_file) throw HttpError(500, "The request body was not stored");
    out.body = req.http.body_file;
    return out;
}

HttpResponse handle_ingest_raw(const RpcContext& ctx, const RouteRequest& req) {
    (void)check_ingest_raw(ctx, req);
    throw HttpError(503, "Asset ingest is not available in this build yet");
}

}  // namespace brevonix::rpc
