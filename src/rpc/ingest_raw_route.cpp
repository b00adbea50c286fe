/*
 * Serves raw uploads in two phases that share one gate. raw_ingest_intake sees only the request
 * head and either names a spool folder for the body or supplies the refusal. Once the body is
 * stored, handle_ingest_raw runs check_ingest_raw, which passes the same gate again because
 * pairing or the open vault may have changed during the upload. The ingest then works from the
 * stored file, and complete_ingest builds the answer.
 */
#include "rpc/ingest_raw_route.h"

#include <fmt/format.h>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/text.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "ingest/ingest_core.h"
#include "rpc/ingest_routes.h"
#include "vault/layout.h"

namespace brevonix::rpc {

namespace {

// The paired-extension check, then the vault, under one read lock.
std::filesystem::path paired_vault_root(const RpcContext& ctx, const HttpRequest& req) {
    return ctx.state->read([&](const SharedCoreState& s) {
        // Identity comes first, so an unpaired caller is refused without learning whether a vault
        // is open.
        verify_extension_auth_identity(req, s);
        if (!s.vault_root) throw HttpError(412, kRawIngestNoVault);
        // Returned by value: the path stays usable after the read lock is released.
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
        // The reader holds a pointer into `duplicates`, which must therefore outlive it; null
        // means no repeated keys were recorded.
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
        // Reached only when both the gate and the folder lookup succeeded.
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
    // The header is decoded and the stored body ingested from its file, off the server's threads.
    return run_blocking([ctx, &http = req.http, params = req.params, query = req.query, head = req.head] {
        const RawIngestRequest checked = check_ingest_raw(ctx, RouteRequest{http, params, query, head});
        const IngestFollowUp follow_up = follow_up_of(checked.payload);
        models::IngestAssetResult result;
        // The checks stay outside this try, so their own statuses, such as 412, are not turned
        // into 400.
        try {
            // Scoped to the try block: this connection closes before complete_ingest, which may
            // open the index itself.
            SQLite::Database db = db::open_vault_db(checked.vault_root);
            result = vault::ingest_asset_file_with_edge_override(checked.vault_root, db, checked.payload,
                                                                 checked.body->path, std::nullopt);
        } catch (const AppError& e) {
            throw HttpError(400, e.what());
        }
        return complete_ingest(ctx, checked.vault_root, follow_up, result);
    });
}

}  // namespace brevonix::rpc
